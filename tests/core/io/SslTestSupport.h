// SslTestSupport.h: what the TLS binding tests share: certificates made once per run
// with the openssl tool, the stub libssl folder, and environment variables set for one
// test.
//   const SslTestFiles& files = SslTestFiles::get();   // files.caPem, files.serverPem, ...
//   ScopedEnv path("JX_SSL_PATH", sslStubFolder() + "/");
// Test thread only.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace jx::test {

class Child;

// Starts "openssl s_server" on a free loopback port with the certificate and key (and
// the extra arguments) and returns the port it reports, or 0.
int startOpensslServer(Child& server, const std::string& certificate, const std::string& key,
                       const std::vector<std::string>& extra = {"-rev"});

// The folder of the stub libraries ("libjxsslstub-<variant>.so"), without a final '/'.
std::string sslStubFolder();

struct SslTestFiles {
    std::string folder;        // private temporary folder, removed at exit
    std::string caPem;         // trusted CA
    std::string serverPem;     // leaf for DNS:localhost and IP:127.0.0.1, signed by the CA
    std::string serverKey;
    std::string otherCaPem;    // a second CA nobody trusts
    std::string untrustedPem;  // leaf for localhost signed by the other CA
    std::string untrustedKey;
    std::string otherNamePem;  // leaf for DNS:other.example signed by the trusted CA
    std::string otherNameKey;
    std::string expiredPem;    // self-signed leaf for localhost whose validity ended yesterday
    std::string expiredKey;
    std::string garbagePem;    // text that is no certificate
    std::string missing;       // a path below folder that does not exist

    // Made on first use; fails the test (and returns a half-filled record) when the
    // openssl tool is missing.
    static const SslTestFiles& get();
};

// Sets (or, with nullopt, unsets) one variable and restores it when destroyed.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

} // namespace jx::test
