// OpenSslTrust.h: where a client context looks for trusted CA certificates when no CA
// file is given.
//   jx::OpenSslTrustPaths paths = jx::OpenSslTrustPaths::system();
// Any thread: plain values.
#pragma once
#include <string>
#include <vector>

namespace jx {

struct OpenSslTrustPaths {
    // Tried first among the files and folders; nothing in the framework sets them, a
    // program that ships its own anchors can.
    std::string fallbackCaFile;
    std::string fallbackCaFolder;
    // The system bundle: the first of these files that exists, with the hashed folder.
    std::vector<std::string> systemBundleFiles;
    std::string systemBundleFolder;
    // Bundle candidates are looked up here; never in the current folder, where anyone
    // who can drop a file would add a trusted CA.
    std::string executableFolder;

    // The distributions' usual bundle files (Debian's first), "/etc/ssl/certs" and the
    // running program's folder.
    static OpenSslTrustPaths system();
    // The executable folder's bundle files and folders, in search order.
    std::vector<std::string> bundleFileCandidates() const;
    std::vector<std::string> bundleFolderCandidates() const;
};

} // namespace jx
