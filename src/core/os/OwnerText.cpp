/*
 * Turns a file's mode and owner into text for messages such as the refusal of an object folder.
 */
#include "core/os/OwnerText.h"

#include <pwd.h>
#include <sys/stat.h>

namespace jx::os::detail {

std::string octalMode(mode_t mode)
{
    std::string text = "0000";
    // Fills from the last digit, three bits a step: 0750 yields 0, 5, 7, 0.
    for (int i = 3; i >= 0; --i, mode >>= 3)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
    return text;
}

std::string userText(uid_t uid)
{
    std::string text = "uid " + std::to_string(uid);
    passwd entry {};
    passwd* found = nullptr;
    char buffer[1024];
    // An unknown uid, or an entry too long for buffer, leaves just the number.
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        text += std::string(" (") + found->pw_name + ")";
    return text;
}

const char* kindText(mode_t mode)
{
    return S_ISDIR(mode) ? "a directory" : S_ISLNK(mode) ? "a symbolic link" : S_ISREG(mode) ? "a file" : "a special file";
}

} // namespace jx::os::detail
