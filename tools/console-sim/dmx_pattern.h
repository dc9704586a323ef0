#pragma once
// The channel content the console simulator sends, so that whoever reads the
// universes back can tell a new frame from an old one, see frames that went
// missing and spot data that landed in the wrong universe:
//   channel 1: the frame's Sequence (1 to 255, never 0),
//   channel 2: the universe index (sub-net * 16 + universe),
//   channel n > 2: (n - 1 + Sequence) modulo 256, a ramp that moves each frame.
// Header-only: the host simulator reads it without linking anything else;
// it needs the host interface's numbers.

#include "lumeno_host_interface.h"

#include <cstddef>
#include <cstdint>

namespace DmxPattern {

constexpr size_t kChannels = LumenoHostApi::kChannels;

inline uint8_t Channel(size_t index, uint8_t sequence, uint8_t universe)
{
    if (index == 0)
        return sequence;
    if (index == 1)
        return universe;
    return uint8_t(index + sequence);
}

inline void Fill(uint8_t* data, uint8_t sequence, uint8_t universe)
{
    for (size_t i = 0; i < kChannels; ++i)
        data[i] = Channel(i, sequence, universe);
}

// True when the 512 channels are a whole frame of that universe.
inline bool Matches(const uint8_t* data, uint8_t universe)
{
    const uint8_t sequence = data[0];
    if (sequence == 0)
        return false;
    for (size_t i = 1; i < kChannels; ++i)
        if (data[i] != Channel(i, sequence, universe))
            return false;
    return true;
}

// The next Sequence after this one: 1 to 255, skipping 0.
inline uint8_t NextSequence(uint8_t sequence)
{
    return sequence == 255 ? 1 : uint8_t(sequence + 1);
}

// Frames sent between two that were seen with these Sequences (both 1 to
// 255); 0 for consecutive frames.
inline unsigned Missed(uint8_t earlier, uint8_t later)
{
    const unsigned steps = (unsigned(later) + 255 - unsigned(earlier)) % 255;
    return steps == 0 ? 0 : steps - 1;
}

} // namespace DmxPattern
