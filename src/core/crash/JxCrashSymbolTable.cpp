/*
 * Builds and searches a module's address-to-name table. The slow work is done ahead of a crash:
 * the module's file is checked against its mapped segments, its symbols are filtered, demangled
 * and sorted, and the result is copied into a single read-only mapping. symbolAt then only reads
 * that mapping, without allocating or locking, which is what lets a signal handler call it. It
 * relies on the sort order buildSymbolTable establishes, and the entries and names it returns live
 * only until releaseSymbolTable.
 */
#include "core/crash/JxCrashSymbolTable.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace jx::crash::detail {

namespace {

// A symbol worth naming a frame after: defined and placed code (a label of hand-written
// code has no type). Data is left out: frames lie in code, and the many vtables and type
// names would only cost demangling at start.
bool namesCode(const ElfW(Sym)& s, std::size_t stringsSize)
{
    const unsigned type = ELF64_ST_TYPE(s.st_info);
    // Absolute symbols are left out because their values do not move with the load base, while
    // lookups use offsets from it. The st_name bound must hold before the caller forms a pointer
    // into the strings.
    return s.st_shndx != SHN_UNDEF && s.st_shndx != SHN_ABS && s.st_value != 0 &&
           (type == STT_FUNC || type == STT_GNU_IFUNC || type == STT_NOTYPE) && s.st_name != 0 &&
           s.st_name < stringsSize;
}

void appendReadableName(std::string& text, const char* name)
{
    // Only names with the C++ prefix go to the demangler, which also accepts bare type codes: a C
    // function called "i" would come back as "int".
    if (name[0] == '_' && name[1] == 'Z') {
        int status = 0;
        // With a null buffer the demangler allocates the result with malloc, so it has to be
        // released with free.
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (demangled != nullptr && status == 0) {
            text += demangled;
            std::free(demangled);
            return;
        }
        std::free(demangled);
    }
    text += name;
}

bool readAt(int fd, void* out, std::size_t bytes, off_t offset)
{
    auto* p = static_cast<char*>(out);
    while (bytes > 0) {
        // pread may return fewer bytes than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated; end of file before the last byte is a failure.
        const ssize_t n = ::pread(fd, p, bytes, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        bytes -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// The loadable segments of the file are the ones the loader mapped: the file is the module.
bool sameSegments(const std::vector<ElfW(Phdr)>& file, const dl_phdr_info& info)
{
    // A file replaced on disk after loading could have another layout, and its symbols would then
    // put wrong names on addresses.
    if (file.size() != info.dlpi_phnum)
        return false;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const ElfW(Phdr)& mapped = info.dlpi_phdr[i];
        if (file[i].p_type != mapped.p_type)
            return false;
        // Other segment kinds need only the same type in the same place; loadable ones must also
        // agree in address, memory size and file offset.
        if (mapped.p_type == PT_LOAD && (file[i].p_vaddr != mapped.p_vaddr || file[i].p_memsz != mapped.p_memsz ||
                                         file[i].p_offset != mapped.p_offset))
            return false;
    }
    return true;
}

bool readOpenFileSymbols(int fd, const dl_phdr_info& info, SymbolTable& table)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    const auto fits = [fileSize](std::uint64_t offset, std::uint64_t bytes) {
        // Subtracting after the first test cannot wrap, whereas offset + bytes could. With a file
        // of 100 bytes, offset 90 and 20 bytes fail, as 20 > 10.
        return offset <= fileSize && bytes <= fileSize - offset;
    };
    ElfW(Ehdr) header{};
    // The class and entry sizes must match this build's structures, because the tables are read
    // straight into arrays of them. The ranges are checked before those arrays are allocated.
    if (!readAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_shentsize != sizeof(ElfW(Shdr)) ||
        !fits(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr))) ||
        !fits(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr))))
        return false;
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readAt(fd, segments.data(), segments.size() * sizeof(ElfW(Phdr)), static_cast<off_t>(header.e_phoff)) ||
        !sameSegments(segments, info))
        return false;
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    if (!readAt(fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), static_cast<off_t>(header.e_shoff)))
        return false;
    for (const ElfW(Shdr)& section : sections) {
        // sh_link is the index of the string section that holds this table's names, so it is
        // bounded before it is used.
        if (section.sh_type != SHT_SYMTAB || section.sh_entsize != sizeof(ElfW(Sym)) ||
            section.sh_link >= sections.size())
            continue;
        const ElfW(Shdr)& names = sections[section.sh_link];
        // Checked before the sizes are used for allocation, so a damaged header cannot ask for
        // more than the file holds.
        if (!fits(section.sh_offset, section.sh_size) || !fits(names.sh_offset, names.sh_size))
            return false;
        std::vector<ElfW(Sym)> symbols(section.sh_size / sizeof(ElfW(Sym)));
        std::vector<char> strings(names.sh_size + 1, '\0'); // the last byte ends a cut name
        if (!readAt(fd, symbols.data(), symbols.size() * sizeof(ElfW(Sym)), static_cast<off_t>(section.sh_offset)) ||
            !readAt(fd, strings.data(), names.sh_size, static_cast<off_t>(names.sh_offset)))
            return false;
        // The first usable symbol table decides the result. The local vectors may go afterwards,
        // since buildSymbolTable copies what it keeps.
        return buildSymbolTable({symbols.data(), symbols.size(), strings.data(), strings.size()}, table);
    }
    return false;
}

} // namespace

bool buildSymbolTable(const RawSymbols& raw, SymbolTable& table) noexcept
{
    try {
        struct Pending {
            std::uintptr_t start;
            std::uintptr_t size;
            // An offset into text, not a pointer, because text may move as it grows. It becomes a
            // pointer once the names have their final place.
            std::size_t name;
        };
        std::vector<Pending> pending;
        pending.reserve(raw.count);
        std::string text;
        text.reserve(raw.stringsSize * 2); // demangled names run longer than mangled ones
        for (std::size_t i = 0; i < raw.count; ++i) {
            const ElfW(Sym)& s = raw.symbols[i];
            if (!namesCode(s, raw.stringsSize))
                continue;
            const char* name = raw.strings + s.st_name;
            if (std::memchr(name, '\0', raw.stringsSize - s.st_name) == nullptr)
                continue; // runs past the table
            // The offset is taken before the name is appended: if the first readable name is
            // "main", it starts at 0 and the next at 5, after the terminator.
            pending.push_back({s.st_value, s.st_size, text.size()});
            appendReadableName(text, name);
            text += '\0';
        }
        if (pending.empty())
            return false;
        // symbolAt searches by halves and needs this order. Symbols with the same start may end up
        // in any order among themselves.
        std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.start < b.start; });
        // Kept for the life of the process: the handler may need it at any time.
        const std::size_t entryBytes = pending.size() * sizeof(SymbolEntry);
        // One mapping holds both parts, entries first so that they are aligned, names behind them.
        // Three entries of 24 bytes put the first name at byte 72.
        void* memory = ::mmap(nullptr, entryBytes + text.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return false;
        char* names = static_cast<char*>(memory) + entryBytes;
        std::memcpy(names, text.data(), text.size());
        auto* entries = static_cast<SymbolEntry*>(memory);
        for (std::size_t i = 0; i < pending.size(); ++i)
            entries[i] = SymbolEntry{pending[i].start, pending[i].size, names + pending[i].name};
        (void)::mprotect(memory, entryBytes + text.size(), PROT_READ); // a stray store cannot change it
        // table is set only once everything has succeeded, so a failure leaves it untouched. Its
        // old pointer is overwritten without being unmapped, so pass an empty table.
        table.entries = entries;
        table.count = pending.size();
        table.mappedBytes = entryBytes + text.size();
        return true;
    } catch (...) {
        return false; // out of memory at start-up: the caller falls back
    }
}

void releaseSymbolTable(SymbolTable& table) noexcept
{
    // The names lie in the same mapping, so this also ends every name pointer handed out from the
    // table.
    if (table.mappedBytes != 0)
        (void)::munmap(const_cast<SymbolEntry*>(table.entries), table.mappedBytes);
    table = SymbolTable{};
}

bool readFileSymbols(const char* path, const dl_phdr_info& info, SymbolTable& table) noexcept
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool read = false;
    try {
        // The vectors inside may throw when memory runs out; catching that here lets the
        // descriptor be closed and keeps the noexcept promise.
        read = readOpenFileSymbols(fd, info, table);
    } catch (...) {
        read = false;
    }
    ::close(fd);
    return read;
}

const SymbolEntry* symbolAt(const SymbolTable& table, std::uintptr_t offset) noexcept
{
    // The first entry placed past the offset; the candidates lie below it.
    std::size_t lo = 0;
    // The range is half-open, so an empty table skips both loops and gives null.
    std::size_t hi = table.count;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        // A start equal to the offset counts as below it, so the first byte of a function finds
        // that function.
        if (table.entries[mid].start <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Bounded: symbols nested in a larger one are few.
    for (std::size_t i = lo, steps = 0; i > 0 && steps < 256; --i, ++steps) {
        // Walks down from the nearest start, so the inner of two nested symbols wins. With A at
        // 0x100 (size 0x80) and B at 0x120 (size 0x10), offset 0x128 gives B; 0x140 is past B's
        // end and gives A.
        const SymbolEntry& e = table.entries[i - 1];
        // start is never above offset here, so the subtraction cannot wrap. The end is exclusive:
        // start + size belongs to the next symbol.
        if (e.size == 0 ? offset == e.start : offset - e.start < e.size)
            return &e;
    }
    // Null when the offset lies in a gap, before the first symbol, or beyond the reach of the
    // bounded walk.
    return nullptr;
}

} // namespace jx::crash::detail
