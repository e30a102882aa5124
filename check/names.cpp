#include "names.h"

#include <cstring>

bool names_function(const std::set<std::string> &names, const std::string &function)
{
    for (const std::string &n : names) {
        std::string m = n;
        // a C++ function as objdump -C prints it: MinGW-w64's stdio.h
        // defines sprintf inline, "sprintf(char*, char const*, ...)"
        std::size_t paren = m.find('(');
        if (paren != std::string::npos && paren > 0 && m.back() == ')')
            m = m.substr(0, paren);
        if (m.compare(0, 4, "_IO_") == 0)
            m = m.substr(4);
        while (!m.empty() && m[0] == '_')
            m = m.substr(1);
        for (const char *suffix : {"_chk", "_ifunc"}) {
            std::size_t l = std::strlen(suffix);
            if (m.size() > l && m.compare(m.size() - l, l, suffix) == 0)
                m = m.substr(0, m.size() - l);
        }
        if (m == function)
            return true;
    }
    return false;
}

std::string describe(const std::set<std::string> &names)
{
    if (names.empty())
        return "an unknown target";
    std::string r;
    for (const std::string &n : names)  // mangled names only if there is nothing else
        if (n.compare(0, 2, "_Z") != 0 || names.size() == 1)
            r += (r.empty() ? "" : ", ") + n;
    return r.empty() ? *names.begin() : r;
}
