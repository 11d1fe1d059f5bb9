/*
 * Opens libssl at run time, looks up a fixed table of entry points and publishes them as one
 * struct of typed function pointers. A caller gets the table at once when the atomic flag is up;
 * otherwise it takes the mutex and runs the whole attempt: open, resolve, fill a local table, copy
 * it to the shared one, raise the flag. A failed attempt leaves the flag down, so the next call
 * starts from the beginning.
 */
#include "core/io/OpenSslApi.h"

#include "core/os/BrokenPipe.h"
#include "core/os/Environment.h"
#include "core/os/SharedLibrary.h"

#include <iterator>
#include <type_traits>
#include <utility>

namespace jx {

namespace {

// Every instantiation has the same signature whatever the type of its member, so the table below
// can keep them as plain function pointers. The exact pointer type is taken from the member
// itself, so a changed declaration in the header needs no change here.
template <auto Member>
void assignEntry(OpenSslApi& api, void* address)
{
    using Pointer = std::remove_reference_t<decltype(api.*Member)>;
    api.*Member = reinterpret_cast<Pointer>(address);
}

// One row ties a symbol's name and its required flag to the setter of its member, so a resolved
// address needs only the row's index to find its place.
struct Entry {
    jx::os::LibraryEntry name;
    void (*assign)(OpenSslApi&, void*);
};

// In table order; the required ones are those no TLS connection can do without.
constexpr Entry entries[] = {
    {{"OPENSSL_init_ssl", false}, &assignEntry<&OpenSslApi::OPENSSL_init_ssl>},
    {{"TLS_client_method", true}, &assignEntry<&OpenSslApi::TLS_client_method>},
    {{"SSL_CTX_new", true}, &assignEntry<&OpenSslApi::SSL_CTX_new>},
    {{"SSL_CTX_free", false}, &assignEntry<&OpenSslApi::SSL_CTX_free>},
    {{"SSL_CTX_set_verify", false}, &assignEntry<&OpenSslApi::SSL_CTX_set_verify>},
    {{"SSL_CTX_set_default_verify_paths", false}, &assignEntry<&OpenSslApi::SSL_CTX_set_default_verify_paths>},
    {{"SSL_CTX_load_verify_locations", false}, &assignEntry<&OpenSslApi::SSL_CTX_load_verify_locations>},
    {{"SSL_new", true}, &assignEntry<&OpenSslApi::SSL_new>},
    {{"SSL_free", false}, &assignEntry<&OpenSslApi::SSL_free>},
    {{"SSL_set_fd", true}, &assignEntry<&OpenSslApi::SSL_set_fd>},
    {{"SSL_set1_host", false}, &assignEntry<&OpenSslApi::SSL_set1_host>},
    {{"SSL_ctrl", false}, &assignEntry<&OpenSslApi::SSL_ctrl>},
    {{"SSL_CTX_callback_ctrl", false}, &assignEntry<&OpenSslApi::SSL_CTX_callback_ctrl>},
    {{"SSL_set_connect_state", false}, &assignEntry<&OpenSslApi::SSL_set_connect_state>},
    {{"SSL_set_accept_state", false}, &assignEntry<&OpenSslApi::SSL_set_accept_state>},
    {{"SSL_do_handshake", true}, &assignEntry<&OpenSslApi::SSL_do_handshake>},
    {{"SSL_get_error", true}, &assignEntry<&OpenSslApi::SSL_get_error>},
    {{"SSL_read", true}, &assignEntry<&OpenSslApi::SSL_read>},
    {{"SSL_write", true}, &assignEntry<&OpenSslApi::SSL_write>},
    {{"SSL_shutdown", true}, &assignEntry<&OpenSslApi::SSL_shutdown>},
    {{"TLS_server_method", false}, &assignEntry<&OpenSslApi::TLS_server_method>},
    {{"SSL_CTX_use_certificate_file", false}, &assignEntry<&OpenSslApi::SSL_CTX_use_certificate_file>},
    {{"SSL_CTX_use_certificate_chain_file", false}, &assignEntry<&OpenSslApi::SSL_CTX_use_certificate_chain_file>},
    {{"SSL_CTX_use_PrivateKey_file", false}, &assignEntry<&OpenSslApi::SSL_CTX_use_PrivateKey_file>},
    {{"SSL_CTX_check_private_key", false}, &assignEntry<&OpenSslApi::SSL_CTX_check_private_key>},
    {{"SSL_CTX_ctrl", false}, &assignEntry<&OpenSslApi::SSL_CTX_ctrl>},
    {{"SSL_get_verify_result", false}, &assignEntry<&OpenSslApi::SSL_get_verify_result>},
    {{"ERR_get_error", false}, &assignEntry<&OpenSslApi::ERR_get_error>},
    {{"ERR_clear_error", false}, &assignEntry<&OpenSslApi::ERR_clear_error>},
    {{"ERR_error_string_n", false}, &assignEntry<&OpenSslApi::ERR_error_string_n>},
    {{"X509_verify_cert_error_string", false}, &assignEntry<&OpenSslApi::X509_verify_cert_error_string>},
    {{"SSL_CTX_get_cert_store", false}, &assignEntry<&OpenSslApi::SSL_CTX_get_cert_store>},
    {{"d2i_X509", false}, &assignEntry<&OpenSslApi::d2i_X509>},
    {{"X509_STORE_add_cert", false}, &assignEntry<&OpenSslApi::X509_STORE_add_cert>},
    {{"X509_free", false}, &assignEntry<&OpenSslApi::X509_free>},
    {{"SSL_get_servername", false}, &assignEntry<&OpenSslApi::SSL_get_servername>},
    {{"SSL_set_SSL_CTX", false}, &assignEntry<&OpenSslApi::SSL_set_SSL_CTX>},
    {{"SSL_CTX_get0_certificate", false}, &assignEntry<&OpenSslApi::SSL_CTX_get0_certificate>},
    {{"X509_get0_notAfter", false}, &assignEntry<&OpenSslApi::X509_get0_notAfter>},
    {{"X509_cmp_current_time", false}, &assignEntry<&OpenSslApi::X509_cmp_current_time>},
    {{"SSL_CTX_set_cipher_list", false}, &assignEntry<&OpenSslApi::SSL_CTX_set_cipher_list>},
    {{"SSL_CTX_set_ciphersuites", false}, &assignEntry<&OpenSslApi::SSL_CTX_set_ciphersuites>},
    {{"SSL_CTX_set_options", false}, &assignEntry<&OpenSslApi::SSL_CTX_set_options>},
};
// Both checks compare counts only: with 8-byte pointers the struct must measure 43 * 8 = 344
// bytes. A member added without a row, or a row without a member, stops the build. The static
// constants of the struct take no room in it and do not count.
static_assert(std::size(entries) == 43);
static_assert(sizeof(OpenSslApi) == std::size(entries) * sizeof(void*), "one entry per member");

} // namespace

OpenSslLoader& OpenSslLoader::process()
{
    // Built at the first call; the language makes concurrent first calls wait for that one
    // construction.
    static OpenSslLoader loader({"libssl.so.3", "libssl.so.1.1", "libssl.so"});
    return loader;
}

OpenSslLoader::OpenSslLoader(std::vector<std::string> libsslNames) : names_(std::move(libsslNames)) {}

const OpenSslApi* OpenSslLoader::load(JxString& error)
{
    // Pairs with the release store in load_: a thread that sees true here also sees the complete
    // api_, without taking the mutex.
    if (loaded_.load(std::memory_order_acquire))
        return &api_;
    std::lock_guard lock(mutex_);
    // Asked again because another thread may have finished the load while this one waited. Relaxed
    // is enough here, since the mutex already orders the two.
    if (!loaded_.load(std::memory_order_relaxed) && !load_(error))
        return nullptr;
    return &api_;
}

// Runs with mutex_ held. Nothing reaches api_ until the required symbols are known to be there, so
// a failed attempt leaves it as it was.
bool OpenSslLoader::load_(JxString& error)
{
    jx::os::SharedLibrary library = jx::os::SharedLibrary::open(names_, searchPrefixes_());
    // Stored before the check, so a failed attempt also replaces the name left by the one before.
    fileName_ = library.fileName();
    if (!library.isOpen()) {
        error = "Unable to load OpenSSL (searched PATH and fallbacks)";
        return false;
    }
    std::vector<jx::os::LibraryEntry> names;
    names.reserve(std::size(entries));
    for (const Entry& entry : entries)
        names.push_back(entry.name);
    jx::os::LibraryResolution found = library.resolve(names);
    if (!found.complete) {
        // The library closes here; the next attempt opens it again.
        error = "Missing required OpenSSL symbols";
        return false;
    }
    OpenSslApi api;
    // The names were passed in table order, so address i belongs to row i.
    for (std::size_t i = 0; i < std::size(entries); ++i)
        entries[i].assign(api, found.addresses[i]);
    // The table's addresses point into the library, which would otherwise close with the local
    // object when this method returns.
    library.keepLoaded();
    jx::os::ignoreBrokenPipe();
    if (api.OPENSSL_init_ssl)
        api.OPENSSL_init_ssl(0, nullptr);
    api_ = api;
    // Must stay after the copy to api_: the path without the lock trusts this flag alone, and
    // raising it sooner would let a thread call through a half-written table.
    loaded_.store(true, std::memory_order_release);
    return true;
}

// Called under the mutex by way of load_, so the cached path needs no lock of its own. With
// JX_SSL_PATH set to "/opt/ssl/lib/" the result is "" and then "/opt/ssl/lib/".
std::vector<std::string> OpenSslLoader::searchPrefixes_()
{
    // The plain name takes the loader's own search, which never looks in the current
    // folder; JX_SSL_PATH is glued on as it is, so it must end with '/'.
    if (!sslPathSet_) {
        // An unset variable and an empty one count the same: neither is cached, and the next
        // attempt asks again.
        sslPath_ = jx::os::environmentValue("JX_SSL_PATH");
        sslPathSet_ = !sslPath_.empty();
    }
    std::vector<std::string> prefixes{std::string()};
    if (sslPathSet_)
        prefixes.push_back(sslPath_);
    return prefixes;
}

} // namespace jx
