#pragma once
// Read-only access to the machine's registry values. Os::Registry keeps no
// state; a failed read returns false (an empty string for text), and only an
// over-long sub-key or a key that was found but could not be opened again
// throws.

#include "kivlib/exception.h"

#include <cstdint>
#include <string>

namespace Os {

class RegistryException : public kiv::exception {
public:
    RegistryException() = default;
    RegistryException(const RegistryException&) = default;
};

class RegOpenKeyException : public RegistryException {
public:
    RegOpenKeyException() = default;
    RegOpenKeyException(const RegOpenKeyException&) = default;
};

class RegKeyPathSizeException : public RegistryException {
public:
    RegKeyPathSizeException() = default;
    RegKeyPathSizeException(const RegKeyPathSizeException&) = default;
};

// A root of the registry. Only the local machine's root holds keys; a
// default-made (Null) root is refused by every read.
enum class RootKey : uint32_t {
    Null = 0,
    LocalMachine = 2,
};

// An open key, made by the platform's store and closed through it.
struct RegistryKey;
using KeyHandle = RegistryKey*;

class Registry {
public:
    // The longest sub-key path a read accepts.
    static constexpr size_t kMaxSubKeyLength = 254;

    // True when the key can be opened for reading. Throws
    // RegKeyPathSizeException for an over-long sub-key.
    static bool KeyExists(RootKey root, const char16_t* subKey);

    // False for a null root, an empty sub-key, a missing key or value, or a
    // failed query. Throws RegKeyPathSizeException for an over-long sub-key
    // and RegOpenKeyException when the key exists but cannot be opened.
    // The out value is written only on success.
    static bool ReadDword(RootKey root, const char16_t* subKey, const char16_t* valueName, uint32_t& value);
    // As ReadDword; a failure leaves the string empty.
    static bool ReadString(RootKey root, const char16_t* subKey, const char16_t* valueName, std::u16string& value);

    // Queries on an open key; false for a null key. The value's registry
    // type is not checked.
    static bool QueryDword(KeyHandle key, const char16_t* valueName, uint32_t& value);
    // The text up to its first NUL, never past the data the query returned;
    // a value of any length is read whole. A failure gives the empty string.
    static bool QueryString(KeyHandle key, const char16_t* valueName, std::u16string& value);

    // Throws RegKeyPathSizeException for a sub-key of more than
    // kMaxSubKeyLength characters.
    static void CheckPathSize(const char16_t* subKey);
};

} // namespace Os
