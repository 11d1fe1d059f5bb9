/*
 * Tries name and prefix pairs until one loads, then looks up entry points through the stored
 * handle. The handle has one owner: a move empties the source and takes its keep flag along, and
 * the destructor and move assignment both unload through close_. Addresses from resolve are usable
 * only while the library stays mapped.
 */
#include "core/os/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace jx::os {

SharedLibrary SharedLibrary::open(const std::vector<std::string>& names, const std::vector<std::string>& prefixes)
{
    SharedLibrary library;
    for (const std::string& name : names) {
        for (const std::string& prefix : prefixes) {
            std::string fileName = prefix + name;
            // RTLD_NOW binds undefined symbols here, so a library that lacks some fails to open
            // and the next candidate is tried. Names a, b with prefixes p/, q/ give the order p/a,
            // q/a, p/b, q/b.
            if (void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                library.handle_ = handle;
                library.fileName_ = std::move(fileName);
                return library;
            }
        }
    }
    return library;
}

SharedLibrary::~SharedLibrary()
{
    close_();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), fileName_(std::move(other.fileName_)),
      keep_(std::exchange(other.keep_, false))
{
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept
{
    if (this != &other) {
        close_();
        handle_ = std::exchange(other.handle_, nullptr);
        fileName_ = std::move(other.fileName_);
        keep_ = std::exchange(other.keep_, false);
    }
    return *this;
}

LibraryResolution SharedLibrary::resolve(std::span<const LibraryEntry> entries) const
{
    LibraryResolution result;
    result.addresses.reserve(entries.size());
    for (const LibraryEntry& entry : entries) {
        void* address = handle_ ? ::dlsym(handle_, entry.name) : nullptr;
        result.addresses.push_back(address);
        if (!address) {
            result.missing.emplace_back(entry.name);
            if (entry.required)
                result.complete = false;
        }
    }
    return result;
}

void SharedLibrary::close_() noexcept
{
    // A kept library skips only the dlclose; the handle is still dropped.
    if (handle_ && !keep_)
        ::dlclose(handle_);
    handle_ = nullptr;
    fileName_.clear();
}

} // namespace jx::os
