// Stack walks and symbol lookup on Linux. The walk is backtrace(); it keeps
// addresses only and reads no symbols, so that a capture (every error record
// and exception makes one) costs no more than the walk. The names come from
// the modules' own symbol tables: the library is built with hidden
// visibility, so most functions are missing from the dynamic symbol table that
// dladdr() reads. Each loaded module's .symtab and .dynsym function symbols
// are read from its file once, sorted by address, when a stack is first
// written out; dladdr() names what they do not cover.
#include "os/stack_trace.h"
#include "os/stack_trace_internal.h"

#include "os/lock.h"
#include "os/resident.h"
#include "os/thread.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Os {

// Built on first use and never destroyed, so that neither static start-up
// nor exit order can meet a missing lock.
CriticalSection& StackTraceDetail::StackLock()
{
    static Resident<CriticalSection> lock;
    return lock.Get();
}

using StackTraceDetail::StackLock;

namespace {

// A function symbol, relative to its module's link addresses.
struct Symbol {
    uint64_t start;
    uint64_t size;
    uint32_t name; // offset into Module::m_names
};

struct Range {
    uintptr_t begin;
    uintptr_t end;
};

struct Module {
    std::string m_path;
    uintptr_t m_bias = 0; // load address minus link address
    std::vector<Range> m_ranges;
    std::vector<Symbol> m_symbols;
    std::string m_names;

    bool Contains(uintptr_t address) const
    {
        for (const Range& range : m_ranges)
            if (address >= range.begin && address < range.end)
                return true;
        return false;
    }
};

// Set once the first backtrace() has loaded the unwinder, which stays loaded
// for the process's life; the walk reads it without a lock, so that it never
// waits for another thread's symbol read.
std::atomic<bool> g_unwinderLoaded{false};

// The process-wide symbol state; only touched under StackLock().
struct StackState {
    bool m_symbolsReady = false;
    std::vector<Module> m_modules;
};

StackState& State()
{
    static Resident<StackState> state;
    return state.Get();
}

void ReleaseState()
{
    Key key(StackLock());
    State() = StackState();
}

// The symbol tables are let go with the other static objects, so that an
// unloaded library leaves none behind; a stack written out after that reads
// them again.
struct StateRelease {
    ~StateRelease() { ReleaseState(); }
} g_stateRelease;

// --- Reading a module's symbol tables --------------------------------------

class File {
public:
    explicit File(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    uint64_t Size() const
    {
        struct stat info;
        if (::fstat(m_fd, &info) != 0 || info.st_size < 0)
            return 0;
        return static_cast<uint64_t>(info.st_size);
    }

    // Reads exactly size bytes at offset; false when the file is shorter.
    bool Read(uint64_t offset, void* data, size_t size) const
    {
        char* out = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = ::pread(m_fd, out, size, static_cast<off_t>(offset));
            if (got <= 0)
                return false;
            out += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    int m_fd;
};

bool InFile(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    return offset <= fileSize && size <= fileSize - offset;
}

bool ReadSection(const File& file, uint64_t fileSize, const Elf64_Shdr& section, std::string& data)
{
    if (section.sh_type == SHT_NOBITS || !InFile(section.sh_offset, section.sh_size, fileSize))
        return false;
    data.resize(section.sh_size);
    return file.Read(section.sh_offset, data.data(), data.size());
}

bool IsFunction(const Elf64_Sym& symbol)
{
    const unsigned type = ELF64_ST_TYPE(symbol.st_info);
    return (type == STT_FUNC || type == STT_GNU_IFUNC) && symbol.st_shndx != SHN_UNDEF &&
           symbol.st_value != 0;
}

// Adds the function symbols of one symbol table section to the module.
void ReadSymbolTable(const File& file, uint64_t fileSize, const std::vector<Elf64_Shdr>& sections,
                     const Elf64_Shdr& table, Module& module)
{
    if (table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= sections.size())
        return;
    std::string symbols;
    std::string strings;
    if (!ReadSection(file, fileSize, table, symbols) ||
        !ReadSection(file, fileSize, sections[table.sh_link], strings))
        return;
    const size_t count = symbols.size() / sizeof(Elf64_Sym);
    for (size_t i = 0; i < count; ++i) {
        Elf64_Sym symbol;
        std::memcpy(&symbol, symbols.data() + i * sizeof(Elf64_Sym), sizeof symbol);
        if (!IsFunction(symbol) || symbol.st_name >= strings.size())
            continue;
        const char* name = strings.data() + symbol.st_name;
        const size_t length = strnlen(name, strings.size() - symbol.st_name);
        if (length == 0 || symbol.st_name + length == strings.size())
            continue; // empty, or not terminated inside the table
        module.m_symbols.push_back({symbol.st_value, symbol.st_size, static_cast<uint32_t>(module.m_names.size())});
        module.m_names.append(name, length + 1);
    }
}

// Keeps one symbol per start address, the largest, in address order.
void SortSymbols(std::vector<Symbol>& symbols)
{
    std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
        return a.start != b.start ? a.start < b.start : a.size > b.size;
    });
    symbols.erase(std::unique(symbols.begin(), symbols.end(),
                              [](const Symbol& a, const Symbol& b) { return a.start == b.start; }),
                  symbols.end());
}

// Reads the function symbols of the module's ELF file; false when it has none.
bool ReadModuleSymbols(Module& module)
{
    const File file(module.m_path.c_str());
    if (!file.IsOpen())
        return false;
    const uint64_t fileSize = file.Size();
    Elf64_Ehdr header;
    if (!file.Read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        !InFile(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize))
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.Read(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return false;
    for (const Elf64_Shdr& section : sections)
        if (section.sh_type == SHT_SYMTAB || section.sh_type == SHT_DYNSYM)
            ReadSymbolTable(file, fileSize, sections, section, module);
    SortSymbols(module.m_symbols);
    module.m_names.shrink_to_fit();
    return !module.m_symbols.empty();
}

// --- Listing the loaded modules --------------------------------------------

int AddModule(dl_phdr_info* info, size_t, void* data)
{
    Module module;
    // The main program has no name in the list; its file is /proc/self/exe.
    module.m_path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : "/proc/self/exe";
    module.m_bias = info->dlpi_addr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
            module.m_ranges.push_back({info->dlpi_addr + segment.p_vaddr,
                                       info->dlpi_addr + segment.p_vaddr + segment.p_memsz});
    }
    if (!module.m_ranges.empty())
        static_cast<std::vector<Module>*>(data)->push_back(std::move(module));
    return 0;
}

bool IsKnown(const std::vector<Module>& modules, const Module& module)
{
    return std::any_of(modules.begin(), modules.end(), [&](const Module& known) {
        return known.m_bias == module.m_bias && known.m_path == module.m_path;
    });
}

// --- Naming an address -----------------------------------------------------

const Module* FindModule(uintptr_t address)
{
    for (const Module& module : State().m_modules)
        if (module.Contains(address))
            return &module;
    return nullptr;
}

const Symbol* FindSymbol(const Module& module, uintptr_t address)
{
    const uint64_t linked = address - module.m_bias;
    auto after = std::upper_bound(module.m_symbols.begin(), module.m_symbols.end(), linked,
                                  [](uint64_t value, const Symbol& symbol) { return value < symbol.start; });
    if (after == module.m_symbols.begin())
        return nullptr;
    const Symbol& symbol = *(after - 1);
    // A symbol without a size (hand-written code) owns everything up to the next one.
    if (symbol.size != 0 && linked - symbol.start >= symbol.size)
        return nullptr;
    return &symbol;
}

struct FreeDeleter {
    void operator()(char* text) const { std::free(text); }
};

std::string Demangled(const char* name)
{
    int status = 0;
    const std::unique_ptr<char, FreeDeleter> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status));
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::optional<std::string> FrameText(uintptr_t address)
{
    if (address == 0)
        return std::string("(null)");
    // A frame is a return address; the call that made it lies just before it,
    // which matters when a call to a function that does not return ends its caller.
    const uintptr_t call = address - 1;
    if (const Module* module = FindModule(call)) {
        if (const Symbol* symbol = FindSymbol(*module, call)) {
            const uintptr_t start = module->m_bias + symbol->start;
            return StackTraceDetail::FrameLine(address, Demangled(module->m_names.c_str() + symbol->name).c_str(),
                                               address - start);
        }
    }
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(call), &info) == 0 || !info.dli_sname || !info.dli_saddr)
        return std::nullopt;
    const uintptr_t start = reinterpret_cast<uintptr_t>(info.dli_saddr);
    return StackTraceDetail::FrameLine(address, Demangled(info.dli_sname).c_str(), address - start);
}

// Walks of this size need no heap.
constexpr unsigned LocalWalkFrames = 64;
// Room for frames above the walk's own that backtrace() may report.
constexpr unsigned ExtraWalkFrames = 4;
// backtrace() counts in int; no stack is deeper than this.
constexpr unsigned MaxWalkFrames = 0x10000;

} // namespace

namespace StackTraceDetail {

bool SymbolsReadForTesting()
{
    Key key(StackLock());
    return !State().m_modules.empty();
}

void ForgetSymbolsForTesting()
{
    ReleaseState();
}

} // namespace StackTraceDetail

bool LoadDebugHelp()
{
    if (g_unwinderLoaded.load(std::memory_order_acquire))
        return true;
    // The first backtrace() loads the unwinder; do it here, and not in the
    // middle of the first real walk. Threads that meet here at once each
    // probe: the loader loads it once.
    void* probe[4];
    if (::backtrace(probe, 4) <= 0)
        return false;
    g_unwinderLoaded.store(true, std::memory_order_release);
    return true;
}

bool LoadModuleSymbols()
{
    Key key(StackLock());
    std::vector<Module> listed;
    dl_iterate_phdr(AddModule, &listed);
    std::vector<Module>& modules = State().m_modules;
    for (Module& module : listed) {
        if (IsKnown(modules, module))
            continue;
        ReadModuleSymbols(module);
        modules.push_back(std::move(module));
    }
    return !listed.empty();
}

bool InitStackWalk()
{
    Key key(StackLock());
    StackState& state = State();
    if (state.m_symbolsReady)
        return true;
    state.m_symbolsReady = LoadDebugHelp() && LoadModuleSymbols();
    return state.m_symbolsReady;
}

unsigned WalkThreadStack(unsigned threadId, uintptr_t frames[], unsigned max)
{
    if (max == 0 || !LoadDebugHelp())
        return 0;
    // Another thread's stack cannot be walked from outside on Linux.
    if (threadId != GetCurrentThreadId())
        return 0;
    // A sanitizer's backtrace() puts frames of its own on top; the walk's
    // first frame is the one just below the return address into our caller.
    const uintptr_t caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    void* local[LocalWalkFrames];
    std::vector<void*> heap;
    void** addresses = local;
    max = std::min(max, MaxWalkFrames);
    const unsigned room = max + ExtraWalkFrames;
    if (room > LocalWalkFrames) {
        heap.resize(room);
        addresses = heap.data();
    }
    const unsigned count = static_cast<unsigned>(std::max(::backtrace(addresses, static_cast<int>(room)), 0));
    unsigned skip = 0;
    for (unsigned i = 1; i < count && i <= ExtraWalkFrames; ++i) {
        if (reinterpret_cast<uintptr_t>(addresses[i]) == caller) {
            skip = i - 1;
            break;
        }
    }
    const unsigned stored = std::min(count - skip, max);
    for (unsigned i = 0; i < stored; ++i)
        frames[i] = reinterpret_cast<uintptr_t>(addresses[skip + i]);
    return stored;
}

std::vector<std::optional<std::string>> SymbolizeStackTrace(const uintptr_t frames[], unsigned count)
{
    Key key(StackLock());
    if (!LoadDebugHelp() || count == 0)
        return {};
    // The first stack written out reads the symbols; dladdr() names frames
    // without them.
    InitStackWalk();
    std::vector<std::optional<std::string>> lines;
    lines.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        lines.push_back(FrameText(frames[i]));
    return lines;
}

} // namespace Os
