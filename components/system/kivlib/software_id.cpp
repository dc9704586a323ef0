/*
 * Converts software_id to and from its text form on a UTF-16 text builder, and to and from its
 * fixed 6-byte binary form on kiv streams. The text reader parses into unsigned temporaries and
 * writes every field only at the end, cutting each to its field width. Both binary directions put
 * the build most significant byte first.
 */
#include "kivlib/software_id.h"

#include <string>

kiv::text<char16_t>& operator<<(kiv::text<char16_t>& text, const software_id& id)
{
    text << u"v" << unsigned(id.m_major) << u"." << unsigned(id.m_minor) << u"." << unsigned(id.m_patch);
    if (id.m_beta)
        text << u" beta";
    return text << u" (b " << unsigned(id.m_build) << u")";
}

kiv::text<char16_t>& operator>>(kiv::text<char16_t>& text, software_id& id)
{
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    unsigned build = 0;
    text.skip_past(u"v") >> major;
    text.skip_past(u".") >> minor;
    text.skip_past(u".") >> patch;
    text.skip_whitespace();
    // Only lower-case "beta" directly after the whitespace counts; "Beta" leaves beta false, and
    // the later skip to "(b" passes over it.
    const bool beta = text.size() >= 4 && std::char_traits<char16_t>::compare(text.c_str(), u"beta", 4) == 0;
    if (beta)
        text.skip_past(u"beta");
    text.skip_whitespace();
    text.skip_past(u"(b") >> build;
    text.skip_past(u")");

    // Narrowing keeps the low bits: a major of 300 gives 44, and a build of 70000 gives 4464.
    id.m_major = static_cast<uint8_t>(major);
    id.m_minor = static_cast<uint8_t>(minor);
    id.m_patch = static_cast<uint8_t>(patch);
    id.m_build = static_cast<uint16_t>(build);
    id.m_beta = beta;
    return text;
}

kiv::ostream& operator<<(kiv::ostream& stream, const software_id& id)
{
    const uint8_t bytes[6] = {
        id.m_major,
        id.m_minor,
        id.m_patch,
        static_cast<uint8_t>(id.m_build >> 8),
        static_cast<uint8_t>(id.m_build & 0xFF),
        static_cast<uint8_t>(id.m_beta ? 1 : 0),
    };
    stream.write(bytes, sizeof bytes);
    return stream;
}

kiv::istream& operator>>(kiv::istream& stream, software_id& id)
{
    // A failing read may leave bytes unfilled; they count as 0.
    uint8_t bytes[6] = {};
    stream.read(bytes, sizeof bytes);
    id.m_major = bytes[0];
    id.m_minor = bytes[1];
    id.m_patch = bytes[2];
    id.m_build = static_cast<uint16_t>(bytes[3] << 8 | bytes[4]);
    // Any other byte than 0 reads as set; a bool must never hold another value.
    id.m_beta = bytes[5] != 0;
    return stream;
}
