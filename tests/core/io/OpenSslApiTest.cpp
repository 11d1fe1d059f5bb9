/*
 * Checks how OpenSslLoader picks a library, fills the OpenSslApi table and reports a failure. The
 * table-driven cases set JX_SSL_PATH for the length of a test and load stub libraries, some of
 * which lack a symbol. Two more cases change the variable between two loads of one loader, to pin
 * down what it remembers. The last one loads the system's library through the process-wide loader.
 */
#include "core/io/OpenSslApi.h"

#include "SslTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace jx {
namespace {

using test::ScopedEnv;
using test::sslStubFolder;

constexpr const char* unableToLoad = "Unable to load OpenSSL (searched PATH and fallbacks)";

struct LoadCase {
    const char* name;
    std::vector<std::string> libraries;
    std::optional<std::string> sslPath; // "@" stands for the stub folder
    const char* error;                  // null: loads
    // Empty when no file could be opened. A library that was opened but then rejected for missing
    // symbols is still named here.
    std::string openedFile;             // "@" stands for the stub folder
};

// Replaces the first "@" only, which is enough for a path: "@/" becomes the stub folder with a
// slash. Text without "@" comes back unchanged.
std::string expand(const std::string& text)
{
    std::string out = text;
    if (auto at = out.find('@'); at != std::string::npos)
        out.replace(at, 1, sslStubFolder());
    return out;
}

class OpenSslLoaderTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(OpenSslLoaderTest, LoadsOrSaysWhy)
{
    const LoadCase& c = GetParam();
    // Has to be in place before the first load and lasts to the end of the test, so the repeated
    // load sees the same value.
    ScopedEnv path("JX_SSL_PATH", c.sslPath ? std::optional<std::string>(expand(*c.sslPath)) : std::nullopt);
    OpenSslLoader loader(c.libraries);
    JxString error;
    const OpenSslApi* api = loader.load(error);
    if (c.error) {
        EXPECT_EQ(api, nullptr);
        EXPECT_EQ(error, c.error);
        // A failed load is repeated whole, with the same outcome.
        JxString again;
        EXPECT_EQ(loader.load(again), nullptr);
        EXPECT_EQ(again, c.error);
    } else {
        ASSERT_NE(api, nullptr) << error;
        EXPECT_NE(api->SSL_shutdown, nullptr);
        // The same pointer must come back, so callers may keep the table.
        EXPECT_EQ(loader.load(error), api); // loaded once, then kept
    }
    EXPECT_EQ(loader.libraryFileName(), expand(c.openedFile));
}

// In NamesOutrankPrefixes, libssl.so.3 is found without the "@/" prefix before the stub's name is
// tried at all, so the stub loses although its folder is given. A library without the host check
// passes here; it is refused later, when a client is set up with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenSslLoaderTest,
    ::testing::Values(
        LoadCase{"StubThroughPathWithSlash", {"libjxsslstub-full.so"}, "@/", nullptr, "@/libjxsslstub-full.so"},
        // The folder is glued to the name as it is: ".../sslstubslibjxsslstub-full.so".
        LoadCase{"PathWithoutSlashFindsNothing", {"libjxsslstub-full.so"}, "@", unableToLoad, ""},
        LoadCase{"NoPathFindsNoStub", {"libjxsslstub-full.so"}, std::nullopt, unableToLoad, ""},
        LoadCase{"NothingLoads", {"libjxsslstub-absent.so", "libjxssl-absent.so.3"}, "@/", unableToLoad, ""},
        LoadCase{"MissingShutdown", {"libjxsslstub-noshutdown.so"}, "@/", "Missing required OpenSSL symbols",
                 "@/libjxsslstub-noshutdown.so"},
        LoadCase{"MissingHostCheckStillLoads", {"libjxsslstub-nohost.so"}, "@/", nullptr, "@/libjxsslstub-nohost.so"},
        // Every prefix is tried for a name before the next name.
        LoadCase{"NamesOutrankPrefixes", {"libssl.so.3", "libjxsslstub-full.so"}, "@/", nullptr, "libssl.so.3"},
        LoadCase{"FirstNameThroughPathWins", {"libjxsslstub-full.so", "libssl.so.3"}, "@/", nullptr,
                 "@/libjxsslstub-full.so"},
        LoadCase{"SystemLibrary", {"libssl.so.3", "libssl.so.1.1", "libssl.so"}, std::nullopt, nullptr,
                 "libssl.so.3"}),
    [](const auto& info) { return std::string(info.param.name); });

// The loader keeps the first value it reads, even one that led nowhere. The second load therefore
// fails although the variable now names the right folder.
TEST(OpenSslLoader, KeepsTheFirstJxSslPathItFinds)
{
    OpenSslLoader loader({"libjxsslstub-full.so"});
    JxString error;
    {
        ScopedEnv path("JX_SSL_PATH", std::string("/nonexistent-jx-folder/"));
        EXPECT_EQ(loader.load(error), nullptr);
    }
    ScopedEnv path("JX_SSL_PATH", sslStubFolder() + "/");
    EXPECT_EQ(loader.load(error), nullptr);
    EXPECT_EQ(error, unableToLoad);
}

// Only a value that was set is kept: after a load without the variable, the same loader reads it
// again and succeeds.
TEST(OpenSslLoader, UnsetPathIsReadAgainOnTheNextLoad)
{
    OpenSslLoader loader({"libjxsslstub-full.so"});
    JxString error;
    {
        ScopedEnv path("JX_SSL_PATH", std::nullopt);
        EXPECT_EQ(loader.load(error), nullptr);
    }
    ScopedEnv path("JX_SSL_PATH", sslStubFolder() + "/");
    EXPECT_NE(loader.load(error), nullptr) << error;
}

TEST(OpenSslLoader, ProcessLoaderResolvesTheWholeTableFromTheSystemLibrary)
{
    JxString error;
    const OpenSslApi* api = OpenSslLoader::process().load(error);
    ASSERT_NE(api, nullptr) << error;
    // libcrypto's entries come through libssl's handle.
    EXPECT_NE(api->ERR_get_error, nullptr);
    EXPECT_NE(api->X509_verify_cert_error_string, nullptr);
    EXPECT_NE(api->TLS_server_method, nullptr);
    EXPECT_NE(api->SSL_set_SSL_CTX, nullptr);
    // OpenSSL writes to sockets without MSG_NOSIGNAL.
    struct sigaction current = {};
    // A null new action changes nothing and only reads the current one. Loading is expected to
    // have set SIGPIPE to ignored; by default, a write to a connection closed by its peer would
    // end the process.
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

} // namespace
} // namespace jx
