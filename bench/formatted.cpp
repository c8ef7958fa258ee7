/*
 * vsnprintf cuts text that does not fit the buffer and still ends it with a NUL.
 */
#include "formatted.h"

#include <cstdarg>
#include <cstdio>

namespace wrenfold::bench {

std::string formatted(const char* format, ...)
{
    char text[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace wrenfold::bench
