#include "os/registry.h"

#include "os/registry_internal.h"

#include <algorithm>
#include <vector>

namespace Os {
namespace {

// The first buffer of a string query, in wide characters.
constexpr uint32_t kFirstStringUnits = 260;

// Closes an open key when it leaves scope.
class OpenedKey {
public:
    OpenedKey() = default;
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    ~OpenedKey()
    {
        if (m_key != nullptr)
            RegistryDetail::CloseKey(m_key);
    }

    // True when the key was opened and a handle came back.
    bool Open(RootKey root, const char16_t* subKey)
    {
        const int32_t result = RegistryDetail::OpenKey(root, subKey, &m_key);
        if (result != RegistryDetail::kSuccess) {
            m_key = nullptr;
            return false;
        }
        return m_key != nullptr;
    }

    KeyHandle Get() const { return m_key; }

private:
    KeyHandle m_key = nullptr;
};

size_t Length(const char16_t* s)
{
    return s == nullptr ? 0 : std::char_traits<char16_t>::length(s);
}

// The steps both reads share; the query runs on the key opened for it.
template <typename Value, typename Query>
bool ReadValue(RootKey root, const char16_t* subKey, const char16_t* valueName, Value& value, Query query)
{
    if (root == RootKey::Null || Length(subKey) == 0)
        return false;
    Registry::CheckPathSize(subKey);
    if (!Registry::KeyExists(root, subKey))
        return false;
    OpenedKey key;
    if (!key.Open(root, subKey))
        throw RegOpenKeyException();
    return query(key.Get(), valueName, value);
}

// The text of size bytes at units: up to the first NUL, never past the data.
std::u16string TextOf(const char16_t* units, uint32_t size)
{
    const char16_t* end = units + size / sizeof(char16_t);
    return std::u16string(units, std::find(units, end, u'\0'));
}

} // namespace

bool Registry::KeyExists(RootKey root, const char16_t* subKey)
{
    CheckPathSize(subKey);
    OpenedKey key;
    return key.Open(root, subKey);
}

bool Registry::ReadDword(RootKey root, const char16_t* subKey, const char16_t* valueName, uint32_t& value)
{
    return ReadValue(root, subKey, valueName, value, &Registry::QueryDword);
}

bool Registry::ReadString(RootKey root, const char16_t* subKey, const char16_t* valueName, std::u16string& value)
{
    value.clear();
    return ReadValue(root, subKey, valueName, value, &Registry::QueryString);
}

bool Registry::QueryDword(KeyHandle key, const char16_t* valueName, uint32_t& value)
{
    if (key == nullptr)
        return false;
    uint8_t data[4] = {};
    uint32_t size = sizeof(data);
    if (RegistryDetail::QueryValue(key, valueName, nullptr, data, &size) != RegistryDetail::kSuccess)
        return false;
    // The registry stores numbers little-endian, as this machine does.
    value = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    return true;
}

bool Registry::QueryString(KeyHandle key, const char16_t* valueName, std::u16string& value)
{
    value.clear();
    if (key == nullptr)
        return false;
    std::vector<char16_t> buffer(kFirstStringUnits, u'\0');
    uint32_t size = kFirstStringUnits * sizeof(char16_t);
    int32_t result = RegistryDetail::QueryValue(key, valueName, nullptr, reinterpret_cast<uint8_t*>(buffer.data()),
                                                &size);
    if (result == RegistryDetail::kMoreData) {
        // Room for the reported size, rounded up to whole characters.
        buffer.assign((size + 1) / sizeof(char16_t), u'\0');
        result = RegistryDetail::QueryValue(key, valueName, nullptr, reinterpret_cast<uint8_t*>(buffer.data()), &size);
    }
    if (result != RegistryDetail::kSuccess)
        return false;
    value = TextOf(buffer.data(), std::min<uint32_t>(size, uint32_t(buffer.size() * sizeof(char16_t))));
    return true;
}

void Registry::CheckPathSize(const char16_t* subKey)
{
    if (Length(subKey) > kMaxSubKeyLength)
        throw RegKeyPathSizeException();
}

} // namespace Os
