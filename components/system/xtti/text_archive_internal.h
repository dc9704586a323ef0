#pragma once
// What the text archive's reader and writer hold in working room, for the
// tests of how they give back what an outsized element made them take.

#include "xtti/text_archive.h"

#include <cstddef>

namespace kiv {

// The units of room in the stream's working texts and strings together.
size_t WorkingRoomForTesting(const file_istream& stream);
size_t WorkingRoomForTesting(const file_ostream& stream);

} // namespace kiv
