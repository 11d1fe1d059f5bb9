// SharedLibrary.h: a shared library opened by file name at run time, and its entry points.
//   auto lib = jx::os::SharedLibrary::open({"libcrypto.so.3", "libcrypto.so.1.1"});
//   auto found = lib.resolve(entries);   // addresses in entry order, missing names listed
// Any thread; a library object belongs to one owner. Nothing here logs.
#pragma once
#include <span>
#include <string>
#include <vector>

namespace jx::os {

// One entry point to look up; a missing required entry makes the resolution incomplete.
struct LibraryEntry {
    const char* name;
    bool required;
};

struct LibraryResolution {
    std::vector<void*> addresses;    // one per entry, in entry order; null when missing
    std::vector<std::string> missing; // every missing name, in entry order
    bool complete = true;             // no required entry is missing
};

class SharedLibrary {
public:
    SharedLibrary() = default;
    // The first file that opens with RTLD_NOW | RTLD_LOCAL, trying every prefix for the
    // first name before the next name; a prefix is glued to the name as it is (an empty
    // prefix gives the loader's normal search). Not open when nothing opens.
    static SharedLibrary open(const std::vector<std::string>& names,
                              const std::vector<std::string>& prefixes = {std::string()});
    // Closes the library unless keepLoaded was called.
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isOpen() const noexcept { return handle_ != nullptr; }
    // The prefixed file name that opened; empty when not open.
    const std::string& fileName() const noexcept { return fileName_; }
    // Looks every entry up in the library and the libraries it depends on. Not open:
    // every entry is missing.
    LibraryResolution resolve(std::span<const LibraryEntry> entries) const;
    // Leaves the library mapped for the rest of the process: code that holds its entry
    // points may outlive this object.
    void keepLoaded() noexcept { keep_ = true; }

private:
    void close_() noexcept;

    void* handle_ = nullptr;
    std::string fileName_;
    bool keep_ = false;
};

} // namespace jx::os
