// Fields of an executable file held whole in a string, read the way both of
// the machine-code reader's formats (ELF, PE) store them: little-endian
// integers at an offset, and NUL-terminated names.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// The T at offset off; false if the file is too short for it.
template <class T>
bool get(const std::string &f, std::uint64_t off, T *v)
{
    if (off + sizeof(T) > f.size())
        return false;
    std::memcpy(v, f.data() + off, sizeof(T));
    return true;
}

// The name at offset off: up to its NUL, the file's end or max characters.
inline std::string cstr(const std::string &f, std::uint64_t off, std::size_t max = std::string::npos)
{
    if (off >= f.size())
        return "";
    std::size_t n = 0;
    while (off + n < f.size() && f[off + n] != '\0' && n < max)
        n++;
    return f.substr(off, n);
}
