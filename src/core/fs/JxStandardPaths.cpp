/*
 * Turns a location id into folder paths by mapping it to a numeric code and asking the location
 * provider for that code's folder. A lookup builds an ordered list without duplicates, primary
 * folder first, and the writable location is that list's front. A process-wide atomic flag
 * switches lookups to named subfolders of one test root under the temporary folder.
 */
#include "core/fs/JxStandardPaths.h"

#include "core/fs/JxDir.h"
#include "core/platform/JxDirPlatform.h"
#include "core/platform/JxStandardLocationProvider.h"

#include <atomic>

namespace jx {

namespace {

std::atomic<bool>& testModeFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

JxString resolve(int code)
{
    return JxStandardLocationProvider::instance().folderPath(code);
}

} // namespace

JxString JxStandardPaths::displayName(int id)
{
    static const char* const names[] = {"Desktop", "Documents", "Pictures", "Music", "Videos", "Downloads",
                                        "Applications", "Fonts", "Home", "Temporary", "Data", "Config",
                                        "Application Data", "Application Config", "Application Local Data",
                                        "Cache", "Runtime"};
    // The names are indexed by id, so this bound must move with the table: 16 is its last entry.
    if (id < 0 || id > 16)
        return "Unknown";
    return names[id];
}

int JxStandardPaths::providerFolderCode_(int id)
{
    switch (id) {
    case Desktop: return 0;
    case Documents: return 1;
    case Pictures: return 4;
    case Music: return 3;
    case Videos: return 5;
    case Downloads: return 2;
    case Applications: return 24;
    case Fonts: return 30;
    case Temporary: return 7;
    case Data:
    case ApplicationData: return 8;
    case Config:
    case ApplicationConfig: return 12;
    case ApplicationLocalData: return 9;
    case Cache: return 11;
    case Runtime: return 31;
    // Home and unknown ids both end here; standardLocations falls back to the same code 6.
    default: return 6;
    }
}

JxString JxStandardPaths::toNativePath_(const JxString& path)
{
    return JxStandardLocationProvider::instance().convertPath(path, 0);
}

// Asks the provider directly, so test mode does not change the result, unlike locationPath.
JxString JxStandardPaths::primaryLocation_(int id)
{
    return resolve(providerFolderCode_(id));
}

std::vector<JxString> JxStandardPaths::additionalLocations_(int id)
{
    std::vector<JxString> out;
    auto add = [&out](int code) {
        const JxString folder = resolve(code);
        if (!folder.empty())
            detail::appendUniqueString(out, toNativePath_(folder));
    };
    switch (id) {
    // Repeating the primary's code is harmless: for Applications, 24 comes first again and the
    // caller's duplicate check drops it.
    case Applications: add(24); add(25); add(26); add(27); break;
    case Fonts: add(32); break;
    case Data: add(8); add(9); add(10); break;
    case ApplicationData: add(10); add(9); break;
    case ApplicationConfig: add(12); add(9); break;
    case ApplicationLocalData: add(9); break;
    case Cache: add(11); add(9); break;
    default: break;
    }
    return out;
}

JxString JxStandardPaths::locationPath(int id)
{
    if (testMode_())
        return JxDir::joinPath(testRoot_(), displayName(id));
    return resolve(providerFolderCode_(id));
}

std::vector<JxString> JxStandardPaths::standardLocations(int id)
{
    std::vector<JxString> list;
    const JxString primary = locationPath(id);
    if (!primary.empty())
        detail::appendUniqueString(list, toNativePath_(primary));
    // Stops before the provider's other folders and the home fallback, so a test sees only its own
    // folder.
    if (testMode_())
        return list;
    for (const JxString& folder : additionalLocations_(id))
        detail::appendUniqueString(list, folder);
    if (list.empty()) {
        const JxString home = resolve(6);
        if (!home.empty())
            detail::appendUniqueString(list, toNativePath_(home));
    }
    return list;
}

// When the primary is empty, the next folder moves to the front: ApplicationConfig without code 12
// yields code 9's folder, and home only if that is empty too.
JxString JxStandardPaths::writableLocation(int id)
{
    const std::vector<JxString> list = standardLocations(id);
    return list.empty() ? JxString() : list.front();
}

void JxStandardPaths::setTestMode(bool on)
{
    testModeFlag().store(on);
}

bool JxStandardPaths::testMode_()
{
    return testModeFlag().load();
}

JxString JxStandardPaths::testRoot_()
{
    // Runs once, at the first use in test mode; a temporary folder that changes later is not
    // picked up.
    static const JxString root = [] {
        JxString tmp = resolve(7);
        const JxString path = JxDir::joinPath(tmp, "JxStandardPathsTest");
        // A folder that cannot be made shows as a failed write of the first test file.
        (void)JxDirPlatform::instance().mkpath(path);
        return path;
    }();
    return root;
}

} // namespace jx

namespace jx::detail {

void appendUniqueString(std::vector<JxString>& list, const JxString& text)
{
    if (text.empty())
        return;
    // The comparison is exact, so callers convert paths to native form first; the earliest entry
    // keeps its place.
    for (const JxString& existing : list)
        if (existing == text)
            return;
    list.push_back(text);
}

} // namespace jx::detail
