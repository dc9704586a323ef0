#pragma once
// The software version record, with its text form ("v3.16.0 (b 3306)", and
// " beta" before the build for a beta) and its 6-byte stream form.

#include "kivlib/stream.h"
#include "kivlib/text.h"

#include <cstdint>

struct software_id {
    uint8_t m_major;
    uint8_t m_minor;
    uint8_t m_patch;
    uint16_t m_build;
    bool m_beta;
};

// The type registry copies and clears it as 8 plain bytes.
static_assert(sizeof(software_id) == 8, "software_id is an 8-byte record");

// Appends "v" major "." minor "." patch, " beta" when set, " (b " build ")".
kiv::text<char16_t>& operator<<(kiv::text<char16_t>& text, const software_id& id);

// Reads the text form back. A missing "v", "." or "(b" empties the rest of
// the text, so the numbers after it read as 0.
kiv::text<char16_t>& operator>>(kiv::text<char16_t>& text, software_id& id);

// major, minor, patch, build (most significant byte first), beta (0 or 1).
kiv::ostream& operator<<(kiv::ostream& stream, const software_id& id);
kiv::istream& operator>>(kiv::istream& stream, software_id& id);
