#include "xtti/scalar_ops.h"

#include "kivlib/stream.h"
#include "kivlib/text.h"
#include "xtti/binary_archive.h"
#include "xtti/generic.h"
#include "xtti/text_archive.h"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace xtti {

namespace {

template <typename T>
T Read(const void* object)
{
    T value;
    std::memcpy(&value, object, sizeof value);
    return value;
}

template <typename T>
void Write(void* object, T value)
{
    std::memcpy(object, &value, sizeof value);
}

// n bytes, most significant first; what the stream does not deliver stays 0.
template <typename U>
U ReadBigEndian(kiv::istream& stream)
{
    uint8_t bytes[sizeof(U)] = {};
    stream.read(bytes, sizeof bytes);
    U value = 0;
    for (uint8_t b : bytes)
        value = static_cast<U>(value << 8 | b);
    return value;
}

// The bit pattern of an IEEE value as the unsigned number of its width.
template <typename T>
using bits_of = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;

// ---- Binary payloads -----------------------------------------------------------

void SaveByte(kiv::ostream& stream, const void* object) { stream.write(object, 1); }

template <typename T>
void SavePayload(kiv::ostream& stream, const void* object)
{
    if constexpr (sizeof(T) == 1) {
        SaveByte(stream, object);
    } else if constexpr (std::is_floating_point<T>::value) {
        const auto bits = Read<bits_of<T>>(object);
        if constexpr (sizeof(T) == 8)
            stream << static_cast<uint32_t>(bits >> 32);
        stream << static_cast<uint32_t>(bits);
    } else if constexpr (sizeof(T) == 2) {
        stream << Read<uint16_t>(object);
    } else {
        stream << Read<uint32_t>(object);
    }
}

template <typename T>
void LoadPayload(kiv::istream& stream, void* object)
{
    if constexpr (std::is_same<T, bool>::value) {
        // Any non-zero byte is true; the object only ever holds 0 or 1.
        Write<uint8_t>(object, ReadBigEndian<uint8_t>(stream) != 0 ? 1 : 0);
    } else if constexpr (std::is_floating_point<T>::value) {
        Write(object, ReadBigEndian<bits_of<T>>(stream));
    } else {
        using U = std::make_unsigned_t<T>;
        Write(object, ReadBigEndian<U>(stream));
    }
}

// ---- Text forms ----------------------------------------------------------------

// printf's "%f" in the C locale, cut to 63 units as the 64-unit buffer the
// form is made in allows.
void AppendFixed(kiv::text<char16_t>& text, double value)
{
    constexpr size_t kKept = 63;
    // The longest form: a sign, 309 integer digits, the point and 6 digits.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, 6);
    char* end = r.ec == std::errc() ? r.ptr : buffer;
    if (static_cast<size_t>(end - buffer) > kKept)
        end = buffer + kKept;
    *end = 0;
    text << buffer;
}

// A character as one unit: the byte widened with its sign for the signed
// forms, as 0 to 255 for unsigned char; NUL gives nothing.
void AppendUnit(kiv::text<char16_t>& text, char16_t unit)
{
    if (unit != 0)
        text.append_fill(unit, 1);
}

template <typename T>
void AppendContent(kiv::text<char16_t>& text, T value)
{
    if constexpr (std::is_same<T, bool>::value)
        text << (value ? u"true" : u"false");
    else if constexpr (std::is_same<T, unsigned char>::value)
        AppendUnit(text, value);
    else if constexpr (sizeof(T) == 1)
        AppendUnit(text, static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(value))));
    else if constexpr (std::is_floating_point<T>::value)
        AppendFixed(text, static_cast<double>(value));
    else if constexpr (std::is_signed<T>::value)
        text << static_cast<int>(value);
    else
        text << static_cast<unsigned int>(value);
}

template <typename T>
T ObjectValue(const void* object)
{
    if constexpr (std::is_same<T, bool>::value)
        return Read<uint8_t>(object) != 0;
    else
        return Read<T>(object);
}

template <typename T>
int32_t Sign(T d)
{
    if (d < 0)
        return -1;
    return d > 0 ? 1 : 0;
}

} // namespace

void save_value_text(kiv::file_ostream& stream, const void* object, const type_reg& type, ToTextFn toText)
{
    stream.write_start_tag(type.m_name, type.m_code);
    stream.close_start_tag();
    toText(stream.m_content, object, type);
    stream.write_content(stream.m_content);
    stream.write_end_tag(type.m_name);
}

void load_value_text(kiv::file_istream& stream, void* object, const type_reg& type, FromTextFn fromText)
{
    stream.read_start_tag(type.m_name, type.m_code);
    stream.read_content();
    fromText(stream.m_content, object, type);
    stream.read_end_tag(type.m_name);
}

void load_int32(kiv::istream& stream, void* object, const type_reg&)
{
    Write(object, ReadBigEndian<uint32_t>(stream));
}

void save_ulong32(kiv::ostream& stream, const void* object, const type_reg&)
{
    stream << static_cast<unsigned long>(Read<uint32_t>(object));
}

template <typename T>
void number_ops<T>::SaveBinary(kiv::ostream& stream, const void* object, const type_reg&)
{
    SavePayload<T>(stream, object);
}

template <typename T>
void number_ops<T>::LoadBinary(kiv::istream& stream, void* object, const type_reg&)
{
    LoadPayload<T>(stream, object);
}

// The content form is the display form: the writer's content buffer is empty
// when it is appended, so "bool" adds no blank there.
template <typename T>
void number_ops<T>::SaveText(kiv::file_ostream& stream, const void* object, const type_reg& type)
{
    save_value_text(stream, object, type, ToText);
}

template <typename T>
void number_ops<T>::LoadText(kiv::file_istream& stream, void* object, const type_reg& type)
{
    load_value_text(stream, object, type, FromText);
}

template <typename T>
int32_t number_ops<T>::Compare(const void* left, const void* right, const type_reg& type)
{
    if constexpr (std::is_same<T, bool>::value)
        return int32_t(Read<uint8_t>(left)) - int32_t(Read<uint8_t>(right));
    else if constexpr (std::is_floating_point<T>::value)
        // A difference that is not a number orders neither side first.
        return Sign(static_cast<T>(Read<T>(left) - Read<T>(right)));
    else if constexpr (std::is_same<T, uint32_t>::value)
        return CompareUnsigned(left, right, type);
    else if constexpr (sizeof(T) == 4)
        return CompareInt(left, right, type);
    else if constexpr (std::is_same<T, char>::value)
        // Signed 8-bit whatever the platform's char.
        return int32_t(static_cast<signed char>(Read<char>(left))) - static_cast<signed char>(Read<char>(right));
    else
        return int32_t(Read<T>(left)) - int32_t(Read<T>(right));
}

template <typename T>
void number_ops<T>::ToText(kiv::text<char16_t>& text, const void* object, const type_reg&)
{
    if constexpr (std::is_same<T, bool>::value)
        text.ensure_trailing_space();
    AppendContent(text, ObjectValue<T>(object));
}

template <typename T>
void number_ops<T>::FromText(kiv::text<char16_t>& text, void* object, const type_reg&)
{
    T value;
    text >> value;
    if constexpr (std::is_same<T, bool>::value)
        Write<uint8_t>(object, value ? 1 : 0);
    else
        Write(object, value);
}

template struct number_ops<bool>;
template struct number_ops<char>;
template struct number_ops<signed char>;
template struct number_ops<unsigned char>;
template struct number_ops<int16_t>;
template struct number_ops<uint16_t>;
template struct number_ops<int32_t>;
template struct number_ops<uint32_t>;
template struct number_ops<float>;
template struct number_ops<double>;

} // namespace xtti
