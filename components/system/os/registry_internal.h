#pragma once
// The seam between Os::Registry and its platform code, and the store that
// the tests fill. Only registry.cpp, posix/registry_posix.cpp and tests
// include it.

#include "os/registry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Os {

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

// The Linux stand-in's store behind RegistryDetail: keys under the local
// machine's root, found regardless of case, each holding named values. Paths
// are split at '\'; adding a key adds its parents. At first use it holds
// only "ProcessorNameString" under
// "HARDWARE\DESCRIPTION\System\CentralProcessor\0", from /proc/cpuinfo.
// Tests fill it through these calls; they are safe to call from any thread.
namespace Store {

// Empties the store.
void ClearForTesting();
// Back to the contents of first use.
void ResetForTesting();
void AddKeyForTesting(const std::u16string& subKey);
// A string value is stored with its terminating NUL, as the registry does.
void SetStringForTesting(const std::u16string& subKey, const std::u16string& name, const std::u16string& value);
void SetDwordForTesting(const std::u16string& subKey, const std::u16string& name, uint32_t value);
// Data stored as given, without a terminating NUL.
void SetBinaryForTesting(const std::u16string& subKey, const std::u16string& name, const std::vector<uint8_t>& data);
// The key (added when missing) may be opened `opens` more times; every open
// after that is refused with kAccessDenied until the key is set again with
// AddKeyForTesting or the store is cleared. With 1, a read finds the key
// and then cannot open it.
void LimitOpensForTesting(const std::u16string& subKey, uint32_t opens);

} // namespace Store
} // namespace RegistryDetail

} // namespace Os
