// XRequestCounter.h: what one client sends the X server, as the server's RECORD extension
// reports it: every request's bytes; of the requests that put pixels (PutImage, MIT-SHM's
// ShmPutImage, and CopyArea and RENDER's Composite, which Cairo's Xlib surface sends from
// its own shared pixmaps) their count, the frames they make (those of one server
// millisecond are one frame, and a CopyArea's with what follows it within two), the
// pixel bytes they cover and of those the ones CopyArea moves; and the shared segments
// the client attaches (ShmAttach).
//   XRequestCounter counter;  ASSERT_TRUE(counter.start(xvfbDisplay(), consoleWindow));
//   ... XRequestCounter::Counts c = counter.counts();
// Test thread; the counts are read under a lock while a thread of its own records.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace jx::test {

class XRequestCounter {
public:
    struct Counts {
        std::uint64_t requests = 0;
        std::uint64_t requestBytes = 0;
        std::uint64_t imageRequests = 0;
        std::uint64_t frames = 0;
        std::uint64_t imageBytes = 0;
        // Of imageRequests and imageBytes, the CopyAreas and the bytes they moved within
        // the server rather than sent.
        std::uint64_t moves = 0;
        std::uint64_t movedBytes = 0;
        std::uint64_t segmentsAttached = 0;
    };

    XRequestCounter();
    ~XRequestCounter(); // stops
    XRequestCounter(const XRequestCounter&) = delete;
    XRequestCounter& operator=(const XRequestCounter&) = delete;

    // Records the client that owns the resource (one of its windows); false when the
    // server has no RECORD or refuses.
    [[nodiscard]] bool start(const std::string& display, unsigned long resource);
    void stop();
    Counts counts() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace jx::test
