// JxStandardPaths.h: the user's standard folders by id (desktop, config, cache, ...).
//   JxString config = JxStandardPaths::writableLocation(JxStandardPaths::ApplicationConfig);
//   auto all = JxStandardPaths::standardLocations(JxStandardPaths::Cache);
// Any thread, as long as nothing changes the environment meanwhile. Nothing is cached
// and nothing is created; callers append their own folders and create them.
#pragma once
#include "core/types/JxString.h"

#include <string>
#include <vector>

namespace jx {

class JxStandardPaths {
public:
    enum StandardLocation : int {
        Desktop = 0, Documents = 1, Pictures = 2, Music = 3, Videos = 4, Downloads = 5,
        Applications = 6, Fonts = 7, Home = 8, Temporary = 9, Data = 10, Config = 11,
        ApplicationData = 12, ApplicationConfig = 13, ApplicationLocalData = 14, Cache = 15,
        Runtime = 16
    };

    // "Desktop" ... "Runtime"; "Unknown" for any other id.
    static JxString displayName(int id);
    // The first of standardLocations, or empty.
    static JxString writableLocation(int id);
    // Same as writableLocation.
    static JxString firstLocation(int id) { return writableLocation(id); }
    // Every folder of the id, the preferred first, each once; falls back to the home
    // folder; empty when even that is unknown.
    static std::vector<JxString> standardLocations(int id);
    // The folder of one id, not yet normalised (test mode: the test root joined with the
    // display name).
    static JxString locationPath(int id);

    // Test mode: every location answers under "<temporary folder>/JxStandardPathsTest".
    // Off at start.
    static void setTestMode(bool on);

private:
    friend struct JxStandardPathsTestAccess;

    static bool testMode_();
    // "<temporary folder>/JxStandardPathsTest", created on first use.
    static JxString testRoot_();

    // The location provider's folder code of an id.
    static int providerFolderCode_(int id);
    static JxString toNativePath_(const JxString& path);
    static JxString primaryLocation_(int id);
    static std::vector<JxString> additionalLocations_(int id);
};

} // namespace jx

namespace jx::detail {

// Appends text unless it is empty or already in the list (exact comparison).
void appendUniqueString(std::vector<JxString>& list, const JxString& text);

} // namespace jx::detail
