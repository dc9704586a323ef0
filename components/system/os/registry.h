#pragma once
// Read-only access to the machine's registry values. Os::Registry keeps no
// state; a failed read returns false (an empty string for text), and only an
// over-long sub-key or a key that was found but could not be opened again
// throws.

#include "kivlib/exception.h"

#include <cstdint>
#include <string>
#include <vector>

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

// The platform's registry calls, shaped like the system's: results are the
// system's error numbers.
namespace RegistryDetail {

constexpr int32_t kSuccess = 0;
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kInvalidHandle = 6;
constexpr int32_t kInvalidParameter = 87;
constexpr int32_t kMoreData = 234;
constexpr int32_t kKeyDeleted = 1018;

// Value types as the registry records them.
constexpr uint32_t kTypeString = 1;
constexpr uint32_t kTypeBinary = 3;
constexpr uint32_t kTypeDword = 4;

// Opens a key for reading; on success *key is the open key.
int32_t OpenKey(RootKey root, const char16_t* subKey, KeyHandle* key);
// *size is the room in data in bytes. On success it becomes the size of the
// value's data; when data is null only the size is asked for. When the room
// is too small: kMoreData with the size needed in *size. type may be null.
int32_t QueryValue(KeyHandle key, const char16_t* valueName, uint32_t* type, uint8_t* data, uint32_t* size);
void CloseKey(KeyHandle key);

} // namespace RegistryDetail

// The Linux stand-in's store behind RegistryDetail: keys under the local
// machine's root, found regardless of case, each holding named values. Paths
// are split at '\'; adding a key adds its parents. At first use it holds
// only "ProcessorNameString" under
// "HARDWARE\DESCRIPTION\System\CentralProcessor\0", from /proc/cpuinfo.
// Tests fill it through these calls; they are safe to call from any thread.
namespace RegistryStore {

// Empties the store.
void Clear();
// Back to the contents of first use.
void Reset();
void AddKey(const std::u16string& subKey);
// A string value is stored with its terminating NUL, as the registry does.
void SetString(const std::u16string& subKey, const std::u16string& name, const std::u16string& value);
void SetDword(const std::u16string& subKey, const std::u16string& name, uint32_t value);
// Data stored as given, without a terminating NUL.
void SetBinary(const std::u16string& subKey, const std::u16string& name, const std::vector<uint8_t>& data);
// The key (added when missing) may be opened `opens` more times; every open
// after that is refused with kAccessDenied until the key is set again with
// AddKey or the store is cleared. With 1, a read finds the key and then
// cannot open it.
void LimitOpens(const std::u16string& subKey, uint32_t opens);

} // namespace RegistryStore

} // namespace Os
