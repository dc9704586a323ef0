/*
 * Reads and writes little-endian UTF-16 text files through one shared state word. Writes convert
 * the units when the host is not little-endian and send them in a single write_bytes call. Reads
 * go in two stages: read fills m_byteBuffer from read_bytes and copies bytes out, then fill turns
 * those bytes into units in m_charBuffer. take_until scans m_charBuffer for a stop unit or 0 and
 * counts line feeds on the way; read_until and read_until_char are built on it. Every read and
 * write does nothing once any state bit is set. setstate keeps the first failure text and throws
 * archive_failure for bits in the mask. The two testing hooks send read_bytes and write_bytes to
 * memory instead of the handle.
 */
#include "xtti/file_stream.h"

#include "os/file.h"
#include "xtti/file_stream_internal.h"
#include "xtti/stream_failure.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

namespace {

// The file holds the units little-endian; on such a machine that is their
// memory form and they move without conversion.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The low byte goes first, so the unit 0x1234 becomes the bytes 0x34, 0x12. The size is computed
// in size_t so that count * 2 cannot wrap in 32 bits.
std::vector<uint8_t> LittleEndianBytes(const char16_t* units, uint32_t count)
{
    std::vector<uint8_t> bytes(size_t(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return bytes;
}

// Turns units read as little-endian bytes into the host's form, in place.
void UnitsFromLittleEndian(char16_t* units, uint32_t count)
{
    // Unit i reads only bytes 2i and 2i+1, which are its own storage, so overwriting it in place
    // does not disturb later units.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(units);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned low = bytes[2 * i];
        const unsigned high = bytes[2 * i + 1];
        units[i] = static_cast<char16_t>(low | (high << 8));
    }
}

} // namespace

// A null file name becomes empty.
file_stream::file_stream(int handle, const char16_t* fileName, uint32_t exceptionMask, int32_t line)
    : m_exceptionMask(exceptionMask), m_handle(handle), m_fileName(fileName != nullptr ? fileName : u""), m_line(line)
{
}

void file_stream::setstate(uint32_t bits, bool noThrow, const char16_t* text)
{
    // Only the first text is kept, so the earliest failure is the one reported.
    if (m_failureText.empty() && text != nullptr)
        m_failureText = text;
    m_state |= bits;
    // The bits are added even when nothing is thrown. noThrow takes precedence over the mask.
    if (noThrow || (bits & m_exceptionMask) == 0)
        return;
    if (m_line != -1)
        throw archive_failure(m_fileName.c_str(), static_cast<uint32_t>(m_line), text);
    throw archive_failure(m_fileName.c_str(), text);
}

void file_stream::check_bad_state() const
{
    // Only the failed bit counts here, so an end of file alone never throws at this point.
    if ((m_state & failed) != 0 && (m_exceptionMask & failed) != 0)
        throw archive_failure(m_fileName.c_str(), u"bad buffer state detected");
}

void file_stream::write_text(const char16_t* units, uint32_t count)
{
    check_bad_state();
    // Any bit, end_of_file included, makes the write return without a word.
    if (m_state != 0)
        return;
    // For example, 0x40000000 units need 2^31 bytes, which is over INT_MAX. Nothing is written,
    // written stays -1, and the stream fails with "write error".
    const uint64_t bytes = uint64_t(count) * 2;
    int written = -1;
    if (bytes <= INT_MAX) {
        if (kLittleEndianHost) {
            written = write_bytes(units, static_cast<unsigned>(bytes));
        } else {
            const std::vector<uint8_t> converted = LittleEndianBytes(units, count);
            written = write_bytes(converted.data(), static_cast<unsigned>(bytes));
        }
    }
    // A short write fails the stream just as an error return does.
    if (written < 0 || uint64_t(written) != bytes)
        setstate(failed, false, u"write error");
}

int file_stream::read_bytes(void* destination, unsigned n)
{
    if (!m_inMemory)
        return Os::ReadFileBytes(destination, n, m_handle);
    // Memory mode hands out what remains and returns 0 once everything is read, matching the end
    // of a file.
    const size_t count = std::min<size_t>(n, m_memorySize - m_memoryRead);
    if (count != 0)
        std::memcpy(destination, m_memory + m_memoryRead, count);
    m_memoryRead += count;
    return static_cast<int>(count);
}

int file_stream::write_bytes(const void* source, unsigned n)
{
    if (m_sink == nullptr)
        return Os::WriteFileBytes(source, n, m_handle);
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    // The whole block is appended, so the full count is reported.
    m_sink->insert(m_sink->end(), bytes, bytes + n);
    return static_cast<int>(n);
}

void ReadMemoryForTesting(file_stream& stream, const uint8_t* bytes, size_t size)
{
    stream.m_inMemory = true;
    stream.m_memory = bytes;
    // Null bytes get size 0, so the first read ends at once.
    stream.m_memorySize = bytes != nullptr ? size : 0;
    stream.m_memoryRead = 0;
}

void WriteMemoryForTesting(file_stream& stream, std::vector<uint8_t>& sink) { stream.m_sink = &sink; }

int32_t file_stream::read(void* destination, uint32_t count)
{
    check_bad_state();
    if (m_state != 0)
        return -1;
    // The count read must fit the result.
    count = std::min<uint32_t>(count, INT32_MAX);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t copied = 0;
    // The loop runs while the request is larger than what the buffer holds. For example, asking
    // for 3000 bytes with 100 held copies those 100, refills with 2048, copies them, and refills
    // again. The remaining 852 bytes are then copied after the loop.
    while (count - copied > m_byteEnd - m_byteCursor) {
        const uint32_t held = m_byteEnd - m_byteCursor;
        std::memcpy(out + copied, m_byteBuffer + m_byteCursor, held);
        copied += held;
        m_byteCursor = m_byteEnd = 0;
        const int got = read_bytes(m_byteBuffer, buffer_bytes);
        if (got < 0) {
            setstate(failed, false, u"read error");
            return -1;
        }
        if (got == 0) {
            // An end with nothing copied sets end_of_file and returns 0. An end after some bytes
            // returns the short count, and the end shows on the next call.
            if (copied == 0) {
                setstate(end_of_file, false, u"end of file");
                return 0;
            }
            break;
        }
        m_byteEnd = static_cast<uint32_t>(got);
    }
    const uint32_t rest = std::min(count - copied, m_byteEnd - m_byteCursor);
    std::memcpy(out + copied, m_byteBuffer + m_byteCursor, rest);
    m_byteCursor += rest;
    return static_cast<int32_t>(copied + rest);
}

void file_stream::fill()
{
    // The cursors are cleared first, so after any failure the unit buffer is empty.
    m_charCursor = m_charEnd = 0;
    const int32_t got = read(m_charBuffer, buffer_bytes);
    if (got < 0) {
        setstate(failed, false, u"read error");
        return;
    }
    if (got == 0) {
        setstate(end_of_file, false, u"end of file");
        return;
    }
    // A lone last byte cannot form a unit, so it fails the stream instead of being dropped.
    if (got == 1) {
        setstate(partial_unit, false, u"missing byte of wchar");
        return;
    }
    // An odd last byte cannot make a unit and is dropped.
    m_charEnd = static_cast<uint32_t>(got) / 2;
    if (!kLittleEndianHost)
        UnitsFromLittleEndian(m_charBuffer, m_charEnd);
}

file_stream::taken file_stream::take_until(char16_t stop, bool takeStop, std::u16string* units)
{
    for (;;) {
        if (m_charCursor == m_charEnd)
            fill();
        // A fill that adds nothing has set end_of_file or failed, so the data has ended.
        if (m_charCursor == m_charEnd)
            return taken::ended;
        // A whole run of the buffer at a time: one append, one line count.
        const char16_t* const begin = m_charBuffer + m_charCursor;
        const char16_t* const end = m_charBuffer + m_charEnd;
        const char16_t* at = begin;
        int32_t lineFeeds = 0;
        // The scan stops at stop, at 0 or at the buffer's end. Line feeds are counted only up to,
        // not including, the unit it stopped on.
        for (; at != end && *at != stop && *at != 0; ++at)
            lineFeeds += *at == u'\n';
        if (units != nullptr)
            units->append(begin, at);
        if (m_line >= 0)
            m_line += lineFeeds;
        m_charCursor += static_cast<uint32_t>(at - begin);
        // The units so far are already appended, and the search goes on in the next buffer.
        if (at == end)
            continue;
        if (*at != stop) {
            ++m_charCursor; // the 0 ends the text and is not kept
            return taken::zero;
        }
        // The stop unit stays unread, so it is the next unit taken.
        if (!takeStop)
            return taken::stop;
        ++m_charCursor;
        if (units != nullptr)
            units->push_back(stop);
        // This stop's own line feed is counted here, because the scan above excluded it.
        if (stop == u'\n' && m_line >= 0)
            ++m_line;
        return taken::stop;
    }
}

// Both text overloads copy what the string overloads collect into a text<char16_t>.
text<char16_t> file_stream::read_until(const char16_t* open, const char16_t* close)
{
    std::u16string units;
    read_until(open, close, units);
    text<char16_t> result(127);
    result << units;
    return result;
}

text<char16_t> file_stream::read_until_char(char16_t stop)
{
    std::u16string units;
    read_until_char(stop, units);
    text<char16_t> result(127);
    result << units;
    return result;
}

void file_stream::read_until(const char16_t* open, const char16_t* close, std::u16string& units)
{
    units.clear();
    // Units that do not match the next one of `open` are passed over.
    for (const char16_t* wanted = open; wanted != nullptr && *wanted != 0; ++wanted) {
        // A 0 or the end of data before all of open is found returns with units empty.
        if (take_until(*wanted, true, nullptr) != taken::stop)
            return;
    }
    size_t seen = 0;
    // take_until appends each unit of close as it is taken, and seen counts them so they can be
    // cut off afterwards. For example, "abc</" with close "</" ends as "abc".
    for (const char16_t* wanted = close; wanted != nullptr && *wanted != 0; ++wanted, ++seen) {
        // A 0 or the end of data returns units untrimmed, as collected so far.
        if (take_until(*wanted, true, &units) != taken::stop)
            return;
    }
    // The min keeps the resize from going below zero.
    units.resize(units.size() - std::min(units.size(), seen));
}

void file_stream::read_until_char(char16_t stop, std::u16string& units)
{
    units.clear();
    // At the end of the data the unit is looked for twice, and each look
    // tries the file once more: the second sets the failure bit.
    if (take_until(stop, false, &units) == taken::ended && stop != 0)
        fill();
}

} // namespace kiv
