/*
 * Joins names, sizes and reasons into the error texts for failed section, companion object and
 * subscription set-up, keeping no state and leaving the throw to the caller.
 */
#include "core/ipc/SectionTexts.h"

namespace jx::ipc::detail {

std::string sectionOpenFailure(const std::string& name, const std::string& why)
{
    return "cannot create or open shared section " + name + ": " + why;
}

std::string sectionMapFailure(const std::string& name, const std::string& why)
{
    return "cannot map shared section " + name + ": " + why;
}

std::string sectionTooSmall(const std::string& name, std::size_t have, std::size_t need)
{
    return "cannot map shared section " + name + ": it holds " + std::to_string(have) + " bytes, made for a smaller layout than the " +
        std::to_string(need) + " bytes needed";
}

std::string initMutexFailure(const std::string& name, const std::string& why)
{
    // Appends the suffix itself, so pass the bare section name: "x" reads as mutex "x_init".
    return objectOpenFailure("mutex", name + "_init", why);
}

// The name is used as it stands, so callers add "_mtx" or "_sem" first; kind must not be null.
std::string objectOpenFailure(const char* kind, const std::string& name, const std::string& why)
{
    return std::string("cannot create or open ") + kind + " " + name + ": " + why;
}

} // namespace jx::ipc::detail

namespace jx::ipc::detail {

std::string subscribersFull(const std::string& domain, const std::string& channel, std::uint32_t capacity)
{
    // The quotes keep an empty domain visible in the message.
    return "cannot subscribe to " + channel + ": the subscribers table of domain \"" + domain + "\" is full (" +
        std::to_string(capacity) + " subscriptions)";
}

} // namespace jx::ipc::detail
