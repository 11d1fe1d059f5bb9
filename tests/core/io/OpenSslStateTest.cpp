/*
 * Checks how OpenSslState sets up clients and servers and words its failures, mostly with stub
 * libraries that make one chosen step fail. A case takes a loader, builds a state with its own
 * trust paths, runs initClient or initServer through the test access class and compares lastError.
 * Stub loaders are shared for the whole run, while each state belongs to one test. Certificates
 * come from the folder of SslTestFiles, to which some cases add files.
 */
#include "core/io/OpenSslState.h"

#include "SslTestSupport.h"
#include "core/io/OpenSslStateTestAccess.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace jx {

namespace {

using test::ScopedEnv;
using test::SslTestFiles;
using test::sslStubFolder;

// One loader per stub variant, shared by the tests of a run: a loaded table stays loaded.
OpenSslLoader& stubLoader(const std::string& variant)
{
    // The loaders are held by pointer and never removed, so a returned reference stays valid while
    // the map grows.
    static std::map<std::string, std::unique_ptr<OpenSslLoader>> loaders;
    auto& slot = loaders[variant];
    if (!slot) {
        // Needed only while the library is being found. The loaded table is kept by the loader, so
        // the variable can go back to its old value when this block ends.
        ScopedEnv path("JX_SSL_PATH", sslStubFolder() + "/");
        slot = std::make_unique<OpenSslLoader>(std::vector<std::string>{"libjxsslstub-" + variant + ".so"});
        JxString error;
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void. After a failure the loader is still stored and returned, and a later call does not
        // load again here.
        EXPECT_NE(slot->load(error), nullptr) << variant << ": " << error;
    }
    return *slot;
}

// Trust sources that find nothing on this machine, so that a case sees only its own.
OpenSslTrustPaths noSystemTrust()
{
    // Covers the bundle files only. Whether OpenSSL's own default locations work depends on the
    // library: the "nodefaults" stub fails there and "full" succeeds.
    OpenSslTrustPaths paths;
    paths.systemBundleFiles = {SslTestFiles::get().missing};
    return paths;
}

struct ClientCase {
    const char* name;
    const char* variant;
    const char* peer;
    // Wider than the int that SSL_set_fd takes, so that a case can hold values outside its range.
    std::int64_t handle;
    const char* error; // null: set-up succeeds
};

class OpenSslStateClientTest : public ::testing::TestWithParam<ClientCase> {};

TEST_P(OpenSslStateClientTest, SetsUpOrSaysWhy)
{
    const ClientCase& c = GetParam();
    OpenSslState state(stubLoader(c.variant), noSystemTrust());
    // Passes a good certificate file, so that trust is not the step that fails.
    bool ok = jx::OpenSslStateTestAccess::initClient(state, c.peer, c.handle, SslTestFiles::get().caPem);
    if (c.error) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(state.lastError(), c.error);
    } else {
        EXPECT_TRUE(ok) << state.lastError();
        EXPECT_NE(state.ssl(), nullptr);
        EXPECT_NE(state.ctx(), nullptr);
    }
    // Runs after refused set-ups too: whatever a partial set-up left must be gone afterwards.
    state.reset();
    EXPECT_EQ(state.ssl(), nullptr);
    EXPECT_EQ(state.ctx(), nullptr);
}

// 2147483647 is the largest int and passes. 2147483648 is one more and must be refused, since it
// would turn negative when narrowed to int.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenSslStateClientTest,
    ::testing::Values(ClientCase{"Armed", "full", "localhost", 5, nullptr},
                      ClientCase{"EmptyPeer", "full", "", 5, "TLS peer hostname is required"},
                      ClientCase{"HostCheckMissing", "nohost", "localhost", 5, "SSL_set1_host missing"},
                      // The chain alone would then pass for any host.
                      ClientCase{"HostCheckRefused", "hostfails", "localhost", 5, "SSL_set1_host failed"},
                      ClientCase{"HandleTooLarge", "full", "localhost", 2147483648LL,
                                 "Socket handle out of range for SSL_set_fd"},
                      ClientCase{"HandleLargestAccepted", "full", "localhost", 2147483647LL, nullptr},
                      ClientCase{"HandleNegative", "full", "localhost", -1, "Socket handle out of range for SSL_set_fd"}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed call elsewhere on the thread leaves its error queued; each step must be
// judged on its own.
TEST(OpenSslState, StepsIgnoreErrorsLeftByOtherCalls)
{
    OpenSslState state(stubLoader("full"), noSystemTrust());
    ASSERT_TRUE(jx::OpenSslStateTestAccess::initClient(state, "localhost", 5, SslTestFiles::get().caPem)) << state.lastError();
    // RTLD_NOLOAD yields a handle only if the library is already loaded, which the loader has done
    // by now. So errors are pushed into the same copy that the state uses, not into a second one.
    // The handle counts as a reference and is given back at the end.
    void* stub = ::dlopen((sslStubFolder() + "/libjxsslstub-full.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(stub, nullptr);
    auto pushError = reinterpret_cast<void (*)(unsigned long)>(::dlsym(stub, "jx_stub_push_error"));
    ASSERT_NE(pushError, nullptr);
    char buffer[16];
    pushError(7);
    // The queued 7 must not turn this step into a failure: the stub's own answer, WantsRead, has
    // to come through.
    EXPECT_EQ(jx::OpenSslStateTestAccess::classify(state, state.handshake()), OpenSslState::WantsRead) << state.lastError();
    pushError(7);
    EXPECT_EQ(jx::OpenSslStateTestAccess::classify(state, state.read(buffer, sizeof buffer)), OpenSslState::WantsRead);
    // A failure's details take the first queued error and leave nothing behind.
    pushError(8);
    pushError(9);
    EXPECT_EQ(OpenSslStateTestAccess::sslErrorDetails(state), "openssl=8 (error:stub:8)");
    // An empty text shows that 9 was dropped together with 8 and is not reported as a later
    // failure.
    EXPECT_EQ(OpenSslStateTestAccess::sslErrorDetails(state), "");
    ::dlclose(stub);
}

TEST(OpenSslState, ClientSetUpReplacesTheLoaderText)
{
    ScopedEnv path("JX_SSL_PATH", std::nullopt);
    OpenSslLoader nothing({"libjxsslstub-absent.so"});
    OpenSslState state(nothing, noSystemTrust());
    EXPECT_FALSE(jx::OpenSslStateTestAccess::initClient(state, "localhost", 5, ""));
    EXPECT_EQ(state.lastError(), "OpenSSL libraries not found");
    // Called directly, the load keeps the loader's detailed text; only client set-up puts the
    // shorter one in its place.
    EXPECT_FALSE(state.loadOpenSslApi());
    EXPECT_EQ(state.lastError(), "Unable to load OpenSSL (searched PATH and fallbacks)");
}

TEST(OpenSslState, ServerSetUpNeedsAContext)
{
    OpenSslState state(stubLoader("full"), noSystemTrust());
    EXPECT_FALSE(jx::OpenSslStateTestAccess::initServer(state, JxSslServerContextRef(), 5));
    EXPECT_EQ(state.lastError(), "Null server SSL_CTX");
    // Here the reference is set but the context inside is null. It must be refused with the same
    // text as a null reference.
    JxSslServerContextRef empty = JxSslServerContext::adopt(nullptr, nullptr);
    EXPECT_FALSE(jx::OpenSslStateTestAccess::initServer(state, empty, 5));
    EXPECT_EQ(state.lastError(), "Null server SSL_CTX");
}

TEST(OpenSslState, ServerSetUpHoldsOneReferenceUntilReset)
{
    JxString error;
    const OpenSslApi* api = stubLoader("full").load(error);
    ASSERT_NE(api, nullptr);
    // The adopted object starts with a count of 1, which belongs to the local reference.
    JxSslServerContextRef context = JxSslServerContext::adopt(api, api->SSL_CTX_new(api->TLS_server_method()));
    ASSERT_EQ(context->referenceCount.load(), 1);
    OpenSslState state(stubLoader("full"), noSystemTrust());
    ASSERT_TRUE(jx::OpenSslStateTestAccess::initServer(state, context, 7)) << state.lastError();
    EXPECT_EQ(context->referenceCount.load(), 2);
    EXPECT_EQ(state.serverContext(), context.get());
    // The shared context is reported by serverContext() only; ctx() stays null on the server side.
    EXPECT_EQ(state.ctx(), nullptr);
    OpenSslState refused(stubLoader("full"), noSystemTrust());
    // The reference is taken although the handle is then refused, so the count goes from 2 to 3
    // even in a failed set-up.
    EXPECT_FALSE(jx::OpenSslStateTestAccess::initServer(refused, context, 2147483648LL));
    EXPECT_EQ(refused.lastError(), "Socket handle out of range for SSL_set_fd");
    EXPECT_EQ(context->referenceCount.load(), 3); // kept until reset
    // Each reset gives back one reference, 3 to 2 and then 2 to 1, which leaves only the local
    // one.
    refused.reset();
    state.reset();
    EXPECT_EQ(context->referenceCount.load(), 1);
}

// --- Trust sources -------------------------------------------------------------------

struct TrustCase {
    const char* name;
    const char* variant; // stub variant, or "" for the system library
    // Paths: "@" stands for the test's certificate folder.
    std::string caFile;
    // Without a value the variable is unset for the test, so settings of the surrounding shell
    // have no influence.
    std::optional<std::string> envFile;
    std::optional<std::string> envFolder;
    std::string systemBundle; // the one system bundle candidate (missing when empty)
    std::string executableFolder;
    const char* error; // null: trust is configured; "@" as above
};

// Turns the paths and expected messages of the table into those of this run: "@/garbage.pem"
// becomes the file's full path, also in the middle of an error text.
std::string expandAt(const std::string& text)
{
    std::string out = text;
    for (std::size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at))
        out.replace(at, 1, SslTestFiles::get().folder);
    return out;
}

// Keeps an absent value absent, so that an unset variable does not become an empty one.
std::optional<std::string> expandAt(const std::optional<std::string>& text)
{
    return text ? std::optional<std::string>(expandAt(*text)) : std::nullopt;
}

class OpenSslStateTrustTest : public ::testing::TestWithParam<TrustCase> {
protected:
    // Runs once, before the first case of the suite. The exe folder gets a bundle that is no
    // certificate, for the case where a file is found but rejected. In exe2 only the folder
    // ssl/certs is created, with nothing put in it.
    static void SetUpTestSuite()
    {
        const std::string& folder = SslTestFiles::get().folder;
        std::filesystem::create_directories(folder + "/exe");
        // Overwriting lets the set-up run again in a folder that already holds the copy.
        std::filesystem::copy_file(SslTestFiles::get().garbagePem, folder + "/exe/cacert.pem",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::create_directories(folder + "/exe2/ssl/certs");
    }
};

TEST_P(OpenSslStateTrustTest, ConfiguresOrNamesWhatWasTried)
{
    const TrustCase& c = GetParam();
    ScopedEnv file("JX_SSL_CA_FILE", expandAt(c.envFile));
    ScopedEnv folder("JX_SSL_CA_DIR", expandAt(c.envFolder));
    OpenSslTrustPaths paths;
    // Always exactly one candidate: an empty entry stands for a file that does not exist, so the
    // machine's real bundles stay out of the test.
    paths.systemBundleFiles = {expandAt(c.systemBundle.empty() ? std::string("@/missing.pem") : c.systemBundle)};
    paths.executableFolder = expandAt(c.executableFolder);
    OpenSslLoader& loader = *c.variant ? stubLoader(c.variant) : OpenSslLoader::process();
    OpenSslState state(loader, paths);
    bool ok = jx::OpenSslStateTestAccess::initClient(state, "localhost", 5, expandAt(c.caFile));
    if (c.error) {
        EXPECT_FALSE(ok);
        // The whole text is compared, so a source that was tried but not named, or named but not
        // tried, fails the case.
        EXPECT_EQ(state.lastError(), expandAt(std::string(c.error)));
    } else {
        EXPECT_TRUE(ok) << state.lastError();
    }
}

// The shortest form of the message. Files and folders that do not exist are left out of it, so it
// is also the expected text when JX_SSL_CA_FILE names a missing file.
constexpr const char* nothingTrusted =
    "No trusted CA certificates available (openssl-defaults failed; system-store unavailable)";

// The list in the message grows with each source that exists but fails. With "nodefaults" and the
// garbage file in the environment, the defaults fail, no system bundle is there, and the file is
// tried and named third. ExplicitGood uses the system library, so there a real parser reads the
// certificate.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenSslStateTrustTest,
    ::testing::Values(
        TrustCase{"ExplicitMissing", "full", "@/missing.pem", {}, {}, "", "",
                  "Failed to load CA file: @/missing.pem (file not found)"},
        TrustCase{"ExplicitFolder", "full", "@", {}, {}, "", "", "Failed to load CA file: @ (file not found)"},
        TrustCase{"ExplicitNotACertificate", "full", "@/garbage.pem", {}, {}, "", "",
                  "Failed to load CA file: @/garbage.pem openssl=102 (error:stub:102)"},
        TrustCase{"ExplicitGood", "", "@/ca.pem", {}, {}, "", "", nullptr},
        // An explicit file replaces every other source, even a good one.
        TrustCase{"ExplicitMissingIgnoresTheOthers", "full", "@/missing.pem", "@/ca.pem", {}, "@/ca.pem", "",
                  "Failed to load CA file: @/missing.pem (file not found)"},
        TrustCase{"EverySourceFailing", "nodefaults", "", {}, {}, "", "", nothingTrusted},
        TrustCase{"EnvFileMissingIsNotTried", "nodefaults", "", "@/missing.pem", "@/missing", "", "", nothingTrusted},
        TrustCase{"EnvFileGarbage", "nodefaults", "", "@/garbage.pem", {}, "", "",
                  "No trusted CA certificates available (openssl-defaults failed; system-store unavailable; "
                  "env JX_SSL_CA_FILE failed)"},
        TrustCase{"EnvFileGood", "nodefaults", "", "@/ca.pem", {}, "", "", nullptr},
        TrustCase{"EnvFolder", "nodefaults", "", {}, "@", "", "", nullptr},
        TrustCase{"SystemBundle", "nodefaults", "", {}, {}, "@/ca.pem", "", nullptr},
        TrustCase{"DefaultsAloneSucceed", "full", "", {}, {}, "", "", nullptr},
        TrustCase{"BundlesBesideTheProgram", "nodefaults", "", {}, {}, "", "@/exe",
                  "No trusted CA certificates available (openssl-defaults failed; system-store unavailable; "
                  "bundle:@/exe/cacert.pem failed)"},
        TrustCase{"BundleFolderBesideTheProgram", "nodefaults", "", {}, {}, "", "@/exe2", nullptr},
        TrustCase{"SystemLibraryDefaults", "", "", {}, {}, "", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenSslStateTrust, IgnoresBundlesInTheCurrentFolder)
{
    const SslTestFiles& files = SslTestFiles::get();
    std::string folder = files.folder + "/cwd";
    std::filesystem::create_directories(folder + "/certs");
    // Good certificates are planted under both names, so a successful set-up would mean that the
    // current folder had been searched.
    std::filesystem::copy_file(files.caPem, folder + "/cacert.pem", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(files.caPem, folder + "/certs/cacert.pem",
                               std::filesystem::copy_options::overwrite_existing);
    // The current folder belongs to the whole process, so it is changed only around the set-up and
    // put back before the checks.
    std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    OpenSslTrustPaths paths;
    paths.systemBundleFiles = {files.missing};
    OpenSslState state(stubLoader("nodefaults"), paths);
    bool ok = jx::OpenSslStateTestAccess::initClient(state, "localhost", 5, "");
    std::filesystem::current_path(saved);
    EXPECT_FALSE(ok);
    EXPECT_EQ(state.lastError(), nothingTrusted);
}

TEST(OpenSslStateTrust, SystemPathsLookBesideTheProgram)
{
    OpenSslTrustPaths paths = OpenSslTrustPaths::system();
    EXPECT_EQ(paths.systemBundleFiles.front(), "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(paths.systemBundleFolder, "/etc/ssl/certs");
    // readlink does not terminate its result. The zeroed buffer and the one byte held back keep
    // self a proper string.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(paths.executableFolder, std::filesystem::path(self).parent_path().string());
    // Checked before front() is used. The first file and the last folder then pin both ends of the
    // search order.
    ASSERT_EQ(paths.bundleFileCandidates().size(), 9u);
    EXPECT_EQ(paths.bundleFileCandidates().front(), paths.executableFolder + "/certs/ca-bundle.pem");
    EXPECT_EQ(paths.bundleFolderCandidates().back(), paths.executableFolder + "/ca");
}

TEST(OpenSslStateTrust, RejectedCaFileLeavesTheErrorQueueEmpty)
{
    const SslTestFiles& files = SslTestFiles::get();
    OpenSslState state(OpenSslLoader::process(), noSystemTrust());
    EXPECT_FALSE(jx::OpenSslStateTestAccess::initClient(state, "localhost", 5, files.garbagePem));
    // rfind with position 0 answers 0 only if the text starts with this prefix. What follows
    // "openssl=" depends on the installed library and is not compared.
    EXPECT_EQ(state.lastError().rfind("Failed to load CA file: " + files.garbagePem + " openssl=", 0), 0u)
        << state.lastError();
    // The table is loaded even though the set-up failed, and it is needed to look into the error
    // queue.
    ASSERT_NE(state.api(), nullptr);
    EXPECT_EQ(state.api()->ERR_get_error(), 0u);
}

} // namespace
} // namespace jx
