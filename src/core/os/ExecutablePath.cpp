#include "core/os/ExecutablePath.h"

#include <unistd.h>

#include <vector>

namespace jx::os {

std::string executablePath()
{
    // readlink does not say the name was cut, so grow until it fits with room to spare.
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        if (buffer.size() >= 65536)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string executableFolder()
{
    std::string path = executablePath();
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace jx::os
