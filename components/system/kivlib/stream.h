#pragma once
// The abstract binary streams that the object archives, the time stamp, the
// software version and the wide text read and write through. Concrete streams
// (file, memory block, socket) derive from these; numbers travel big-endian.

#include <cstdint>

namespace kiv {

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

    uint32_t m_version = 0;
    bool m_tagged = false;

protected:
    ostream() = default;
    ostream(uint32_t version, bool tagged) : m_version(version), m_tagged(tagged) {}
    ostream(const ostream&) = default;
    ostream& operator=(const ostream&) = default;
};

} // namespace kiv
