// Case as DOS folds it in names and commands: the ASCII letters only. Every
// other byte, the CP437 letters above 7Fh included, stays as it is, and no
// locale is consulted.
#pragma once

#include <string>

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_upper(std::string text)
{
    for (char& c : text)
        c = ascii_upper(c);
    return text;
}

inline std::string ascii_lower(std::string text)
{
    for (char& c : text)
        c = ascii_lower(c);
    return text;
}

// In place, for the fixed buffers of a NUL-terminated text.
inline void ascii_upper_in_place(char* text)
{
    for (; *text; ++text)
        *text = ascii_upper(*text);
}

// Equal but for the case of ASCII letters.
inline bool ascii_same_ignoring_case(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}
