#pragma once
// The abstract binary streams that the object archives, the time stamp, the
// software version and the wide text read and write through. Concrete streams
// (file, memory block, socket) derive from these; numbers travel big-endian.

#include <cstdint>
#include <string>

namespace kiv {

// Opens every blob and every object record of the binary object archive.
constexpr uint16_t blob_tag = 0xD731;
// Closes a class or container payload on a tagged stream.
constexpr uint16_t DELIMIT = 0xD733;
// A count read from a damaged stream may be anything up to 4 Gi: a reader
// reserves no more than this many units ahead and lets its string or
// container grow with what actually arrives.
constexpr uint32_t reserve_limit = 65536;

class istream {
public:
    virtual ~istream();

    virtual bool good() const = 0;
    // Enters the error state with the message.
    virtual void fail(const char16_t* message) = 0;
    virtual void read(void* destination, uint32_t n) = 0;
    // The skip field ahead of a tagged blob; its width and encoding are the stream's.
    virtual int32_t read_skip() = 0;
    virtual void skip(int32_t n) = 0;

    // Big-endian reads through read(). They do not test good(); bytes a
    // failing read leaves unfilled count as 0.
    istream& operator>>(uint16_t& value);
    istream& operator>>(uint32_t& value);

    // A 32-bit length, then that many bytes. The string is emptied first and
    // stays empty when the length cannot be read; reading stops at the first
    // failing byte, keeping the bytes before it.
    void read_string(std::string& s);
    // A 32-bit count, then that many big-endian 16-bit units, as read_string.
    void read_wstring(std::u16string& s);

    // Reads a 16-bit value and fails the stream with "expected tag <tag>, got
    // <value>" when it is not `tag`; true when it is.
    bool expect_tag(uint16_t tag);
    // expect_tag, then the 16-bit code that follows (read after a mismatch too).
    void read_tagged(uint16_t tag, uint16_t& code);
    // False at DELIMIT; true at `tag`, with the 16-bit code that follows read
    // into `code`; anything else fails the stream ("expected tag <tag> or
    // DELIMIT, got <value>") and gives false.
    bool read_tag_or_delimit(uint16_t tag, uint16_t& code);
    // A bare 16-bit code.
    void read_data_code(uint16_t& code);

    // Archive format version the stream was opened with.
    uint32_t m_version = 0;
    // Values are tagged blobs with skip fields.
    bool m_tagged = false;

protected:
    istream() = default;
    istream(uint32_t version, bool tagged) : m_version(version), m_tagged(tagged) {}
    istream(const istream&) = default;
    istream& operator=(const istream&) = default;
};

class ostream {
public:
    virtual ~ostream();

    virtual void fail(const char16_t* message) = 0;
    virtual void write(const void* source, uint32_t n) = 0;
    // Reserves a blob's skip field: its position (> 0) on a tagged stream, 0 otherwise.
    virtual int32_t begin_skip() = 0;
    // Fills the skip field reserved at `position` with the length written since.
    virtual void end_skip(int32_t position) = 0;

    // Big-endian writes through write(): 2 bytes for unsigned short, 4 for
    // the rest (a long is a 32-bit value on the wire).
    ostream& operator<<(uint16_t value);
    ostream& operator<<(uint32_t value);
    ostream& operator<<(unsigned long value);
    ostream& operator<<(int value);
    ostream& operator<<(long value);
    // Narrower values would silently promote to the 4-byte form.
    ostream& operator<<(short value) = delete;
    ostream& operator<<(char value) = delete;
    ostream& operator<<(signed char value) = delete;
    ostream& operator<<(unsigned char value) = delete;
    ostream& operator<<(bool value) = delete;

    // The forms read_string and read_wstring read.
    void write_string(const std::string& s);
    void write_wstring(const std::u16string& s);
    // A 32-bit count, then the bytes in one raw write; null data or a count
    // of 0 writes the count 0 alone.
    void write_bytes(const void* data, uint32_t count);
    // A 32-bit count, then each unit big-endian; null units or a count of 0
    // write the count 0 alone.
    void write_units(const char16_t* units, uint32_t count);

    void write_tag(uint16_t tag);
    // The tag, then the code.
    void write_tag_pair(uint16_t tag, uint16_t code);
    void write_data_code(uint16_t code);

    uint32_t m_version = 0;
    bool m_tagged = false;

protected:
    ostream() = default;
    ostream(uint32_t version, bool tagged) : m_version(version), m_tagged(tagged) {}
    ostream(const ostream&) = default;
    ostream& operator=(const ostream&) = default;
};

} // namespace kiv
