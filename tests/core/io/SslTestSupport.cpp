/*
 * Gives the TLS tests real certificates and a real peer by running the openssl tool. The first
 * SslTestFiles::get() makes a temporary folder, fills it through the shell helpers and keeps the
 * record in a static that later calls return. startOpensslServer takes paths such as those and
 * runs the tool as a child that serves them. ScopedEnv changes the process environment for one
 * scope, apart from the rest.
 */
#include "SslTestSupport.h"

#include "support/JxTestChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace jx::test {

int startOpensslServer(Child& server, const std::string& certificate, const std::string& key,
                       const std::vector<std::string>& extra)
{
    std::vector<std::string> args{"s_server", "-accept", "127.0.0.1:0", "-cert", certificate, "-key", key};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!server.start(args))
        return 0;
    std::string line;
    while (server.readLine(line)) {
        const std::string prefix = "ACCEPT 127.0.0.1:";
        if (line.rfind(prefix, 0) == 0)
            return std::stoi(line.substr(prefix.size()));
    }
    return 0;
}


namespace {

bool run(const std::string& command)
{
    // The redirection binds to the last command of a shell line, so pass one command per call.
    bool ok = std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    if (!ok)
        ADD_FAILURE() << "failed: " << command;
    return ok;
}

// "-newkey ec" keeps key generation fast; the leaf carries the names a client checks.
bool makeLeaf(const std::string& folder, const std::string& name, const std::string& ca,
              const std::string& altNames)
{
    // The subject is only the file's base name, such as CN=server; a check for localhost has to
    // match altNames. The CA's .pem and .key must already be in the folder.
    return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
               " -subj /CN=" + name + " -keyout '" + folder + "/" + name + ".key' -out '" + folder + "/" + name + ".pem'"
               " -CA '" + folder + "/" + ca + ".pem' -CAkey '" + folder + "/" + ca + ".key'"
               " -addext 'subjectAltName=" + altNames + "' -addext basicConstraints=critical,CA:FALSE");
}

bool makeCa(const std::string& folder, const std::string& name)
{
    return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
               " -subj /CN=" + name + " -keyout '" + folder + "/" + name + ".key' -out '" + folder + "/" + name + ".pem'");
}

// Signed with -days -1, so its validity ended a day before it was made.
bool makeExpired(const std::string& folder, const std::string& name)
{
    // Opens a single quote that each use closes after its suffix, as in '/tmp/x/expired.key'.
    const std::string base = "'" + folder + "/" + name;
    return run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=localhost"
               " -keyout " + base + ".key' -out " + base + ".csr'") &&
           run("openssl x509 -req -days -1 -in " + base + ".csr' -key " + base + ".key' -out " + base + ".pem'");
}

struct FolderRemover {
    std::string folder;
    ~FolderRemover()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

std::string sslStubFolder()
{
    return JX_SSL_STUB_DIR;
}

const SslTestFiles& SslTestFiles::get()
{
    static SslTestFiles files;
    static std::unique_ptr<FolderRemover> remover;
    // The folder is set before the tool runs, so a failed generation is not repeated, while a
    // failed mkdtemp is tried again on the next call.
    if (!files.folder.empty())
        return files;
    std::string pattern = (std::filesystem::temp_directory_path() / "jx-ssl-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp failed";
        return files;
    }
    files.folder = pattern;
    // Set up before any certificate is made, so the folder also goes at exit when a later step
    // fails.
    remover = std::make_unique<FolderRemover>();
    remover->folder = pattern;
    const std::string& f = files.folder;
    // Both CAs come first because the leaves are signed with their files; the chain stops at the
    // first failure.
    bool made = makeCa(f, "ca") && makeCa(f, "otherca") && makeLeaf(f, "server", "ca", "DNS:localhost,IP:127.0.0.1")
                && makeLeaf(f, "untrusted", "otherca", "DNS:localhost,IP:127.0.0.1")
                && makeLeaf(f, "othername", "ca", "DNS:other.example") && makeExpired(f, "expired");
    EXPECT_TRUE(made) << "the openssl tool could not make the test certificates";
    files.caPem = f + "/ca.pem";
    files.serverPem = f + "/server.pem";
    files.serverKey = f + "/server.key";
    files.otherCaPem = f + "/otherca.pem";
    files.untrustedPem = f + "/untrusted.pem";
    files.untrustedKey = f + "/untrusted.key";
    files.otherNamePem = f + "/othername.pem";
    files.otherNameKey = f + "/othername.key";
    files.expiredPem = f + "/expired.pem";
    files.expiredKey = f + "/expired.key";
    files.garbagePem = f + "/garbage.pem";
    files.missing = f + "/missing.pem";
    std::ofstream(files.garbagePem) << "this is not a certificate\n";
    return files;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
{
    // Copied before the change, since setenv or unsetenv may invalidate getenv's pointer. An unset
    // variable leaves saved_ empty, which differs from one set to "".
    if (const char* old = std::getenv(name))
        saved_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (saved_)
        ::setenv(name_.c_str(), saved_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

} // namespace jx::test
