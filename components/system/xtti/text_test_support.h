#pragma once
// Test support for the text archive: a temporary directory under /tmp that is
// removed with everything in it, files written and read as raw bytes, the
// UTF-16 little-endian bytes of a text, a writer and a reader over files of
// that directory, and the value element of an unsigned int.

#include "kivlib/string.h"
#include "kivlib/text.h"
#include "xtti/stream_failure.h"
#include "xtti/text_archive.h"
#include "xtti/type_reg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace kiv {
namespace test_support {

inline std::u16string Str(const text<char16_t>& t) { return std::u16string(t.c_str(), t.size()); }
inline std::u16string Str(const wstring& s) { return std::u16string(s); }
inline std::string Narrow(const text<char>& t) { return std::string(t.c_str(), t.size()); }

// The message of the kiv::archive_failure that `action` throws, or a note
// that it threw none.
template <typename Action>
std::u16string ArchiveFailureOf(Action action)
{
    try {
        action();
    } catch (const archive_failure& e) {
        return e.what();
    }
    return u"(no kiv::archive_failure)";
}

// The file bytes of a text: each unit low byte first.
inline std::vector<uint8_t> Utf16LeBytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// An open file descriptor, closed with its holder.
class file_handle {
public:
    explicit file_handle(int fd = -1) : m_fd(fd) {}
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    ~file_handle() { reset(); }

    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A fresh directory under /tmp; the files made through it and the directory
// go when it does.
class temp_dir {
public:
    temp_dir()
    {
        char pattern[] = "/tmp/text_archive_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made != nullptr)
            m_path = made;
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    ~temp_dir()
    {
        for (const std::string& file : m_files)
            ::unlink(file.c_str());
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
    }

    bool ok() const { return !m_path.empty(); }

    // The path of `name` inside the directory, removed at the end.
    std::string path(const std::string& name)
    {
        const std::string full = m_path + "/" + name;
        for (const std::string& known : m_files) {
            if (known == full)
                return full;
        }
        m_files.push_back(full);
        return full;
    }

    // A file holding exactly `bytes`.
    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::string full = path(name);
        file_handle fd(::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        EXPECT_GE(fd.get(), 0);
        if (!bytes.empty()) {
            EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        return full;
    }

    std::string write_text_file(const std::string& name, const std::u16string& text)
    {
        return write_file(name, Utf16LeBytes(text));
    }

    static std::vector<uint8_t> read_file(const std::string& full)
    {
        std::vector<uint8_t> bytes;
        file_handle fd(::open(full.c_str(), O_RDONLY));
        EXPECT_GE(fd.get(), 0);
        uint8_t chunk[4096];
        for (ssize_t got; (got = ::read(fd.get(), chunk, sizeof chunk)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + got);
        return bytes;
    }

    // The file's units, each read low byte first; an odd last byte is left out.
    static std::u16string read_text_file(const std::string& full)
    {
        const std::vector<uint8_t> bytes = read_file(full);
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        return text;
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

inline int OpenForWriting(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }
inline int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY); }

// Runs `save` on a writer (at `version`) of the file `name` of `dir`, made
// afresh, and gives the file's units once the writer has gone.
template <typename Save>
std::u16string SavedText(temp_dir& dir, const std::string& name, Save save, uint32_t version = 0)
{
    const std::string path = dir.path(name);
    {
        file_handle fd(OpenForWriting(path));
        EXPECT_GE(fd.get(), 0);
        file_ostream out(fd.get(), text<char16_t>(name.c_str()).c_str(), 0, version);
        save(out);
    }
    return temp_dir::read_text_file(path);
}

// The same for a save that must leave the writer without a state bit.
template <typename Save>
std::u16string WrittenText(temp_dir& dir, const std::string& name, Save save)
{
    return SavedText(dir, name, [&save](file_ostream& out) {
        save(out);
        EXPECT_EQ(out.core().state(), 0u);
    });
}

// Runs `load` on a reader of the file `name` of `dir`, made afresh to hold `units`.
template <typename Load>
void ReadText(temp_dir& dir, const std::string& name, const std::u16string& units, Load load)
{
    file_handle fd(OpenForReading(dir.write_text_file(name, units)));
    EXPECT_GE(fd.get(), 0);
    file_istream in(fd.get(), text<char16_t>(name.c_str()).c_str(), 0);
    load(in);
}

// A reader of "in.txt" in a directory, made afresh for each text it is opened
// on and kept open until the next one or until the holder goes.
class file_reader {
public:
    explicit file_reader(temp_dir& dir) : m_dir(dir) {}
    file_reader(const file_reader&) = delete;
    file_reader& operator=(const file_reader&) = delete;

    file_istream& open(const std::u16string& units, uint32_t exceptionMask = 0)
    {
        m_in.reset();
        m_fd.reset(OpenForReading(m_dir.write_text_file("in.txt", units)));
        EXPECT_GE(m_fd.get(), 0);
        m_in.reset(new file_istream(m_fd.get(), u"in.txt", exceptionMask));
        return *m_in;
    }

    file_istream& operator*() const { return *m_in; }
    file_istream* operator->() const { return m_in.get(); }

    // The reader's first failure text, empty while it has not failed.
    std::u16string failure_text() const { return Str(m_in->core().failure_text_for_testing()); }

private:
    temp_dir& m_dir;
    file_handle m_fd;
    std::unique_ptr<file_istream> m_in;
};

// ---- unsigned int: the value pattern --------------------------------------------

inline void SaveUnsigned(file_ostream& stream, const void* object, const xtti::type_reg& type)
{
    stream.write_start_tag(type.m_name, type.m_code);
    stream.close_start_tag();
    stream.m_content << *static_cast<const uint32_t*>(object);
    stream.write_content(stream.m_content);
    stream.write_end_tag(type.m_name);
}

inline void LoadUnsigned(file_istream& stream, void* object, const xtti::type_reg& type)
{
    stream.read_start_tag(type.m_name, type.m_code);
    stream.read_content();
    stream.m_content >> *static_cast<uint32_t*>(object);
    stream.read_end_tag(type.m_name);
}

} // namespace test_support
} // namespace kiv
