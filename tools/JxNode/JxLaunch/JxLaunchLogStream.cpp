#include "JxNode/JxLaunch/JxLaunchLogStream.h"

#include "core/io/JxAbstractSocket.h"
#include "core/log/JxLog.h"
#include "core/log/JxLogger.h"
#include "core/object/JxEvent.h"
#include "core/object/JxPointer.h"
#include "core/object/JxThreadRecord.h"
#include "core/os/Ascii.h"
#include "core/runtime/JxCoreApplication.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxJsonDocument.h"

#include <atomic>
#include "core/types/JxJsonObject.h"
#include "core/types/JxJsonValue.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace jx::launch {

// Queued lines between the logging threads and the loop. The drain flag keeps it to one
// wake-up in flight however many lines arrive.
struct JxLaunchLogStream::Tap {
    std::mutex mutex;
    std::deque<std::string> lines;
    std::size_t capacity = kDefaultTapQueueLines;
    std::uint64_t dropped = 0;
    bool drainPending = false;
    JxCoreApplication* app = nullptr;
    JxPointer<JxLaunchLogStream> target;
    // The stream's own (loop) thread: set at install, where the tap is installed.
    std::atomic<const jx::atomic::Thread*> loopThread{nullptr};

    void take(const std::string& line);
};

namespace {

constexpr int kDrainEvent = 1000;
constexpr int kFlushEvent = 1001;
constexpr const char* kKeepalive = ": keepalive\n\n";
// How long a stalled client's last whole events wait for it before it is closed anyway.
constexpr int kEndAfterStallMs = 10000;

// The tap posting on this thread now: a line logged while it posts only queues.
thread_local const JxLaunchLogStream::Tap* tlPostingTap = nullptr;
// The tap delivering straight to its stream on this thread now: a line logged while it
// writes (a dropped subscriber, say) goes through the queue instead of recursing.
thread_local const JxLaunchLogStream::Tap* tlDeliveringTap = nullptr;

JxString compactJson(const JxJsonObject& object)
{
    JxString out;
    JxJsonDocument::toJson(JxJsonValue(object), out, JxJsonDocument::Compact);
    return out;
}

// What formatSseEvent("log", compact {"line", "seq"}, seq) gives, written straight: it
// runs for every line a chatty child prints. The escaped text holds no line break, so
// the data is one line.
JxString framedLogEvent(const LogBacklogEntry& entry)
{
    const std::string seq = std::to_string(entry.sequence);
    const JxString line = JxJsonValue(entry.line).toJsonText();
    JxString out;
    out.reserve(line.size() + 2 * seq.size() + 56);
    out += "id: ";
    out += seq;
    out += "\nevent: log\ndata: {\"line\": ";
    out += line;
    out += ",\"seq\": \"";
    out += seq;
    out += "\"}\n\n";
    return out;
}

std::int64_t steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// An event with no id, so a client's Last-Event-ID stays on the last line it got.
JxString logNotice(const JxString& line, std::uint64_t dropped)
{
    JxJsonObject notice;
    notice["dropped"] = JxJsonValue(static_cast<double>(dropped));
    notice["line"] = JxJsonValue(line);
    return formatSseEvent("log", compactJson(notice), 0);
}

} // namespace

void JxLaunchLogStream::Tap::take(const std::string& line)
{
    JxLaunchLogStream* stream = target.data();
    if (stream == nullptr || app == nullptr)
        return;
    // On the loop thread the line goes straight in, after what others queued before it:
    // child output is forwarded there a whole read at a time, a burst that would fill
    // the queue before the loop could drain it.
    const jx::atomic::Thread* own = loopThread.load();
    if (own != nullptr && jx::atomic::Thread::current() == own && tlDeliveringTap != this) {
        tlDeliveringTap = this;
        stream->drainTap_();
        stream->appendLine(JxString(line));
        tlDeliveringTap = nullptr;
        return;
    }
    bool post = false;
    {
        std::lock_guard lock(mutex);
        if (lines.size() >= capacity)
            ++dropped;
        else
            lines.push_back(line);
        if (!drainPending && tlPostingTap != this) {
            drainPending = true;
            post = true;
        }
    }
    if (!post)
        return;
    // An object event, not a plain post: a full pool delays it instead of refusing it,
    // so no refusal warning comes back here and no line waits for a later one.
    tlPostingTap = this;
    app->postEvent(stream, new JxEvent(kDrainEvent), 0);
    tlPostingTap = nullptr;
}

JxString formatSseEvent(const JxString& name, const JxString& data, std::int64_t id)
{
    JxString out;
    if (id > 0)
        out += "id: " + std::to_string(id) + "\n";
    if (!name.empty())
        out += "event: " + name + "\n";
    if (data.empty())
        return out + "data:\n\n";
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t end = std::min(data.find('\n', at), data.size());
        out += "data: ";
        out.append(data, at, end - at);
        out += "\n";
        at = end + 1;
    }
    return out + "\n";
}

JxString stripTrailingLineBreaks(const JxString& text)
{
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r'))
        --end;
    return JxString(text.substr(0, end));
}

int logBacklogFromQuery(const JxHttpRequest& request, int capacity)
{
    long long value = JxLaunchLogStream::kDefaultBacklogRequest;
    const auto it = request.queryParams.find("backlog");
    if (it != request.queryParams.end()) {
        const std::string text = os::trimBlanks(it->second);
        if (!text.empty()) {
            // The quiet conversion: a client must not be able to fill the log.
            bool ok = false;
            value = JxString(text).toLongLong(&ok);
            if (!ok || value < INT_MIN || value > INT_MAX)
                value = 0;
        }
    }
    return static_cast<int>(std::clamp<long long>(value, 0, std::max(capacity, 0)));
}

std::int64_t runFirstSequence(std::int64_t epochMs) { return std::max<std::int64_t>(epochMs, 0) * 1000 + 1; }

std::int64_t lastEventIdFromRequest(const JxHttpRequest& request)
{
    const auto it = request.headers.find("last-event-id");
    if (it == request.headers.end())
        return -1;
    const std::string text = os::trimBlanks(it->second);
    bool ok = false;
    const long long value = text.empty() ? -1 : JxString(text).toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

JxString logStreamResponseHead()
{
    return "HTTP/1.1 200 OK\r\n"
           "content-type: text/event-stream; charset=utf-8\r\n"
           "cache-control: no-cache\r\n"
           "connection: keep-alive\r\n"
           "x-accel-buffering: no\r\n"
           "\r\n";
}

JxLaunchLogStream::JxLaunchLogStream(JxCoreApplication* app, JxObject* parent)
    : JxObject(parent), app_(app != nullptr ? app : JxCoreApplication::instance()), tap_(std::make_shared<Tap>())
{
    tap_->app = app_;
    tap_->target = this;
}

void JxLaunchLogStream::setFirstSequence(std::int64_t first) noexcept
{
    if (!backlog_.empty() || first < 1)
        return; // ids already given keep their run
    firstSequence_ = first;
    nextSequence_ = first;
}

JxLaunchLogStream::~JxLaunchLogStream()
{
    removeLogTap();
    flushPending(); // what they were owed goes out before the close
    std::vector<JxAbstractSocket*> sockets;
    for (const Subscriber& s : subscribers_)
        sockets.push_back(s.socket);
    for (JxAbstractSocket* socket : sockets)
        if (pump_(socket, true))
            removeSubscriber_(socket, true);
}

void JxLaunchLogStream::installLogTap()
{
    if (sinkId_ != 0)
        return;
    std::shared_ptr<Tap> tap = tap_;
    tap->loopThread.store(jx::atomic::Thread::current());
    sinkId_ = JxLogger::instance().addSink([tap](const std::string& line) { tap->take(line); });
}

void JxLaunchLogStream::removeLogTap()
{
    if (sinkId_ == 0)
        return;
    JxLogger::instance().removeSink(sinkId_);
    sinkId_ = 0;
}

void JxLaunchLogStream::setTapQueueCapacity(std::size_t lines)
{
    std::lock_guard lock(tap_->mutex);
    tap_->capacity = lines;
}

bool JxLaunchLogStream::isSubscriber(const JxAbstractSocket* socket) const noexcept
{
    return std::any_of(subscribers_.begin(), subscribers_.end(),
                       [socket](const Subscriber& s) { return s.socket == socket; });
}

bool JxLaunchLogStream::event(JxEvent* e)
{
    if (e != nullptr && e->type() == kDrainEvent) {
        drainTap_();
        return true;
    }
    if (e != nullptr && e->type() == kFlushEvent) {
        flushPosted_ = false;
        flushPending();
        return true;
    }
    return JxObject::event(e);
}

void JxLaunchLogStream::drainTap_()
{
    std::deque<std::string> lines;
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(tap_->mutex);
        lines.swap(tap_->lines);
        dropped = std::exchange(tap_->dropped, 0);
        tap_->drainPending = false;
    }
    for (std::string& line : lines)
        appendLine(JxString(std::move(line)));
    // Told here, on the loop thread, once per overflow; the line itself comes back
    // through the tap like any other.
    if (dropped > 0)
        JX_LOG_WARNING("") << "[launcher] log stream dropped " << dropped << " lines while the loop was busy";
}

void JxLaunchLogStream::handleLogStream(JxHttpContext& context)
{
    const int backlogRequest =
        context.request != nullptr ? logBacklogFromQuery(*context.request, kBacklogCapacity) : kDefaultBacklogRequest;
    const std::int64_t lastEventId = context.request != nullptr ? lastEventIdFromRequest(*context.request) : -1;
    JxHttpResponse& response = context.response;
    response.streamTakeover = true;
    response.rawStream = true;
    JxPointer<JxLaunchLogStream> self(this);
    response.streamHandler = [self, backlogRequest, lastEventId](JxAbstractSocket* socket) {
        if (JxLaunchLogStream* stream = self.data()) {
            stream->attachSubscriber(socket, backlogRequest, lastEventId);
        } else if (socket != nullptr) {
            socket->close();
            socket->deleteLater();
        }
    };
    response.body = JxByteArray();
    response.chunks.clear();
    response.chunked = false;
    response.hasFileBody = false;
    context.responded = true;
}

JxString JxLaunchLogStream::resume_(std::int64_t lastEventId, int& lines) const
{
    JxString out;
    const std::int64_t last = nextSequence_ - 1;
    std::int64_t after = lastEventId;
    if (lastEventId > last || lastEventId < firstSequence_ - 1) {
        // Not an id of this run: one of an earlier launcher, whose ids lie below ours
        // (or, from before runs had ids of their own, above or below).
        out += logNotice("[launcher] log stream started again at id " + std::to_string(firstSequence_) +
                             " (the launcher restarted after id " + std::to_string(lastEventId) +
                             "); lines may be missing",
                         0);
        after = firstSequence_ - 1;
    }
    const std::int64_t oldest = backlog_.empty() ? nextSequence_ : backlog_.front().sequence;
    if (after + 1 < oldest) {
        const std::uint64_t missed = static_cast<std::uint64_t>(oldest - after - 1);
        out += logNotice("[launcher] log stream dropped " + std::to_string(missed) +
                             " lines for this client: they left the backlog before it came back",
                         missed);
    }
    lines = 0;
    for (const LogBacklogEntry& entry : backlog_)
        if (entry.sequence > after) {
            out += framedLogEvent(entry);
            ++lines;
        }
    return out;
}

void JxLaunchLogStream::attachSubscriber(JxAbstractSocket* socket, int backlogRequest, std::int64_t lastEventId)
{
    if (socket == nullptr || isSubscriber(socket))
        return;
    int n = std::clamp(backlogRequest, 0, kBacklogCapacity);
    // The queued lines are in the backlog already: the others get them first, the new
    // one gets them in its replay, and nobody gets one twice.
    flushPending();
    socket->disconnectOutgoing_(jx::detail::DisconnectOutgoingKey());
    socket->setParent(this);
    JxObject::connect(socket, &JxAbstractSocket::disconnected, this,
                      [this, socket] { removeSubscriber_(socket, false); });
    JxObject::connect(socket, &JxAbstractSocket::errorOccurred, this,
                      [this, socket](int) { removeSubscriber_(socket, false); });
    // What the client sends after its request is read and dropped.
    JxObject::connect(socket, &JxIODevice::readyRead, this, [socket] {
        while (!socket->read(0).empty()) {
        }
    });
    auto* timer = new JxTimer(heartbeatMs_, socket);
    JxObject::connect(timer, &JxTimer::timeout, this, [this, socket] { heartbeat_(socket); });
    timer->start();
    {
        Subscriber added;
        added.socket = socket;
        added.heartbeat = timer;
        added.takenAtMs = steadyMs();
        subscribers_.push_back(std::move(added));
    }

    if (!writeTo_(socket, logStreamResponseHead())) {
        removeSubscriber_(socket, true);
        return;
    }
    Batch replay;
    if (lastEventId >= 0) {
        int lines = 0;
        replay.bytes = resume_(lastEventId, lines);
        replay.lines = static_cast<std::uint64_t>(lines);
        n = lines;
    } else {
        const std::size_t count = backlog_.size();
        const std::size_t first = count > static_cast<std::size_t>(n) ? count - static_cast<std::size_t>(n) : 0;
        for (std::size_t i = first; i < count; ++i, ++replay.lines)
            replay.bytes += framedLogEvent(backlog_[i]);
    }
    JxJsonObject greeting;
    greeting["backlogCount"] = JxJsonValue(n);
    greeting["heartbeatMs"] = JxJsonValue(heartbeatMs_);
    greeting["mode"] = JxJsonValue("sse");
    // The retry field tells a standard client to come back after a second, with its
    // Last-Event-ID, instead of its own default.
    const JxString retry = "retry: " + std::to_string(kRetryMs) + "\n";
    if (!writeTo_(socket, retry + formatSseEvent("ready", compactJson(greeting), 0))) {
        removeSubscriber_(socket, true);
        return;
    }
    if (!replay.bytes.empty())
        (void)deliver_(socket, replay);
    JxObject::connect(socket, &JxAbstractSocket::writeFinished, this, [this, socket] { (void)pump_(socket); });
}

void JxLaunchLogStream::appendLine(const JxString& line)
{
    JxString text = stripTrailingLineBreaks(line);
    if (text.empty())
        return;
    backlog_.push_back(LogBacklogEntry{nextSequence_++, std::move(text)});
    while (backlog_.size() > static_cast<std::size_t>(kBacklogCapacity))
        backlog_.pop_front();
    if (subscribers_.empty())
        return;
    // Framed once for everyone, and written with the turn's other lines: a chatty child's
    // slice of a few thousand lines is one write per subscriber, not thousands.
    pending_ += framedLogEvent(backlog_.back());
    ++pendingLines_;
    // The posted flush waits behind the child's reads: a large batch goes now.
    if (pending_.size() >= kFlushBytes) {
        flushPending();
        return;
    }
    if (flushPosted_)
        return;
    flushPosted_ = true;
    app_->postEvent(this, new JxEvent(kFlushEvent), 0);
}

void JxLaunchLogStream::flushPending()
{
    if (pending_.empty())
        return;
    // Taken first: a line logged while we write queues for the next flush. The copy of
    // the list keeps the walk safe while failures remove.
    const Batch batch{std::exchange(pending_, JxString()), std::exchange(pendingLines_, 0)};
    std::vector<JxAbstractSocket*> sockets;
    sockets.reserve(subscribers_.size());
    for (const Subscriber& s : subscribers_)
        sockets.push_back(s.socket);
    for (JxAbstractSocket* socket : sockets)
        if (isSubscriber(socket))
            (void)deliver_(socket, batch);
}

JxLaunchLogStream::Subscriber* JxLaunchLogStream::find_(const JxAbstractSocket* socket)
{
    const auto it = std::find_if(subscribers_.begin(), subscribers_.end(),
                                 [socket](const Subscriber& s) { return s.socket == socket; });
    return it == subscribers_.end() ? nullptr : &*it;
}

bool JxLaunchLogStream::deliver_(JxAbstractSocket* socket, const Batch& batch)
{
    Subscriber* sub = find_(socket);
    if (sub == nullptr)
        return false;
    sub->queued.push_back(batch);
    sub->queuedBytes += batch.bytes.size();
    // A slow reader loses the oldest lines, never the newest and never our memory.
    std::uint64_t droppedBytes = 0;
    while (sub->queuedBytes > maxUnsentBytes_ && sub->queued.size() > 1) {
        const Batch& oldest = sub->queued.front();
        sub->queuedBytes -= oldest.bytes.size();
        droppedBytes += oldest.bytes.size();
        sub->droppedLines += oldest.lines;
        droppedForSubscribers_ += oldest.lines;
        sub->queued.pop_front();
    }
    // Nothing taken for the stall time while lines go: nobody reads there.
    if (droppedBytes > 0 && stalled_(*sub)) {
        const std::uint64_t dropped = sub->droppedLines;
        closeBetweenEvents_(socket);
        // Logged once it is gone: the line reaches the others on a later flush.
        JX_LOG_WARNING("") << "[launcher] log stream closed a client that took nothing for " << stallCloseMs_
                           << " ms (" << dropped << " lines dropped for it)";
        return false;
    }
    return pump_(socket);
}

bool JxLaunchLogStream::stalled_(Subscriber& sub)
{
    const std::uint64_t outstanding = sub.socket->bytesToWrite() + sub.socket->bytesInSystem();
    const std::uint64_t taken = sub.handedBytes > outstanding ? sub.handedBytes - outstanding : 0;
    const std::int64_t now = steadyMs();
    if (taken > sub.takenMark) {
        sub.takenMark = taken;
        sub.takenAtMs = now;
        return false;
    }
    return now - sub.takenAtMs >= stallCloseMs_;
}

bool JxLaunchLogStream::pump_(JxAbstractSocket* socket, bool all)
{
    Subscriber* sub = find_(socket);
    if (sub == nullptr)
        return false;
    if (sub->pumping)
        return true; // a write that emptied the buffer at once calls back here
    sub->pumping = true;
    bool ok = true;
    while (ok && !sub->queued.empty() && (all || socket->bytesToWrite() < kSocketHighWater)) {
        if (sub->droppedLines > 0) {
            const std::uint64_t dropped = std::exchange(sub->droppedLines, 0);
            ok = writeTo_(socket, logNotice("[launcher] log stream dropped " + std::to_string(dropped) +
                                                " lines for this client: it reads slower than the log grows",
                                            dropped));
            sub = find_(socket);
            if (!ok || sub == nullptr)
                break;
        }
        Batch next = std::move(sub->queued.front());
        sub->queued.pop_front();
        sub->queuedBytes -= next.bytes.size();
        ok = writeTo_(socket, next.bytes);
        sub = find_(socket);
        ok = ok && sub != nullptr;
    }
    if (sub != nullptr)
        sub->pumping = false;
    if (!ok && sub != nullptr)
        removeSubscriber_(socket, true);
    return ok;
}

void JxLaunchLogStream::heartbeat_(JxAbstractSocket* socket)
{
    const Subscriber* sub = find_(socket);
    // Lines waiting are a sign of life enough.
    if (sub == nullptr || !sub->queued.empty())
        return;
    if (!writeTo_(socket, kKeepalive))
        removeSubscriber_(socket, true);
}

bool JxLaunchLogStream::writeTo_(JxAbstractSocket* socket, const JxString& bytes)
{
    if (Subscriber* sub = find_(socket))
        sub->handedBytes += bytes.size();
    return socket->write(bytes);
}

void JxLaunchLogStream::closeBetweenEvents_(JxAbstractSocket* socket)
{
    removeSubscriber_(socket, false, false);
    if (!socket->isOpen()) {
        socket->deleteLater();
        return;
    }
    // Every write handed whole events: once the socket's own bytes have left, the
    // stream ends after a whole one, however little the system took of it so far.
    socket->shutdownWrite();
    const auto ended = std::make_shared<bool>(false);
    const auto end = [socket, ended] {
        if (std::exchange(*ended, true))
            return; // the end, an error and the last timer may all come
        if (socket->isOpen())
            socket->close();
        socket->deleteLater();
    };
    JxObject::connect(socket, &JxAbstractSocket::disconnected, this, end);
    JxObject::connect(socket, &JxAbstractSocket::errorOccurred, this, [end](int) { end(); });
    JxObject::connect(socket, &JxIODevice::readyRead, this, [socket] {
        while (!socket->read(0).empty()) {
        }
    });
    auto* last = new JxTimer(kEndAfterStallMs, socket);
    last->setSingleShot(true);
    JxObject::connect(last, &JxTimer::timeout, this, end);
    last->start();
}

void JxLaunchLogStream::removeSubscriber_(JxAbstractSocket* socket, bool close)
{
    removeSubscriber_(socket, close, true);
}

void JxLaunchLogStream::removeSubscriber_(JxAbstractSocket* socket, bool close, bool dispose)
{
    const auto it = std::find_if(subscribers_.begin(), subscribers_.end(),
                                 [socket](const Subscriber& s) { return s.socket == socket; });
    if (it == subscribers_.end())
        return;
    JxTimer* timer = it->heartbeat;
    subscribers_.erase(it);
    if (timer != nullptr)
        timer->stop();
    JxObject::disconnect(socket, this);
    socket->disconnectOutgoing_(jx::detail::DisconnectOutgoingKey());
    if (close && socket->isOpen())
        socket->close();
    if (dispose)
        socket->deleteLater();
}

} // namespace jx::launch
