// JxLaunchLogStream.h: the control API's log stream: a tap on the process logger, the
// backlog of the last lines, and the server-sent event stream to every attached client.
//   auto* stream = new jx::launch::JxLaunchLogStream(app, controller);
//   stream->installLogTap();
//   // GET /api/launch/logs/stream, after the bearer check:
//   stream->handleLogStream(context);   // the session then hands the socket over
// The launcher's loop thread owns the stream, its backlog and its subscribers. Only the
// logger sink runs on other threads: it queues the line under a lock and wakes the
// loop with one object event, which a full fiber pool delays but never refuses.
#pragma once
#include "core/io/http/JxHttpContext.h"
#include "core/object/JxObject.h"
#include "core/types/JxString.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace jx {
class JxAbstractSocket;
class JxCoreApplication;
class JxTimer;
} // namespace jx

namespace jx::launch {

struct LogBacklogEntry {
    std::int64_t sequence = 0;
    JxString line;
};

// One event: "id: " line when id > 0, "event: " line unless the name is empty, one
// "data: " line per line-feed-separated piece ("data:\n" for an empty text), then "\n".
JxString formatSseEvent(const JxString& name, const JxString& data, std::int64_t id);
// The text without its trailing "\n" and "\r" characters, in any mix.
JxString stripTrailingLineBreaks(const JxString& text);
// The query parameter "backlog", trimmed: absent or empty gives 32; otherwise its
// integer value (0 for a text that is not a 32-bit integer; never logged), clamped to
// 0..capacity.
int logBacklogFromQuery(const JxHttpRequest& request, int capacity);
// The first id of a run started at the wall-clock time: its milliseconds since 1970
// times 1000, plus 1. A later run's ids all lie above an earlier one's unless that run
// logged more than a million lines a second; they stay below 2^53, exact as numbers in
// any JSON client.
std::int64_t runFirstSequence(std::int64_t epochMs);
// The request's Last-Event-ID as a sequence, -1 when absent or not a number >= 0.
std::int64_t lastEventIdFromRequest(const JxHttpRequest& request);
// The raw response head that starts every stream.
JxString logStreamResponseHead();

class JxLaunchLogStream : public JxObject {
    JX_OBJECT(JxLaunchLogStream, JxObject)

public:
    static constexpr int kBacklogCapacity = 200;
    static constexpr int kDefaultBacklogRequest = 32;
    static constexpr int kDefaultHeartbeatMs = 15000;
    // Lines queued for one subscriber at most; past it the oldest go, told by one notice.
    static constexpr std::uint64_t kDefaultMaxUnsentBytes = 1u << 20;
    // A subscriber whose peer takes no byte for this long while lines are dropped for it
    // counts as stalled and is closed. A slow reader that keeps taking is only told.
    static constexpr int kDefaultStallCloseMs = 10000;
    // The reconnect delay sent to clients with the greeting.
    static constexpr int kRetryMs = 1000;
    // What the socket's own buffer holds before lines wait in the subscriber's queue.
    static constexpr std::uint64_t kSocketHighWater = 64u << 10;
    // Queued framed bytes that are written at once instead of at the end of the turn: a
    // chatty child's reads must not hold the first line back.
    static constexpr std::size_t kFlushBytes = 64u << 10;
    // Lines the sink holds for the loop; more are counted and reported as dropped.
    static constexpr std::size_t kDefaultTapQueueLines = 4096;

    // Lines go to the application's loop thread, which must be the calling one.
    explicit JxLaunchLogStream(JxCoreApplication* app, JxObject* parent = nullptr);
    // Removes the tap, then every subscriber with closing.
    ~JxLaunchLogStream() override;

    // Registers the logger sink once; later calls do nothing.
    void installLogTap();
    void removeLogTap();
    bool hasLogTap() const noexcept { return sinkId_ != 0; }

    // The inner handler of GET /api/launch/logs/stream: asks the session for the socket
    // (raw takeover, no head written by the session) and marks the context answered.
    void handleLogStream(JxHttpContext& context);
    // Takes the socket over: head, greeting with backlogCount, the last backlogRequest
    // lines, then every new line and a heartbeat per interval. Clamped to 0..capacity.
    // A client that resumes (lastEventId >= 0, from its Last-Event-ID) gets the stored
    // lines after that id instead, with a notice first when some of them are gone or
    // the id is one this run has not reached (the launcher started again).
    void attachSubscriber(JxAbstractSocket* socket, int backlogRequest, std::int64_t lastEventId = -1);
    // Stores a line (trailing line breaks removed; empty lines are dropped) and queues
    // it for every subscriber. The lines of one loop turn leave together, one write per
    // subscriber, at the end of the turn or once kFlushBytes gather (flushPending does it
    // at once).
    void appendLine(const JxString& line);
    // Writes the queued lines to every subscriber now.
    void flushPending();

    // Settings for tests and tools; the heartbeat applies to later subscribers.
    void setHeartbeatIntervalMs(int ms) noexcept { heartbeatMs_ = ms; }
    int heartbeatIntervalMs() const noexcept { return heartbeatMs_; }
    void setMaxUnsentBytes(std::uint64_t bytes) noexcept { maxUnsentBytes_ = bytes; }
    void setStallCloseMs(int ms) noexcept { stallCloseMs_ = ms; }
    void setTapQueueCapacity(std::size_t lines);
    // The sequence of the first line, before any is stored (1 unless set). The launcher
    // begins each run's ids where no earlier run's can be (runFirstSequence), so an id
    // a client brings back tells whether it is of this run, in the same decimal format.
    void setFirstSequence(std::int64_t first) noexcept;
    std::int64_t firstSequence() const noexcept { return firstSequence_; }

    int backlogCapacity() const noexcept { return kBacklogCapacity; }
    const std::deque<LogBacklogEntry>& backlog() const noexcept { return backlog_; }
    std::int64_t nextSequence() const noexcept { return nextSequence_; }
    std::size_t subscriberCount() const noexcept { return subscribers_.size(); }
    bool isSubscriber(const JxAbstractSocket* socket) const noexcept;
    // Lines dropped for slow subscribers since the start, over all of them.
    std::uint64_t droppedForSubscribers() const noexcept { return droppedForSubscribers_; }

    // Takes the drain event of the tap and the flush event of the queued lines.
    bool event(JxEvent* event) override;

    struct Tap; // shared with the sink, which may outlive the stream by one late call

private:
    struct Batch {
        JxString bytes;
        std::uint64_t lines = 0;
    };
    struct Subscriber {
        JxAbstractSocket* socket = nullptr;
        JxTimer* heartbeat = nullptr;
        std::deque<Batch> queued; // waiting for room in the socket's buffer
        std::uint64_t queuedBytes = 0;
        std::uint64_t droppedLines = 0;    // since the last notice
        std::uint64_t handedBytes = 0;     // given to the socket in all
        std::uint64_t takenMark = 0;       // what the peer had taken when last seen taking
        std::int64_t takenAtMs = 0;        // when it was last seen taking
        bool pumping = false;
    };

    void drainTap_();
    Subscriber* find_(const JxAbstractSocket* socket);
    // Queues the batch for the subscriber, dropping its oldest past the bound, and writes
    // what the socket has room for. False when the subscriber was removed.
    bool deliver_(JxAbstractSocket* socket, const Batch& batch);
    // Writes the queue while the socket has room (all: whatever it holds).
    bool pump_(JxAbstractSocket* socket, bool all = false);
    void removeSubscriber_(JxAbstractSocket* socket, bool close);
    // The same, leaving the socket to the caller unless dispose.
    void removeSubscriber_(JxAbstractSocket* socket, bool close, bool dispose);
    // A stalled client's end between two events: the socket keeps what it still holds
    // (whole events after the rest of the one the system took the start of) and ends its
    // sending side after them; a client that takes none of them for 10 s is closed then.
    void closeBetweenEvents_(JxAbstractSocket* socket);
    void heartbeat_(JxAbstractSocket* socket);
    // Notes what the peer took since the last look; true when it took nothing for the
    // stall time.
    bool stalled_(Subscriber& sub);
    // The first bytes of a resumed stream: its notice, if any, and the lines after the id.
    JxString resume_(std::int64_t lastEventId, int& lines) const;
    // The write, refused past the unsent-bytes cap so a stalled client cannot grow us.
    [[nodiscard]] bool writeTo_(JxAbstractSocket* socket, const JxString& bytes);

    JxCoreApplication* app_ = nullptr;
    std::deque<LogBacklogEntry> backlog_;
    std::vector<Subscriber> subscribers_;
    std::int64_t firstSequence_ = 1;
    std::int64_t nextSequence_ = 1;
    std::uint64_t sinkId_ = 0;
    int heartbeatMs_ = kDefaultHeartbeatMs;
    std::uint64_t maxUnsentBytes_ = kDefaultMaxUnsentBytes;
    int stallCloseMs_ = kDefaultStallCloseMs;
    std::shared_ptr<Tap> tap_;
    JxString pending_;            // framed events not yet written to the subscribers
    std::uint64_t pendingLines_ = 0;
    std::uint64_t droppedForSubscribers_ = 0;
    bool flushPosted_ = false;    // a flush event is on its way
};

} // namespace jx::launch
