#pragma once
// The MIDI system-exclusive messages that carry the host's programmer
// commands to the console. Every message starts F0 7F 00 02 00 00, then the
// command byte and its 7-bit data, then a checksum over everything from byte 4
// to the last data byte, then F7. Three shapes:
//   short      9 bytes: command
//   fixture   13 bytes: command, 00 00, fixture (14 bits, low part first)
//   parameter 18 bytes: 0x30, 00 00, fixture, parameter, 00 00, value A, value B

#include <cstdint>

constexpr uint32_t kSysexShortLength = 9;
constexpr uint32_t kSysexFixtureLength = 13;
constexpr uint32_t kSysexParameterLength = 18;

// Command bytes. Select none and knock-out share 0x21 and differ in shape.
constexpr uint8_t kSysexClearProgrammer = 0x20; // short
constexpr uint8_t kSysexSelectNone = 0x21;      // short
constexpr uint8_t kSysexKnockoutFixture = 0x21; // fixture
constexpr uint8_t kSysexDeselectFixture = 0x23; // fixture
constexpr uint8_t kSysexSelectFixture = 0x24;   // fixture
constexpr uint8_t kSysexSetParameter = 0x30;    // parameter

// Parameters of the parameter shape.
constexpr uint8_t kSysexPan = 0;
constexpr uint8_t kSysexTilt = 1;
constexpr uint8_t kSysexIntensity = 2;

// (NOT the sum of the first count bytes) AND 0x7F; count taken as 8-bit.
uint8_t SysexChecksum(const uint8_t* bytes, int count);

// The low 14 bits of value as two 7-bit bytes, low part first.
void SysexPut14(uint8_t* destination, int value);

void SysexBuildShort(uint8_t (&message)[kSysexShortLength], uint8_t command);
// The fixture keeps its low 14 bits.
void SysexBuildFixture(uint8_t (&message)[kSysexFixtureLength], uint8_t command, int fixture);
// Value bytes by parameter: the intensity is an 8-bit level sent as bit 7 of
// its low byte, then the low 7 bits; pan and tilt are 14-bit values sent
// through SysexPut14. Building again into the same buffer (the tilt after the
// pan) rewrites the parameter, the value bytes and the checksum.
void SysexBuildParameter(uint8_t (&message)[kSysexParameterLength], int fixture, uint8_t parameter, int value);
