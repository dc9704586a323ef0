// Linux has no registry: the reads go to a small in-process store that gives
// the registry's answers (found, not found, more data, refused).

#include "os/registry.h"
#include "os/registry_internal.h"

#include "os/lock.h"
#include "os/platform_internal.h"
#include "os/posix/text_file_posix.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace Os {

// The handle that Open hands out and CloseKey deletes. It holds only the path, so every Query
// looks the key up again, and a key removed from the store after it was opened answers
// kKeyDeleted.
struct RegistryKey {
    // The key's folded path.
    std::u16string path;
};

namespace {

struct StoredValue {
    uint32_t type = RegistryDetail::kTypeBinary;
    std::vector<uint8_t> data;
};

// When limited is set, each successful Open uses up one of opensLeft, and once none are left Open
// refuses with kAccessDenied. AddKey lifts the limit.
struct StoredKey {
    // By folded name.
    std::map<std::u16string, StoredValue> values;
    bool limited = false;
    uint32_t opensLeft = 0;
};

// Registry names are found regardless of the case of their ASCII letters.
std::u16string Folded(const char16_t* s)
{
    // Only A to Z are lowered; every other unit, non-ASCII letters included, is kept as it is, and
    // a null pointer folds to the empty string, the root. For example u"Hardware\\X" becomes
    // u"hardware\\x".
    std::u16string folded;
    for (; s != nullptr && *s != u'\0'; ++s)
        folded.push_back(*s >= u'A' && *s <= u'Z' ? char16_t(*s - u'A' + u'a') : *s);
    return folded;
}

std::u16string Folded(const std::u16string& s)
{
    return Folded(s.c_str());
}

// The "model name" of the first processor in /proc/cpuinfo; empty when there
// is none. The names are plain ASCII; any other byte widens as the
// framework widens narrow text.
std::u16string ReadProcessorName()
{
    std::string text;
    if (!ReadTextFile("/proc/cpuinfo", text))
        return {};
    std::istringstream cpuinfo(text);
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, 10, "model name") != 0)
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(colon + 1);
        // The file puts one blank after the colon; the rest is the name's own.
        if (!name.empty() && name[0] == ' ')
            name.erase(0, 1);
        std::u16string wide;
        for (char c : name)
            wide.push_back(static_cast<char16_t>(static_cast<signed char>(c)));
        return wide;
    }
    return {};
}

std::vector<uint8_t> StringData(const std::u16string& value)
{
    // One extra char16_t of zeros ends the data, as registry strings are stored. For example
    // u"abc" gives 8 bytes, the last two zero, in the machine's byte order.
    std::vector<uint8_t> data((value.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(data.data(), value.data(), value.size() * sizeof(char16_t));
    return data;
}

class KeyStore {
public:
    // Made on first use and freed with the other static objects, once the
    // library's threads have stopped; a read that still comes from another
    // object's destructor makes it again.
    static KeyStore& Get()
    {
        // On the fast path, the acquire load pairs with the release store below, so a thread that
        // sees the pointer also sees a fully built store. The second check under the mutex stops
        // two first callers from each making one.
        if (KeyStore* store = s_store.load(std::memory_order_acquire))
            return *store;
        std::lock_guard<std::mutex> guard(s_storeLock);
        if (KeyStore* store = s_store.load(std::memory_order_relaxed))
            return *store;
        auto* store = new KeyStore();
        s_store.store(store, std::memory_order_release);
        return *store;
    }

    static void Release()
    {
        std::lock_guard<std::mutex> guard(s_storeLock);
        delete s_store.exchange(nullptr, std::memory_order_acq_rel);
    }

    int32_t Open(RootKey root, const char16_t* subKey, KeyHandle* key)
    {
        // Each failure after this leaves *key null, so a caller never holds a stale handle.
        if (key == nullptr)
            return RegistryDetail::kInvalidParameter;
        *key = nullptr;
        if (root == RootKey::Null)
            return RegistryDetail::kInvalidHandle;
        // Only LocalMachine has keys here; other valid roots behave as empty.
        if (root != RootKey::LocalMachine)
            return RegistryDetail::kFileNotFound;
        std::u16string path = Folded(subKey);
        Key guard(m_lock);
        auto found = m_keys.find(path);
        if (found == m_keys.end())
            return RegistryDetail::kFileNotFound;
        StoredKey& stored = found->second;
        if (stored.limited) {
            if (stored.opensLeft == 0)
                return RegistryDetail::kAccessDenied;
            // The count drops only on an open that succeeds, so refused or missing keys cost
            // nothing.
            --stored.opensLeft;
        }
        *key = new RegistryKey{std::move(path)};
        return RegistryDetail::kSuccess;
    }

    int32_t Query(KeyHandle key, const char16_t* valueName, uint32_t* type, uint8_t* data, uint32_t* size)
    {
        if (key == nullptr)
            return RegistryDetail::kInvalidHandle;
        // Data without a size is an error, while a size without data is a plain size query.
        if (data != nullptr && size == nullptr)
            return RegistryDetail::kInvalidParameter;
        Key guard(m_lock);
        auto stored = m_keys.find(key->path);
        if (stored == m_keys.end())
            return RegistryDetail::kKeyDeleted;
        auto found = stored->second.values.find(Folded(valueName));
        if (found == stored->second.values.end())
            return RegistryDetail::kFileNotFound;
        const StoredValue& value = found->second;
        if (type != nullptr)
            *type = value.type;
        if (size == nullptr)
            return RegistryDetail::kSuccess;
        const uint32_t needed = static_cast<uint32_t>(value.data.size());
        // The registry's size protocol: *size always comes back as the bytes needed, and data is
        // copied only when it fits. For example, with an 8-byte value and *size 4, *size becomes 8
        // and the call returns kMoreData with nothing copied. *type is still written.
        const bool fits = *size >= needed;
        *size = needed;
        if (data == nullptr)
            return RegistryDetail::kSuccess;
        if (!fits)
            return RegistryDetail::kMoreData;
        std::memcpy(data, value.data.data(), needed);
        return RegistryDetail::kSuccess;
    }

    void Clear()
    {
        Key guard(m_lock);
        ClearLocked();
    }

    void Reset()
    {
        Key guard(m_lock);
        // The same store refilled: only the processor name from /proc/cpuinfo comes back.
        ClearLocked();
        FillLocked();
    }

    void AddKey(const std::u16string& subKey)
    {
        Key guard(m_lock);
        StoredKey& key = EnsureLocked(subKey);
        // Making a key that exists keeps its values but removes any limit on opens.
        key.limited = false;
        key.opensLeft = 0;
    }

    void SetValue(const std::u16string& subKey, const std::u16string& name, uint32_t type, std::vector<uint8_t> data)
    {
        Key guard(m_lock);
        // operator[] creates the value when it is missing; an existing value gets both its type
        // and data replaced.
        StoredValue& value = EnsureLocked(subKey).values[Folded(name)];
        value.type = type;
        value.data = std::move(data);
    }

    void LimitOpens(const std::u16string& subKey, uint32_t opens)
    {
        Key guard(m_lock);
        StoredKey& key = EnsureLocked(subKey);
        key.limited = true;
        // A limit of 0 makes every later Open of the key fail.
        key.opensLeft = opens;
    }

private:
    KeyStore() { FillLocked(); }

    void ClearLocked()
    {
        // Every key but the root is dropped, so handles opened earlier on other keys now get
        // kKeyDeleted from Query.
        m_keys.clear();
        // The root itself always opens.
        m_keys[std::u16string()];
    }

    void FillLocked()
    {
        const std::u16string processor = ReadProcessorName();
        // Without a model name line, the processor key is not made at all.
        if (processor.empty())
            return;
        EnsureLocked(PlatformImpl::kProcessorKey).values[Folded(PlatformImpl::kProcessorNameValue)] =
            StoredValue{RegistryDetail::kTypeString, StringData(processor)};
    }

    // The key, made with its parents when missing.
    StoredKey& EnsureLocked(const std::u16string& subKey)
    {
        const std::u16string path = Folded(subKey);
        // Each prefix that ends before a backslash becomes a key, so "A\\B\\C" makes "a", "a\\b"
        // and then "a\\b\\c". A path that starts with a backslash only touches the root at first.
        for (size_t slash = path.find(u'\\'); slash != std::u16string::npos; slash = path.find(u'\\', slash + 1))
            m_keys[path.substr(0, slash)];
        return m_keys[path];
    }

    // Constant-initialised: usable whenever the first read comes.
    static std::mutex s_storeLock;
    static std::atomic<KeyStore*> s_store;

    CriticalSection m_lock;
    // By folded path; the empty path is the root.
    std::map<std::u16string, StoredKey> m_keys{{std::u16string(), StoredKey()}};
};

std::mutex KeyStore::s_storeLock;
std::atomic<KeyStore*> KeyStore::s_store{nullptr};

// Its destructor runs with the other static objects and frees the store; Get makes a new one if a
// read comes after that.
struct StoreRelease {
    ~StoreRelease() { KeyStore::Release(); }
} g_storeRelease;

} // namespace

namespace RegistryDetail {

int32_t OpenKey(RootKey root, const char16_t* subKey, KeyHandle* key)
{
    return KeyStore::Get().Open(root, subKey, key);
}

int32_t QueryValue(KeyHandle key, const char16_t* valueName, uint32_t* type, uint8_t* data, uint32_t* size)
{
    return KeyStore::Get().Query(key, valueName, type, data, size);
}

void CloseKey(KeyHandle key)
{
    // Deleting null does nothing, so closing a handle that Open left null is harmless.
    delete key;
}

namespace Store {

void ClearForTesting()
{
    KeyStore::Get().Clear();
}

void ResetForTesting()
{
    KeyStore::Get().Reset();
}

void AddKeyForTesting(const std::u16string& subKey)
{
    KeyStore::Get().AddKey(subKey);
}

void SetStringForTesting(const std::u16string& subKey, const std::u16string& name, const std::u16string& value)
{
    // The stored string carries its terminating zero, as StringData builds it.
    KeyStore::Get().SetValue(subKey, name, RegistryDetail::kTypeString, StringData(value));
}

void SetDwordForTesting(const std::u16string& subKey, const std::u16string& name, uint32_t value)
{
    // The value is stored low byte first whatever the machine's order is: 0x12345678 becomes 78 56
    // 34 12.
    const std::vector<uint8_t> data = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    KeyStore::Get().SetValue(subKey, name, RegistryDetail::kTypeDword, data);
}

void SetBinaryForTesting(const std::u16string& subKey, const std::u16string& name, const std::vector<uint8_t>& data)
{
    KeyStore::Get().SetValue(subKey, name, RegistryDetail::kTypeBinary, data);
}

void LimitOpensForTesting(const std::u16string& subKey, uint32_t opens)
{
    KeyStore::Get().LimitOpens(subKey, opens);
}

} // namespace Store
} // namespace RegistryDetail

} // namespace Os
