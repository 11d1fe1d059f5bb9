/*
 * Builds the text of a failed call from its name, subject and errno, and wraps it in a Status that
 * also keeps the number.
 */
#include "core/os/SystemError.h"
#include "core/os/Status.h"

#include <string.h>

namespace jx::os::detail {

std::string callError(std::string_view call, int err, std::string_view subject)
{
    // strerrorname_np/strerrordesc_np give the English texts whatever the locale.
    const char* name = ::strerrorname_np(err);
    const char* desc = ::strerrordesc_np(err);
    std::string text(call);
    if (!subject.empty()) {
        text += '(';
        text += subject;
        text += ')';
    }
    text += " failed: ";
    // The name is null for a number the C library does not know; the text then falls back to the
    // number, as in "open(x) failed: errno 9999".
    if (name != nullptr) {
        text += name;
        if (desc != nullptr) {
            text += " (";
            text += desc;
            text += ')';
        }
    } else {
        text += "errno " + std::to_string(err);
    }
    return text;
}

} // namespace jx::os::detail

namespace jx::os {

Status Status::fromErrno(std::string_view call, int err, std::string_view subject)
{
    return Status(err, detail::callError(call, err, subject));
}

} // namespace jx::os
