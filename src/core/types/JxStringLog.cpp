// The one place where JxString reports a failed conversion.
#include "core/types/JxString.h"

#include <cstdio>

namespace jx {

void JxString::logFailure_(const char* function, const char* message, const std::string& text)
{
    (void)function;
    // FIXME: route through the logger ("jx.core.types.jxstring", error level) once it exists.
    std::string line = "[ERROR] [jx.core.types.jxstring] ";
    line += message;
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace jx
