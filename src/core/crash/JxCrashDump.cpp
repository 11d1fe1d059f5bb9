#include "core/crash/JxCrashDump.h"

#include "core/crash/JxCrashSymbols.h"
#include "core/os/FileIo.h"
#include "core/os/Thread.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace jx::crash::detail {

namespace {

constexpr int kMaxFrames = 64;
constexpr std::size_t kStackCopyLimit = 64 * 1024;

// The CPU is chosen here once: where the interrupted context keeps its instruction and
// stack pointers, and which registers the dump lists.
#if defined(__x86_64__)
std::uintptr_t instructionPointerOf(const mcontext_t& m) { return static_cast<std::uintptr_t>(m.gregs[REG_RIP]); }
std::uintptr_t stackPointerOf(const mcontext_t& m) { return static_cast<std::uintptr_t>(m.gregs[REG_RSP]); }
void writeRegistersOf(FdWriter& out, const mcontext_t& m)
{
    static const struct { const char* name; int index; } regs[] = {
        {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
        {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
        {"r9", REG_R9}, {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
        {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO}};
    for (const auto& r : regs)
        out.text("reg ").text(r.name).text("=").hex(static_cast<std::uint64_t>(m.gregs[r.index]), 16).text("\n");
}
#elif defined(__aarch64__)
std::uintptr_t instructionPointerOf(const mcontext_t& m) { return static_cast<std::uintptr_t>(m.pc); }
std::uintptr_t stackPointerOf(const mcontext_t& m) { return static_cast<std::uintptr_t>(m.sp); }
void writeRegistersOf(FdWriter& out, const mcontext_t& m)
{
    for (int i = 0; i < 31; ++i)
        out.text("reg x").decimal(i).text("=").hex(m.regs[i], 16).text("\n");
    out.text("reg sp=").hex(m.sp, 16).text("\n");
    out.text("reg pc=").hex(m.pc, 16).text("\n");
}
#else
// Another CPU: no registers, the trace starts at the handler and no stack is copied.
std::uintptr_t instructionPointerOf(const mcontext_t&) { return 0; }
std::uintptr_t stackPointerOf(const mcontext_t&) { return 0; }
void writeRegistersOf(FdWriter&, const mcontext_t&) {}
#endif

std::uintptr_t instructionPointer(const ucontext_t* uc)
{
    return uc ? instructionPointerOf(uc->uc_mcontext) : 0;
}

std::uintptr_t stackPointer(const ucontext_t* uc)
{
    return uc ? stackPointerOf(uc->uc_mcontext) : 0;
}

void writeRegisters(FdWriter& out, const ucontext_t* uc)
{
    if (uc)
        writeRegistersOf(out, uc->uc_mcontext);
}

// One line of /proc/self/maps: "start-end perms ...".
struct MapRange {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readable = false;
};

bool parseHex(const char*& p, std::uintptr_t& value)
{
    value = 0;
    const char* begin = p;
    for (;; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = (value << 4) | static_cast<std::uintptr_t>(digit);
    }
    return p != begin;
}

bool parseMapLine(const char* line, MapRange& range)
{
    const char* p = line;
    if (!parseHex(p, range.start) || *p != '-')
        return false;
    ++p;
    if (!parseHex(p, range.end) || *p != ' ')
        return false;
    range.readable = p[1] == 'r';
    return true;
}

// Calls fn(line) for each line of /proc/self/maps, reading through a fixed buffer.
template <class Fn>
void forEachMapLine(Fn&& fn)
{
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char buffer[4096];
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + used, sizeof buffer - 1 - used);
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
        std::size_t start = 0;
        for (std::size_t i = 0; i < used; ++i) {
            if (buffer[i] != '\n')
                continue;
            buffer[i] = '\0';
            if (!fn(buffer + start)) {
                ::close(fd);
                return;
            }
            start = i + 1;
        }
        std::memmove(buffer, buffer + start, used - start);
        used -= start;
        if (used == sizeof buffer - 1)
            used = 0; // a line longer than the buffer: drop it
    }
    ::close(fd);
}

// The readable bytes of the faulting stack from sp upwards. After an overflow sp lies
// in the guard below the stack (or below that); the copy then starts where the guard
// ends, so the guard itself is never read.
void findStackRange(std::uintptr_t sp, std::uintptr_t& lo, std::uintptr_t& hi)
{
    lo = hi = 0;
    if (sp == 0)
        return;
    MapRange containing{};
    bool found = false;
    forEachMapLine([&](const char* line) {
        MapRange r{};
        if (parseMapLine(line, r) && sp >= r.start && sp < r.end) {
            containing = r;
            found = true;
            return false;
        }
        return true;
    });
    if (found && containing.readable) {
        lo = sp >= containing.start + 128 ? sp - 128 : containing.start;
        hi = containing.end - lo > kStackCopyLimit ? lo + kStackCopyLimit : containing.end;
        return;
    }
    // In the guard or in no mapping: the first readable mapping just above.
    const std::uintptr_t from = found ? containing.end : sp;
    MapRange above{};
    bool haveAbove = false;
    forEachMapLine([&](const char* line) {
        MapRange r{};
        if (parseMapLine(line, r) && r.start >= from && r.readable && (found ? r.start == from : r.start - from < 4096)) {
            above = r;
            haveAbove = true;
            return false;
        }
        return true;
    });
    if (!haveAbove)
        return;
    lo = above.start;
    hi = above.end - lo > kStackCopyLimit ? lo + kStackCopyLimit : above.end;
}

} // namespace

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void writeStackTrace(FdWriter& out, const ucontext_t* uc)
{
    // backtrace was loaded at install; its unwinder finds each frame's unwind data through
    // the loader's lock-free object lookup, and names come from the table prepared then.
    void* frames[kMaxFrames + 16];
    const int count = ::backtrace(frames, kMaxFrames + 16);
    // Skip the handler's own frames: start at the faulting instruction when it shows.
    const std::uintptr_t pc = instructionPointer(uc);
    int first = -1;
    for (int i = 0; i < count && pc != 0; ++i) {
        const std::uintptr_t f = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (f == pc || f == pc + 1) {
            first = i;
            break;
        }
    }
    out.text("\nStack trace:\n");
    for (int i = first < 0 ? 0 : first, n = 0; i < count && n < kMaxFrames; ++i, ++n) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (address == 0)
            break;
        out.text("  #");
        if (n < 10)
            out.text("0");
        out.decimal(n).text("  ");
        // Every frame but the faulting instruction is a return address.
        writeFrame(out, address, i != first);
        out.text("\n");
    }
}

bool writeDump(int fd, const char* applicationName, const char* ts, int sig, const siginfo_t* info,
               const ucontext_t* uc)
{
    FdWriter out(fd);
    out.text("JXCRASHDUMP 1\n");
    out.text("app=").escaped(applicationName).text("\n");
    out.text("time=").text(ts).text("\n");
    out.text("pid=").decimal(::getpid()).text("\n");
    out.text("tid=").decimal(jx::os::currentThreadId()).text("\n");
    out.text("signal=").decimal(sig).text("\n");
    out.text("code=").decimal(info ? info->si_code : 0).text("\n");
    out.text("address=").hex(info && info->si_code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0).text("\n");
    writeRegisters(out, uc);
    std::uintptr_t lo = 0, hi = 0;
    findStackRange(stackPointer(uc), lo, hi);
    out.text("stack=").hex(lo).text(" ").decimal(static_cast<long long>(hi - lo)).text("\n");
    if (!out.flush())
        return false;
    // Straight to the kernel: the bytes are read by the system call only, so neither a
    // sanitizer's poisoned stack slots nor a vanished page can fault here. The stack may
    // end early (a page gone), which still leaves a whole dump.
    for (std::uintptr_t p = lo; p < hi;) {
        const long n = ::syscall(SYS_write, fd, reinterpret_cast<const void*>(p), hi - p);
        if (n < 0 && (errno == EFBIG || errno == ENOSPC || errno == EDQUOT || errno == EIO))
            return false;
        if (n <= 0)
            break;
        p += static_cast<std::uintptr_t>(n);
    }
    out.text("\nmaps\n");
    if (!out.flush())
        return false;
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        long n;
        while ((n = jx::os::readSome(maps, buffer, sizeof buffer)) > 0)
            if (!jx::os::writeAll(fd, buffer, static_cast<std::size_t>(n))) {
                ::close(maps);
                return false;
            }
        ::close(maps);
    }
    return true;
}

} // namespace jx::crash::detail
