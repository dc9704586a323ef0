// kiv::text's stream form: a 32-bit count, then the units, all big-endian.
#include "kivlib/text.h"

#include "kivlib/stream.h"
#include "kivlib/trap.h"

#include <algorithm>

namespace kiv {
namespace {

// The most units a stream may announce for a text: its buffer (count + 1)
// stays within a signed 32-bit size.
constexpr uint32_t kMaxStreamUnits = 0x7FFFFFFEu;

} // namespace

template <>
void text<char16_t>::write(ostream& s) const
{
    s << m_size;
    const char16_t* units = c_str();
    for (uint32_t i = 0; i < m_size; ++i)
        s << static_cast<uint16_t>(units[i]);
}

template <>
void text<char16_t>::read(istream& s)
{
    uint32_t count = 0;
    s >> count;
    release();
    if (!s.good() || count == 0)
        return;
    // A corrupt count must neither wrap the buffer size nor ask for more
    // than a text can hold.
    if (count > kMaxStreamUnits) {
        text<char16_t> message = widen("text of %1 units is too long to read");
        message.arg(count);
        s.fail(message.c_str());
        return;
    }
    // The count may be damaged: as read_wstring does, reserve no more than
    // reserve_limit units before any arrive, then grow with what arrives.
    grow(std::min(count, reserve_limit));
    uint32_t filled = 0;
    while (filled < count) {
        uint16_t unit = 0;
        s >> unit;
        if (!s.good()) {
            release();
            return;
        }
        if (filled + 1 >= m_bufferSize) {
            // grow keeps m_size units and a terminator; counted, so that a
            // unit 0 among them is kept too.
            m_size = filled;
            m_buffer[filled] = 0;
            grow(std::min(count - filled, reserve_limit));
        }
        m_buffer[filled++] = unit;
    }
    const char16_t* p = m_buffer + filled;
    KIV_TRAP_IF(p >= c_str()+buffer_size());
    m_buffer[filled] = 0;
    sync_size();
}

} // namespace kiv
