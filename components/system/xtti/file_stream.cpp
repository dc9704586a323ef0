#include "xtti/file_stream.h"

#include "os/file.h"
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
    unsigned char* bytes = reinterpret_cast<unsigned char*>(units);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned low = bytes[2 * i];
        const unsigned high = bytes[2 * i + 1];
        units[i] = static_cast<char16_t>(low | (high << 8));
    }
}

} // namespace

file_stream::file_stream(int handle, const char16_t* fileName, uint32_t exceptionMask, int32_t line)
    : m_exceptionMask(exceptionMask), m_handle(handle), m_fileName(fileName != nullptr ? fileName : u""), m_line(line)
{
}

void file_stream::setstate(uint32_t bits, bool noThrow, const char16_t* text)
{
    if (m_failureText.empty() && text != nullptr)
        m_failureText = text;
    m_state |= bits;
    if (noThrow || (bits & m_exceptionMask) == 0)
        return;
    if (m_line != -1)
        throw archive_failure(m_fileName.c_str(), static_cast<uint32_t>(m_line), text);
    throw archive_failure(m_fileName.c_str(), text);
}

void file_stream::check_bad_state() const
{
    if ((m_state & failed) != 0 && (m_exceptionMask & failed) != 0)
        throw archive_failure(m_fileName.c_str(), u"bad buffer state detected");
}

void file_stream::write_text(const char16_t* units, uint32_t count)
{
    check_bad_state();
    if (m_state != 0)
        return;
    const uint64_t bytes = uint64_t(count) * 2;
    int written = -1;
    if (bytes <= INT_MAX) {
        if (kLittleEndianHost) {
            written = Os::WriteFileBytes(units, static_cast<unsigned>(bytes), m_handle);
        } else {
            const std::vector<uint8_t> converted = LittleEndianBytes(units, count);
            written = Os::WriteFileBytes(converted.data(), static_cast<unsigned>(bytes), m_handle);
        }
    }
    if (written < 0 || uint64_t(written) != bytes)
        setstate(failed, false, u"write error");
}

int32_t file_stream::read(void* destination, uint32_t count)
{
    check_bad_state();
    if (m_state != 0)
        return -1;
    // The count read must fit the result.
    count = std::min<uint32_t>(count, INT32_MAX);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint32_t copied = 0;
    while (count - copied > m_byteEnd - m_byteCursor) {
        const uint32_t held = m_byteEnd - m_byteCursor;
        std::memcpy(out + copied, m_byteBuffer + m_byteCursor, held);
        copied += held;
        m_byteCursor = m_byteEnd = 0;
        const int got = Os::ReadFileBytes(m_byteBuffer, buffer_bytes, m_handle);
        if (got < 0) {
            setstate(failed, false, u"read error");
            return -1;
        }
        if (got == 0) {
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
    if (got == 1) {
        setstate(partial_unit, false, u"missing byte of wchar");
        return;
    }
    // An odd last byte cannot make a unit and is dropped.
    m_charEnd = static_cast<uint32_t>(got) / 2;
    if (!kLittleEndianHost)
        UnitsFromLittleEndian(m_charBuffer, m_charEnd);
}

bool file_stream::peek_unit(char16_t& unit)
{
    unit = 0;
    if (m_charCursor == m_charEnd)
        fill();
    if (m_charCursor == m_charEnd)
        return false;
    unit = m_charBuffer[m_charCursor];
    return true;
}

bool file_stream::take_unit(char16_t& unit)
{
    if (!peek_unit(unit))
        return false;
    ++m_charCursor;
    if (unit == u'\n' && m_line >= 0)
        ++m_line;
    return true;
}

text<char16_t> file_stream::read_until(const char16_t* open, const char16_t* close)
{
    const std::u16string_view openUnits(open != nullptr ? open : u"");
    const std::u16string_view closeUnits(close != nullptr ? close : u"");
    char16_t unit = 0;
    // Units that do not match the next one of `open` are passed over.
    for (size_t seen = 0; seen < openUnits.size();) {
        if (!take_unit(unit) || unit == 0)
            return text<char16_t>(127);
        if (unit == openUnits[seen])
            ++seen;
    }
    // Room for a usual tag up front: growing a unit at a time reallocates
    // several times on the way.
    std::u16string collected;
    collected.reserve(127);
    size_t seen = 0;
    while (seen < closeUnits.size()) {
        if (!take_unit(unit) || unit == 0)
            break;
        collected.push_back(unit);
        if (unit == closeUnits[seen])
            ++seen;
    }
    if (seen == closeUnits.size())
        collected.resize(collected.size() - std::min(collected.size(), closeUnits.size()));
    text<char16_t> result(127);
    result << collected;
    return result;
}

text<char16_t> file_stream::read_until_char(char16_t stop)
{
    std::u16string collected;
    collected.reserve(127);
    for (char16_t unit = 0;;) {
        peek_unit(unit);
        if (unit == stop)
            break;
        if (!take_unit(unit) || unit == 0)
            break;
        collected.push_back(unit);
    }
    text<char16_t> result(127);
    result << collected;
    return result;
}

} // namespace kiv
