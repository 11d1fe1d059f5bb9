// JxCryptoLibrary.h: libcrypto's digest and cipher entry points, loaded at run time.
//   auto& lib = jx::detail::JxCryptoLibrary::instance(); // throws when it cannot load
//   void* ctx = lib.mdCtxNew();
// Any thread once built. A missing entry point is logged when the library is loaded and
// again at each call, which then fails (null or 0), so every step reports its own error.
#pragma once
#include "core/os/SharedLibrary.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace jx::detail {

class JxCryptoLibrary {
public:
    // The process-wide library, loaded on first use from "libcrypto.so.3", else
    // "libcrypto.so.1.1". Throws std::runtime_error "Failed to load libcrypto.so.3"; the
    // next call tries again.
    static JxCryptoLibrary& instance();
    // Tests: the names that instance() loads from next; drops the current instance. Only
    // while no other thread uses the library.
    static void useLibraryNamesForTesting(std::vector<std::string> names);

    // Loads the first of the names that opens. Throws std::runtime_error
    // "Failed to load " + the first name.
    explicit JxCryptoLibrary(const std::vector<std::string>& names);
    ~JxCryptoLibrary();
    JxCryptoLibrary(const JxCryptoLibrary&) = delete;
    JxCryptoLibrary& operator=(const JxCryptoLibrary&) = delete;

    bool isComplete() const noexcept;

    // Forwarders, each with the arguments of its libcrypto function (opaque pointers).
    void* mdCtxNew();
    void mdCtxFree(void* ctx);
    const void* sha1();
    const void* sha256();
    const void* sha512();
    int digestInit(void* ctx, const void* md);
    int digestUpdate(void* ctx, const void* data, std::size_t size);
    int digestFinal(void* ctx, unsigned char* out, unsigned int* size);
    void* cipherCtxNew();
    void cipherCtxFree(void* ctx);
    const void* aesEcb(std::size_t keyBytes); // 16, 24 or 32
    int cipherInit(void* ctx, const void* cipher, const unsigned char* key, int encrypt);
    int cipherSetPadding(void* ctx, int padding);
    int cipherUpdate(void* ctx, unsigned char* out, int* outSize, const unsigned char* in, int inSize);
    int cipherFinal(void* ctx, unsigned char* out, int* outSize);

private:
    struct Entries;
    jx::os::SharedLibrary library_;
    std::unique_ptr<Entries> entries_;
};

} // namespace jx::detail
