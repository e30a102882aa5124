#include "output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void out(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int written = std::vprintf(format, args);
    va_end(args);
    if (std::fflush(stdout) != 0 || written < 0 || std::ferror(stdout))
        std::_Exit(EXIT_WRITE_FAILED);  // exit() would only try to flush again
}
