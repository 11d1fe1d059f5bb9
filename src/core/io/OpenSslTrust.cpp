// The trust sources of a client context: an explicit CA file alone, or else OpenSSL's
// defaults, the system bundle and the files and folders below, all loaded into one store.
#include "core/io/OpenSslTrust.h"

#include "core/io/OpenSslErrors.h"
#include "core/io/OpenSslState.h"
#include "core/os/Environment.h"
#include "core/os/ExecutablePath.h"
#include "core/os/FileSystem.h"

namespace jx {

namespace {

// Paths relative to the executable folder, in the order they are tried. The search does not stop
// at the first hit: each one that exists is offered to the store.
constexpr const char* bundleFileNames[] = {
    "certs/ca-bundle.pem", "certs/ca-bundle.crt", "certs/cacert.pem", "certs/cert.pem", "ssl/cert.pem",
    "ca-bundle.pem",       "ca-bundle.crt",       "cacert.pem",       "cert.pem",
};
constexpr const char* bundleFolderNames[] = {"certs", "ssl/certs", "ca"};

// Puts each name behind the folder, adding a slash only when it lacks one: "/opt/app" and
// "/opt/app/" both give "/opt/app/certs". An empty folder gives no paths; without that exit the
// names would be looked up from the file system root.
std::vector<std::string> joined(const std::string& folder, const auto& names)
{
    std::vector<std::string> paths;
    if (folder.empty())
        return paths;
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const char* name : names)
        paths.push_back(prefix + name);
    return paths;
}

// Looser than a test for PathKind::File: whatever exists and is not a folder passes. The system
// bundle search in loadSystemStore_ asks for File itself.
bool isFile(const std::string& path)
{
    jx::os::PathKind kind = jx::os::pathKind(path);
    return kind != jx::os::PathKind::Missing && kind != jx::os::PathKind::Folder;
}

std::string joinLabels(const std::vector<std::string>& labels)
{
    std::string text;
    for (const std::string& label : labels)
        text += (text.empty() ? "" : "; ") + label;
    return text;
}

} // namespace

// Leaves both fallback fields empty, and tryVerifyLocations_ skips an empty location without a
// label, so they take no part until a program sets them.
OpenSslTrustPaths OpenSslTrustPaths::system()
{
    OpenSslTrustPaths paths;
    paths.systemBundleFiles = {
        "/etc/ssl/certs/ca-certificates.crt",                // Debian, Ubuntu, Arch
        "/etc/pki/tls/certs/ca-bundle.crt",                  // Fedora, RHEL
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", // CentOS
        "/etc/ssl/ca-bundle.pem",                            // openSUSE
        "/etc/ssl/cert.pem",                                 // Alpine
    };
    paths.systemBundleFolder = "/etc/ssl/certs";
    paths.executableFolder = jx::os::executableFolder();
    return paths;
}

std::vector<std::string> OpenSslTrustPaths::bundleFileCandidates() const
{
    return joined(executableFolder, bundleFileNames);
}

std::vector<std::string> OpenSslTrustPaths::bundleFolderCandidates() const
{
    return joined(executableFolder, bundleFolderNames);
}

// An explicit file decides alone, and its failure is final. Without one, the sources add to the
// same store, and a single success is enough. The labels gathered in tried are only used for the
// failure text.
bool OpenSslState::configureOpenSslTrust_(const JxString& caFilePath)
{
    // Also guards the two helpers below, which use api_ and ctx_ without checking them again.
    if (!api_ || !ctx_)
        return fail_("SSL_CTX_new failed");
    const OpenSslApi& api = *api_;
    if (!caFilePath.empty()) {
        // An explicit file replaces every other source.
        if (!isFile(caFilePath))
            return fail_("Failed to load CA file: " + caFilePath + " (file not found)");
        // A table without this function falls through to the same failure text as a file that
        // OpenSSL rejects.
        if (api.SSL_CTX_load_verify_locations && api.SSL_CTX_load_verify_locations(ctx_, caFilePath.c_str(), nullptr) == 1)
            return true;
        JxString text = "Failed to load CA file: " + caFilePath;
        // Reading the details also empties the error queue, so this path needs no clearErrors
        // call.
        JxString details = sslErrorDetails_();
        if (!details.empty())
            text += " " + details;
        return fail_(std::move(text));
    }
    std::vector<std::string> tried;
    bool any = false;
    // Entries of the function table can be null, so each is tested before its call; a missing one
    // costs this source only.
    if (!api.SSL_CTX_set_default_verify_paths) {
        tried.push_back("openssl-defaults unavailable");
    } else if (api.SSL_CTX_set_default_verify_paths(ctx_) == 1) {
        tried.push_back("openssl-defaults");
        any = true;
    } else {
        // Drops the errors of a source that is merely skipped, otherwise a later sslErrorDetails_
        // would report them first.
        api.clearErrors();
        tried.push_back("openssl-defaults failed");
    }
    // The call stands left of the || on purpose: with any first, one success would short-circuit
    // and the remaining sources would never be loaded.
    any = loadSystemStore_(tried) || any;
    any = tryVerifyLocations_(trust_.fallbackCaFile, {}, "fallback-ca-file", tried) || any;
    any = tryVerifyLocations_({}, trust_.fallbackCaFolder, "fallback-ca-dir", tried) || any;
    any = tryVerifyLocations_(jx::os::environmentValue("JX_SSL_CA_FILE"), {}, "env JX_SSL_CA_FILE", tried) || any;
    any = tryVerifyLocations_({}, jx::os::environmentValue("JX_SSL_CA_DIR"), "env JX_SSL_CA_DIR", tried) || any;
    for (const std::string& file : trust_.bundleFileCandidates())
        any = tryVerifyLocations_(file, {}, "bundle:" + file, tried) || any;
    for (const std::string& folder : trust_.bundleFolderCandidates())
        any = tryVerifyLocations_({}, folder, "bundle-dir:" + folder, tried) || any;
    if (any)
        return true;
    // The labels show how far the search got, for example "No trusted CA certificates available
    // (openssl-defaults failed; system-store unavailable)".
    JxString text = "No trusted CA certificates available";
    if (!tried.empty())
        text += " (" + joinLabels(tried) + ")";
    return fail_(std::move(text));
}

// Loads at most one bundle file together with the folder, and adds exactly one label whatever the
// outcome.
bool OpenSslState::loadSystemStore_(std::vector<std::string>& tried)
{
    // Linux has no store API: the system's bundle file and hashed folder stand in.
    std::string file;
    for (const std::string& candidate : trust_.systemBundleFiles) {
        if (jx::os::pathKind(candidate) == jx::os::PathKind::File) {
            file = candidate;
            break;
        }
    }
    std::string folder;
    if (!trust_.systemBundleFolder.empty() && jx::os::pathKind(trust_.systemBundleFolder) == jx::os::PathKind::Folder)
        folder = trust_.systemBundleFolder;
    bool loaded = false;
    // OpenSSL needs at least one of the two locations, and an unused one must be a null pointer,
    // not an empty string.
    if ((!file.empty() || !folder.empty()) && api_->SSL_CTX_load_verify_locations) {
        loaded = api_->SSL_CTX_load_verify_locations(ctx_, file.empty() ? nullptr : file.c_str(),
                                                     folder.empty() ? nullptr : folder.c_str()) == 1;
        if (!loaded)
            api_->clearErrors();
    }
    tried.push_back(loaded ? "system-store" : "system-store unavailable");
    return loaded;
}

// Callers here pass either a file or a folder and leave the other empty. An empty or absent
// location returns false without a label, so tried names only places that were found, with "
// unavailable" or " failed" added when they could not be used.
bool OpenSslState::tryVerifyLocations_(const std::string& file, const std::string& folder, const std::string& label,
                                       std::vector<std::string>& tried)
{
    if (file.empty() && folder.empty())
        return false;
    if (!file.empty() && !isFile(file))
        return false;
    if (!folder.empty() && jx::os::pathKind(folder) != jx::os::PathKind::Folder)
        return false;
    if (!api_->SSL_CTX_load_verify_locations) {
        tried.push_back(label + " unavailable");
        return false;
    }
    if (api_->SSL_CTX_load_verify_locations(ctx_, file.empty() ? nullptr : file.c_str(),
                                            folder.empty() ? nullptr : folder.c_str()) == 1) {
        tried.push_back(label);
        return true;
    }
    // The next source starts with an empty error queue, as this failure does not end the search.
    api_->clearErrors();
    tried.push_back(label + " failed");
    return false;
}

} // namespace jx
