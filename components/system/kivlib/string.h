#pragma once
// The base library's string: the standard string with null-tolerant appends
// and conversions between the narrow (char) and the wide (char16_t, UTF-16
// unit) form. Widening extends each byte's sign (0x80..0xFF become
// 0xFF80..0xFFFF); narrowing keeps the low byte of each unit.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace kiv {

template <typename T>
class string : public std::basic_string<T> {
    static_assert(std::is_same<T, char>::value || std::is_same<T, char16_t>::value,
                  "kiv::string is narrow (char) or wide (char16_t)");

public:
    using base = std::basic_string<T>;
    using size_type = typename base::size_type;
    // The character type of the other width.
    using other_type = std::conditional_t<std::is_same<T, char>::value, char16_t, char>;

    using base::base;
    using base::append;
    using base::assign;
    using base::operator=;

    string() = default;
    string(const base& s) : base(s) {}
    string(base&& s) noexcept : base(std::move(s)) {}
    // Converted from the other width; null gives an empty string.
    string(const other_type* s) { append(s); }
    string(const std::basic_string<other_type>& s) { append(s.data(), s.size()); }

    // Appends n characters; null or n = 0 appends nothing.
    string& append(const T* s, size_type n)
    {
        return append_each(s, n, [](T c) { return c; });
    }

    // Appends n characters of the other width, each converted.
    string& append(const other_type* s, size_type n)
    {
        return append_each(s, n, &converted);
    }

    // Null appends nothing.
    string& append(const T* s) { return s == nullptr ? *this : append(s, std::char_traits<T>::length(s)); }
    string& append(const other_type* s)
    {
        return s == nullptr ? *this : append(s, std::char_traits<other_type>::length(s));
    }

    // Empties the string, then appends s; null leaves it empty.
    string& assign(const T* s)
    {
        this->clear();
        return append(s);
    }

private:
    static T converted(other_type c)
    {
        if constexpr (std::is_same<T, char16_t>::value)
            return static_cast<char16_t>(static_cast<signed char>(c));
        else
            return static_cast<char>(static_cast<unsigned char>(c & 0xFF));
    }

    template <typename U, typename Convert>
    string& append_each(const U* s, size_type n, Convert convert)
    {
        if (s == nullptr || n == 0)
            return *this;
        // The standard string's own limit message is not ours.
        if (n > this->max_size() - this->size())
            throw std::length_error("string too long");
        this->reserve(this->size() + n);
        for (size_type i = 0; i < n; ++i)
            this->push_back(convert(s[i]));
        return *this;
    }
};

using wstring = string<char16_t>;

} // namespace kiv
