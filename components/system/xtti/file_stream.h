#pragma once
// The buffered UTF-16 file core under the text archive's reader and writer.
// The file holds UTF-16 units little-endian, with no byte-order mark. Reads go
// through two buffers of 2048 bytes (raw bytes, then the units taken from
// them); writes go straight to the file, one call per tag, attribute or content.
//
// The core does not own the file: whoever opens it closes it.

#include "kivlib/string.h"
#include "kivlib/text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

class file_stream {
public:
    // State bits; they are only ever added.
    static constexpr uint32_t failed = 1;       // a read or write failed
    static constexpr uint32_t partial_unit = 2; // the file ended inside a UTF-16 unit
    static constexpr uint32_t end_of_file = 4;

    static constexpr uint32_t buffer_bytes = 2048;

    // `line` is the first line number the reader counts from, or -1 when
    // exceptions are to carry no line. Bits in `exceptionMask` throw
    // kiv::archive_failure when they are set.
    file_stream(int handle, const char16_t* fileName, uint32_t exceptionMask, int32_t line);
    file_stream(const file_stream&) = delete;
    file_stream& operator=(const file_stream&) = delete;

    // Adds the bits; throws kiv::archive_failure (file name, line unless -1,
    // text) when one of them is in the exception mask and noThrow is false.
    void setstate(uint32_t bits, bool noThrow, const char16_t* text);

    // Writes the units without a terminator, in one file write; nothing once
    // any state bit is set.
    void write_text(const char16_t* units, uint32_t count);
    void write_text(const text<char16_t>& t) { write_text(t.c_str(), t.size()); }

    // Up to `count` bytes through the byte buffer: the bytes read, 0 at the
    // end of the file, -1 once a state bit is set or when the file read fails.
    int32_t read(void* destination, uint32_t count);
    // Refills the unit buffer from the byte buffer.
    void fill();

    // Passes over the units of `open` (unless empty), then collects units until
    // those of `close` have been seen; `close` is not part of the result.
    // Empty when the data ends before `open` was seen.
    text<char16_t> read_until(const char16_t* open, const char16_t* close);
    // Collects units up to, not including, `stop`.
    text<char16_t> read_until_char(char16_t stop);
    // The same two into `units` (emptied first), which keeps its room from
    // one read to the next.
    void read_until(const char16_t* open, const char16_t* close, std::u16string& units);
    void read_until_char(char16_t stop, std::u16string& units);

    uint32_t state() const { return m_state; }
    uint32_t exception_mask() const { return m_exceptionMask; }
    int handle() const { return m_handle; }
    const wstring& file_name() const { return m_fileName; }
    int32_t line() const { return m_line; }
    // The first failure text given to setstate, empty while there was none.
    const wstring& failure_text_for_testing() const { return m_failureText; }

    // The writer's nesting depth and whether it has just ended a line.
    int32_t m_depth = 0;
    bool m_atLineStart = true;

private:
    // file_stream_internal.h
    friend void ReadMemoryForTesting(file_stream&, const uint8_t*, size_t);
    friend void WriteMemoryForTesting(file_stream&, std::vector<uint8_t>&);

    // The file operations, or the memory that stands for the file.
    int read_bytes(void* destination, unsigned n);
    int write_bytes(const void* source, unsigned n);
    enum class taken { stop, zero, ended };
    // Takes units up to the first that is `stop` or 0, and that one too (the
    // 0 always, `stop` when takeStop), appending all but a 0 to `units` when
    // given; tells which one ended it, or that the data did.
    taken take_until(char16_t stop, bool takeStop, std::u16string* units);
    // Throws "bad buffer state detected" when a failure is set and in the mask.
    void check_bad_state() const;

    uint32_t m_state = 0;
    uint32_t m_exceptionMask;
    int m_handle;
    wstring m_fileName;
    // Line feeds read so far, counted from the first line number; -1: none known.
    int32_t m_line;

    char16_t m_charBuffer[buffer_bytes / 2];
    uint32_t m_charCursor = 0;
    uint32_t m_charEnd = 0;

    uint8_t m_byteBuffer[buffer_bytes];
    uint32_t m_byteCursor = 0;
    uint32_t m_byteEnd = 0;

    wstring m_failureText;

    // Set: the bytes read instead of the file's.
    bool m_inMemory = false;
    const uint8_t* m_memory = nullptr;
    size_t m_memorySize = 0;
    size_t m_memoryRead = 0;
    // Set: where the writes go instead of the file.
    std::vector<uint8_t>* m_sink = nullptr;
};

} // namespace kiv
