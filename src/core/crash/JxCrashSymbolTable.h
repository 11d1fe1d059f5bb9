// JxCrashSymbolTable.h: the symbols of one loaded module, in a form a signal handler can
// search: sorted by address, names demangled, in memory kept for the process.
//   SymbolTable table{};
//   if (!readFileSymbols(path, info, table)) (void)buildSymbolTable(dynamicSymbols, table); // at install
//   const SymbolEntry* s = symbolAt(table, address - base);  // in the handler: s->name
// The full table (.symtab) lies in the module's file, not in its mapped segments; it is
// read from the file at install. Demangling allocates, so it happens at install too.
// Private to src/core/crash.
#pragma once
#include <link.h>

#include <cstddef>
#include <cstdint>

namespace jx::crash::detail {

// An ELF symbol table as it lies in memory.
struct RawSymbols {
    const ElfW(Sym)* symbols = nullptr;
    std::size_t count = 0;
    const char* strings = nullptr;
    std::size_t stringsSize = 0;
};

struct SymbolEntry {
    std::uintptr_t start; // relative to the module's load base
    std::uintptr_t size;  // 0: only its own address
    const char* name;
};

// Owns its memory; a table the handler may still read is never released.
struct SymbolTable {
    const SymbolEntry* entries = nullptr; // sorted by start
    std::size_t count = 0;
    std::size_t mappedBytes = 0;
};

// Builds the table from the code and data symbols of `raw`. False without memory or
// without any such symbol.
[[nodiscard]] bool buildSymbolTable(const RawSymbols& raw, SymbolTable& table) noexcept;

// Gives the table's memory back; it is empty afterwards.
void releaseSymbolTable(SymbolTable& table) noexcept;

// The table of the .symtab of the file at `path`, when that file is the module `info`
// describes (the same loadable segments). False when it has none or does not match.
[[nodiscard]] bool readFileSymbols(const char* path, const dl_phdr_info& info, SymbolTable& table) noexcept;

// The symbol that holds `offset` (an address less the module's base): the highest-placed
// one whose extent holds it. Async-signal-safe.
const SymbolEntry* symbolAt(const SymbolTable& table, std::uintptr_t offset) noexcept;

} // namespace jx::crash::detail
