// JxCrashSymbols.h: names for the addresses of a crash's stack trace, without the loader.
//   jx::crash::detail::prepareSymbols();                 // at install, before any crash
//   jx::crash::detail::writeFrame(out, address, isCall); // in the signal handler
// The handler must not call dladdr: it waits for the loader's lock, which a thread inside
// dlopen may hold for ever (a constructor that sleeps). prepareSymbols records, for each
// module loaded at install, its symbols (the file's full table, else the exported ones),
// demangled, and keeps the module loaded; writeFrame then reads only that table and
// /proc/self/maps. Private to src/core/crash.
#pragma once
#include "core/crash/JxCrashWriter.h"

#include <cstdint>

namespace jx::crash::detail {

// Records the modules loaded now (the main program and its libraries). Main thread, at
// install, after the handlers: writeFrame sees a call's modules once all are complete.
// A second call adds modules loaded since.
void prepareSymbols() noexcept;

// One trace line's text after "  #NN  ": "symbol + 0xoff  (0xaddress)" for a symbol of
// a prepared module, "0xaddress  (path + 0xoff)" for another mapped file, else
// "0xaddress". A return address (isReturnAddress) is looked up one byte earlier, inside
// the call: after a call that does not return it lies past the caller's end.
// Async-signal-safe.
void writeFrame(FdWriter& out, std::uintptr_t address, bool isReturnAddress) noexcept;

} // namespace jx::crash::detail
