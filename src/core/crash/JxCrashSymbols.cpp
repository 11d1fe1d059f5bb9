#include "core/crash/JxCrashSymbols.h"
#include "core/crash/JxCrashSymbolTable.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace jx::crash::detail {

namespace {

// What the handler needs of one module: its address range and its symbols.
struct Module {
    std::uintptr_t base;
    std::uintptr_t lo;
    std::uintptr_t hi;
    SymbolTable symbols;
};

constexpr std::size_t kMaxModules = 512;
// Written at install on the main thread. The handlers are in place by then, so a crash
// may read the table while it grows: entries from g_published on are being prepared and
// only the handler's view, g_published, is moved on once they are complete and pinned.
Module g_modules[kMaxModules];
std::size_t g_moduleCount = 0;
std::atomic<std::size_t> g_published{0};

std::uintptr_t dynamicPointer(std::uintptr_t value, std::uintptr_t base)
{
    // The loader relocates most dynamic entries in place; the vDSO's and a read-only
    // section's stay relative to the base.
    return value < base ? value + base : value;
}

// The number of symbols behind a GNU hash table: one past the last chain's end.
std::size_t gnuHashSymbolCount(const std::uint32_t* table)
{
    const std::uint32_t buckets = table[0];
    const std::uint32_t offset = table[1];
    const std::uint32_t bloomWords = table[2];
    const auto* bucket = reinterpret_cast<const std::uint32_t*>(
        reinterpret_cast<const ElfW(Addr)*>(table + 4) + bloomWords);
    const std::uint32_t* chain = bucket + buckets;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i)
        last = bucket[i] > last ? bucket[i] : last;
    if (last < offset)
        return offset;
    while ((chain[last - offset] & 1u) == 0)
        ++last;
    return last + 1;
}

bool known(std::uintptr_t base)
{
    for (std::size_t i = 0; i < g_moduleCount; ++i)
        if (g_modules[i].base == base)
            return true;
    return false;
}

struct Named {
    std::uintptr_t base;
    std::string name;
};

int recordModule(dl_phdr_info* info, std::size_t, void* names)
{
    if (g_moduleCount == kMaxModules || known(info->dlpi_addr))
        return 0;
    Module m{};
    m.base = info->dlpi_addr;
    m.lo = ~std::uintptr_t{0};
    const ElfW(Dyn)* dynamic = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            const std::uintptr_t start = m.base + ph.p_vaddr;
            m.lo = start < m.lo ? start : m.lo;
            m.hi = start + ph.p_memsz > m.hi ? start + ph.p_memsz : m.hi;
        } else if (ph.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(m.base + ph.p_vaddr);
        }
    }
    if (m.hi == 0)
        return 0;
    RawSymbols exported;
    const std::uint32_t* sysvHash = nullptr;
    const std::uint32_t* gnuHash = nullptr;
    for (const ElfW(Dyn)* d = dynamic; d && d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: exported.symbols = reinterpret_cast<const ElfW(Sym)*>(dynamicPointer(d->d_un.d_ptr, m.base)); break;
        case DT_STRTAB: exported.strings = reinterpret_cast<const char*>(dynamicPointer(d->d_un.d_ptr, m.base)); break;
        case DT_STRSZ: exported.stringsSize = d->d_un.d_val; break;
        case DT_HASH: sysvHash = reinterpret_cast<const std::uint32_t*>(dynamicPointer(d->d_un.d_ptr, m.base)); break;
        case DT_GNU_HASH: gnuHash = reinterpret_cast<const std::uint32_t*>(dynamicPointer(d->d_un.d_ptr, m.base)); break;
        default: break;
        }
    }
    if (exported.symbols && exported.strings) {
        if (sysvHash)
            exported.count = sysvHash[1];
        else if (gnuHash)
            exported.count = gnuHashSymbolCount(gnuHash);
    }
    // The file's full table names the module's own functions too; the exported symbols
    // are all a stripped file (or the vDSO, which has none) offers.
    const char* name = info->dlpi_name;
    const char* file = name == nullptr || name[0] == '\0' ? "/proc/self/exe" : name;
    if (std::strchr(file, '/') == nullptr || !readFileSymbols(file, *info, m.symbols))
        (void)buildSymbolTable(exported, m.symbols); // none: addresses stay bare
    g_modules[g_moduleCount++] = m;
    if (info->dlpi_name && info->dlpi_name[0] != '\0')
        static_cast<std::vector<Named>*>(names)->push_back({m.base, info->dlpi_name});
    return 0;
}

std::uintptr_t parseHex(const char*& p)
{
    std::uintptr_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = (value << 4) | static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = (value << 4) | static_cast<std::uintptr_t>(c - 'a' + 10);
        else
            return value;
    }
}

// The file mapped at `lookup` according to /proc/self/maps: its path and the address
// its offset 0 would have. False for an anonymous mapping or none.
bool mappedFileAt(std::uintptr_t lookup, char* path, std::size_t capacity, std::uintptr_t& fileBase)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    std::size_t used = 0;
    bool done = false;
    bool found = false;
    while (!done) {
        const ssize_t n = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
        std::size_t start = 0;
        for (std::size_t i = 0; i < used && !done; ++i) {
            if (buffer[i] != '\n')
                continue;
            buffer[i] = '\0';
            // "start-end perms offset dev inode   path"
            const char* p = buffer + start;
            start = i + 1;
            const std::uintptr_t lo = parseHex(p);
            if (*p++ != '-')
                continue;
            const std::uintptr_t hi = parseHex(p);
            if (lookup < lo || lookup >= hi)
                continue;
            done = true;
            std::uintptr_t offset = 0;
            for (int field = 0; *p && field < 4; ++field) { // perms, offset, dev, inode
                while (*p == ' ')
                    ++p;
                if (field == 1)
                    offset = parseHex(p);
                while (*p && *p != ' ')
                    ++p;
            }
            while (*p == ' ')
                ++p;
            if (*p == '/') { // else anonymous, the stack, the vDSO: no file
                (void)copyText(path, capacity, p); // a cut path still names the file
                fileBase = lo - offset;
                found = true;
            }
        }
        std::memmove(buffer, buffer + start, used - start);
        used -= start;
        if (used == sizeof buffer - 1)
            used = 0; // a line longer than the buffer: dropped
    }
    ::close(fd);
    return found;
}

} // namespace

void prepareSymbols() noexcept
{
    try {
        std::vector<Named> names;
        ::dl_iterate_phdr(recordModule, &names);
        // Kept loaded: the table names the modules' address ranges. One that cannot be
        // pinned could leave its range to another module, so the handler does not read it.
        const std::size_t first = g_published.load(std::memory_order_relaxed);
        for (const Named& n : names) {
            if (::dlopen(n.name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr)
                continue;
            for (std::size_t i = first; i < g_moduleCount; ++i)
                if (g_modules[i].base == n.base) {
                    releaseSymbolTable(g_modules[i].symbols);
                    g_modules[i] = g_modules[--g_moduleCount];
                    break;
                }
        }
        g_published.store(g_moduleCount, std::memory_order_release);
    } catch (...) {
        // Out of memory at start-up: the modules recorded by this call are pinned by
        // nothing, so none of them are used.
        const std::size_t first = g_published.load(std::memory_order_relaxed);
        for (std::size_t i = first; i < g_moduleCount; ++i)
            releaseSymbolTable(g_modules[i].symbols);
        g_moduleCount = first;
    }
}

void writeFrame(FdWriter& out, std::uintptr_t address, bool isReturnAddress) noexcept
{
    const std::uintptr_t lookup = isReturnAddress ? address - 1 : address;
    const std::size_t published = g_published.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < published; ++i) {
        const Module& m = g_modules[i];
        if (lookup < m.lo || lookup >= m.hi)
            continue;
        if (const SymbolEntry* s = symbolAt(m.symbols, lookup - m.base)) {
            out.text(s->name).text(" + ").hex(address - (m.base + s->start));
            out.text("  (").hex(address).text(")");
            return;
        }
        break;
    }
    char path[1024];
    std::uintptr_t fileBase = 0;
    out.hex(address);
    if (mappedFileAt(lookup, path, sizeof path, fileBase))
        out.text("  (").text(path).text(" + ").hex(address - fileBase).text(")");
}

} // namespace jx::crash::detail
