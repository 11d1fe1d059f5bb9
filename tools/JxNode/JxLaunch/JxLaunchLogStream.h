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
// The raw response head that starts every stream.
JxString logStreamResponseHead();

class JxLaunchLogStream : public JxObject {
    JX_OBJECT(JxLaunchLogStream, JxObject)

public:
    static constexpr int kBacklogCapacity = 200;
    static constexpr int kDefaultBacklogRequest = 32;
    static constexpr int kDefaultHeartbeatMs = 15000;
    // Unsent bytes a subscriber may hold before it counts as stalled and is dropped.
    static constexpr std::uint64_t kDefaultMaxUnsentBytes = 4u << 20;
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
    void attachSubscriber(JxAbstractSocket* socket, int backlogRequest);
    // Stores a line (trailing line breaks removed; empty lines are dropped) and queues
    // it for every subscriber. The lines of one loop turn leave together, one write per
    // subscriber, at the end of the turn (flushPending does it at once).
    void appendLine(const JxString& line);
    // Writes the queued lines to every subscriber now.
    void flushPending();

    // Settings for tests and tools; the heartbeat applies to later subscribers.
    void setHeartbeatIntervalMs(int ms) noexcept { heartbeatMs_ = ms; }
    int heartbeatIntervalMs() const noexcept { return heartbeatMs_; }
    void setMaxUnsentBytes(std::uint64_t bytes) noexcept { maxUnsentBytes_ = bytes; }
    void setTapQueueCapacity(std::size_t lines);

    int backlogCapacity() const noexcept { return kBacklogCapacity; }
    const std::deque<LogBacklogEntry>& backlog() const noexcept { return backlog_; }
    std::int64_t nextSequence() const noexcept { return nextSequence_; }
    std::size_t subscriberCount() const noexcept { return subscribers_.size(); }
    bool isSubscriber(const JxAbstractSocket* socket) const noexcept;

    // Takes the drain event of the tap and the flush event of the queued lines.
    bool event(JxEvent* event) override;

    struct Tap; // shared with the sink, which may outlive the stream by one late call

private:
    struct Subscriber {
        JxAbstractSocket* socket = nullptr;
        JxTimer* heartbeat = nullptr;
    };

    void drainTap_();
    void sendLogEvent_(JxAbstractSocket* socket, const JxString& framed);
    void removeSubscriber_(JxAbstractSocket* socket, bool close);
    void heartbeat_(JxAbstractSocket* socket);
    // The write, refused past the unsent-bytes cap so a stalled client cannot grow us.
    [[nodiscard]] bool writeTo_(JxAbstractSocket* socket, const JxString& bytes) const;

    JxCoreApplication* app_ = nullptr;
    std::deque<LogBacklogEntry> backlog_;
    std::vector<Subscriber> subscribers_;
    std::int64_t nextSequence_ = 1;
    std::uint64_t sinkId_ = 0;
    int heartbeatMs_ = kDefaultHeartbeatMs;
    std::uint64_t maxUnsentBytes_ = kDefaultMaxUnsentBytes;
    std::shared_ptr<Tap> tap_;
    JxString pending_;            // framed events not yet written to the subscribers
    bool flushPosted_ = false;    // a flush event is on its way
};

} // namespace jx::launch
