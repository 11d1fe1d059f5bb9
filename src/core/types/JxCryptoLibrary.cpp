/*
 * Loads libcrypto at run time and forwards calls to it through a table of function pointers, so
 * the program does not link to it. instance() builds one shared object under a lock; its
 * constructor opens the library, resolves the names in entryNames and stores the addresses in
 * Entries in that same order. The table is filled completely or left all null, and each forwarder
 * tests its own slot before the call. The table is written only during construction.
 */
#include "core/types/JxCryptoLibrary.h"

#include "core/types/JxTypesLog.h"

#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace jx::detail {

namespace {

constexpr const char* kCryptoLog = "jx.core.types.jxcrypto";

using NewFn = void* (*)();
using FreeFn = void (*)(void*);
using MethodFn = const void* (*)();
using DigestInitFn = int (*)(void*, const void*, void*);
using DigestUpdateFn = int (*)(void*, const void*, std::size_t);
using DigestFinalFn = int (*)(void*, unsigned char*, unsigned int*);
using CipherInitFn = int (*)(void*, const void*, void*, const unsigned char*, const unsigned char*, int);
using SetPaddingFn = int (*)(void*, int);
using CipherUpdateFn = int (*)(void*, unsigned char*, int*, const unsigned char*, int);
using CipherFinalFn = int (*)(void*, unsigned char*, int*);

// Guards both variables below. It covers finding or making the instance, not the calls made
// through it afterwards.
std::mutex instanceMutex;
std::unique_ptr<JxCryptoLibrary> instancePtr;
// Tried in this order, so version 3 is preferred when both are installed.
std::vector<std::string> libraryNames = {"libcrypto.so.3", "libcrypto.so.1.1"};

void notInitialized(const char* name)
{
    if (typesErrorEnabled(kCryptoLog))
        logTypesError(kCryptoLog, "JxCryptoLibrary", std::string("[JxCrypto] ") + name + " is not initialized.");
}

} // namespace

// Entry points in resolution order; the names are libcrypto's exported symbols.
struct JxCryptoLibrary::Entries {
    // The order of these fields is part of the contract with entryNames and with the take() calls
    // in the constructor: a new entry needs a line at the same place in all three.
    NewFn mdCtxNew = nullptr;
    FreeFn mdCtxFree = nullptr;
    MethodFn sha1 = nullptr;
    MethodFn sha256 = nullptr;
    MethodFn sha512 = nullptr;
    DigestInitFn digestInit = nullptr;
    DigestUpdateFn digestUpdate = nullptr;
    DigestFinalFn digestFinal = nullptr;
    NewFn cipherCtxNew = nullptr;
    FreeFn cipherCtxFree = nullptr;
    MethodFn aes128Ecb = nullptr;
    MethodFn aes192Ecb = nullptr;
    MethodFn aes256Ecb = nullptr;
    CipherInitFn cipherInit = nullptr;
    SetPaddingFn setPadding = nullptr;
    CipherUpdateFn cipherUpdate = nullptr;
    CipherFinalFn cipherFinal = nullptr;
};

// The lock is held during loading, so threads that arrive together wait and share one object. When
// the constructor throws, instancePtr stays empty. An object whose entries are missing is kept,
// though, and later calls return it without loading again.
JxCryptoLibrary& JxCryptoLibrary::instance()
{
    std::lock_guard lock(instanceMutex);
    if (!instancePtr)
        instancePtr = std::make_unique<JxCryptoLibrary>(libraryNames);
    return *instancePtr;
}

void JxCryptoLibrary::useLibraryNamesForTesting(std::vector<std::string> names)
{
    std::lock_guard lock(instanceMutex);
    // This destroys the object, so references obtained from instance() earlier are dangling from
    // here on.
    instancePtr.reset();
    libraryNames = std::move(names);
}

// Entry names in the order of the fields of Entries; libcrypto's exported symbols.
constexpr jx::os::LibraryEntry entryNames[] = {
    {"EVP_MD_CTX_new", true},     {"EVP_MD_CTX_free", true},     {"EVP_sha1", true},
    {"EVP_sha256", true},         {"EVP_sha512", true},          {"EVP_DigestInit_ex", true},
    {"EVP_DigestUpdate", true},   {"EVP_DigestFinal_ex", true},  {"EVP_CIPHER_CTX_new", true},
    {"EVP_CIPHER_CTX_free", true}, {"EVP_aes_128_ecb", true},    {"EVP_aes_192_ecb", true},
    {"EVP_aes_256_ecb", true},    {"EVP_CipherInit_ex", true},   {"EVP_CIPHER_CTX_set_padding", true},
    {"EVP_CipherUpdate", true},   {"EVP_CipherFinal_ex", true},
};

JxCryptoLibrary::JxCryptoLibrary(const std::vector<std::string>& names)
    : library_(jx::os::SharedLibrary::open(names))
{
    if (!library_.isOpen())
        throw std::runtime_error("Failed to load " + (names.empty() ? std::string("libcrypto") : names.front()));
    // Catches a field without a name or a name without a field. It cannot see two entries that
    // changed places, because all the pointers have the same size.
    static_assert(sizeof(Entries) == std::size(entryNames) * sizeof(void*), "one name per entry");
    entries_ = std::make_unique<Entries>();
    jx::os::LibraryResolution found = library_.resolve(entryNames);
    std::size_t next = 0;
    // Each call uses up the next address and casts it to the slot's own function type. Nothing
    // compares name and slot, so the calls below must keep the order of entryNames: the sixth,
    // digestInit, gets addresses[5], "EVP_DigestInit_ex".
    auto take = [&](auto& slot) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(found.addresses[next++]);
    };
    Entries& e = *entries_;
    take(e.mdCtxNew);
    take(e.mdCtxFree);
    take(e.sha1);
    take(e.sha256);
    take(e.sha512);
    take(e.digestInit);
    take(e.digestUpdate);
    take(e.digestFinal);
    take(e.cipherCtxNew);
    take(e.cipherCtxFree);
    take(e.aes128Ecb);
    take(e.aes192Ecb);
    take(e.aes256Ecb);
    take(e.cipherInit);
    take(e.setPadding);
    take(e.cipherUpdate);
    take(e.cipherFinal);
    // Missing functions do not make the constructor throw. The object stays usable in form, and
    // each forwarder reports its own failure when called.
    if (!found.complete) {
        if (typesErrorEnabled(kCryptoLog)) {
            std::string missing;
            for (const std::string& name : found.missing)
                missing += name + "\n";
            logTypesError(kCryptoLog, "JxCryptoLibrary",
                          "[JxCrypto] Failed to retrieve the following required libcrypto functions:");
            logTypesError(kCryptoLog, "JxCryptoLibrary", missing);
        }
        // The handle and the whole table are reset together, so that no address from the dropped
        // library stays callable. Functions that were found are given up too.
        library_ = jx::os::SharedLibrary();
        *entries_ = Entries();
    }
}

// Defined here and not in the header because unique_ptr needs the full type of Entries to delete
// it.
JxCryptoLibrary::~JxCryptoLibrary() = default;

bool JxCryptoLibrary::isComplete() const noexcept
{
    // The constructor lets go of the handle when an entry is missing, so an open library stands
    // for a full table.
    return library_.isOpen();
}

// Expands to the rest of a function body: a null slot is logged under its libcrypto name and gives
// the failure value, otherwise the call's result is returned. Nothing placed after it in the same
// block would run.
#define JX_CRYPTO_FORWARD(slot, symbol, failure, ...)                                          \
    if (!entries_->slot) {                                                                     \
        notInitialized(symbol);                                                                \
        return failure;                                                                        \
    }                                                                                          \
    return entries_->slot(__VA_ARGS__)

void* JxCryptoLibrary::mdCtxNew() { JX_CRYPTO_FORWARD(mdCtxNew, "EVP_MD_CTX_new", nullptr); }

// Written out without the macro, as there is no value to return. A missing entry is passed over
// without a log line; no context can exist then, because mdCtxNew() comes from the same table.
void JxCryptoLibrary::mdCtxFree(void* ctx)
{
    if (entries_->mdCtxFree)
        entries_->mdCtxFree(ctx);
}

const void* JxCryptoLibrary::sha1() { JX_CRYPTO_FORWARD(sha1, "EVP_sha1", nullptr); }
const void* JxCryptoLibrary::sha256() { JX_CRYPTO_FORWARD(sha256, "EVP_sha256", nullptr); }
const void* JxCryptoLibrary::sha512() { JX_CRYPTO_FORWARD(sha512, "EVP_sha512", nullptr); }

int JxCryptoLibrary::digestInit(void* ctx, const void* md)
{
    // The last argument is libcrypto's engine; null selects the default implementation. The
    // failure value 0 fits callers that compare with 1, libcrypto's success.
    JX_CRYPTO_FORWARD(digestInit, "EVP_DigestInit_ex", 0, ctx, md, nullptr);
}

int JxCryptoLibrary::digestUpdate(void* ctx, const void* data, std::size_t size)
{
    JX_CRYPTO_FORWARD(digestUpdate, "EVP_DigestUpdate", 0, ctx, data, size);
}

int JxCryptoLibrary::digestFinal(void* ctx, unsigned char* out, unsigned int* size)
{
    JX_CRYPTO_FORWARD(digestFinal, "EVP_DigestFinal_ex", 0, ctx, out, size);
}

void* JxCryptoLibrary::cipherCtxNew() { JX_CRYPTO_FORWARD(cipherCtxNew, "EVP_CIPHER_CTX_new", nullptr); }

void JxCryptoLibrary::cipherCtxFree(void* ctx)
{
    if (entries_->cipherCtxFree)
        entries_->cipherCtxFree(ctx);
}

// Picks the cipher by key length in bytes. Whatever is not 16 or 24 is taken as 32, so the caller
// must check the size first, as JxCrypto::aesEcb() does.
const void* JxCryptoLibrary::aesEcb(std::size_t keyBytes)
{
    // The braces are required: the macro is an if followed by a separate return, and without them
    // that return would run for every key size.
    if (keyBytes == 16) {
        JX_CRYPTO_FORWARD(aes128Ecb, "EVP_aes_128_ecb", nullptr);
    }
    if (keyBytes == 24) {
        JX_CRYPTO_FORWARD(aes192Ecb, "EVP_aes_192_ecb", nullptr);
    }
    JX_CRYPTO_FORWARD(aes256Ecb, "EVP_aes_256_ecb", nullptr);
}

int JxCryptoLibrary::cipherInit(void* ctx, const void* cipher, const unsigned char* key, int encrypt)
{
    // The two nulls are the engine and the initialization vector, which ECB does not use. An
    // encrypt value of 1 encrypts and 0 decrypts.
    JX_CRYPTO_FORWARD(cipherInit, "EVP_CipherInit_ex", 0, ctx, cipher, nullptr, key, nullptr, encrypt);
}

// Call it after cipherInit(), which sets up the context for the cipher. With 0, libcrypto neither
// adds nor removes padding, and the total input must be whole blocks.
int JxCryptoLibrary::cipherSetPadding(void* ctx, int padding)
{
    JX_CRYPTO_FORWARD(setPadding, "EVP_CIPHER_CTX_set_padding", 0, ctx, padding);
}

// Sizes are int here, unlike in digestUpdate(), so the caller must bound the length before the
// cast. outSize receives the bytes written, which is where the output of cipherFinal() has to
// start.
int JxCryptoLibrary::cipherUpdate(void* ctx, unsigned char* out, int* outSize, const unsigned char* in, int inSize)
{
    JX_CRYPTO_FORWARD(cipherUpdate, "EVP_CipherUpdate", 0, ctx, out, outSize, in, inSize);
}

int JxCryptoLibrary::cipherFinal(void* ctx, unsigned char* out, int* outSize)
{
    JX_CRYPTO_FORWARD(cipherFinal, "EVP_CipherFinal_ex", 0, ctx, out, outSize);
}

#undef JX_CRYPTO_FORWARD

} // namespace jx::detail
