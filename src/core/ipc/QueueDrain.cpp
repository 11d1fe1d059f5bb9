#include "core/ipc/QueueDrain.h"

#include "core/ipc/PayloadCodec.h"
#include "core/log/JxLog.h"
#include "core/os/Fiber.h"
#include "core/runtime/JxCoreApplication.h"

#include <algorithm>
#include <cstring>
#include <string.h> // explicit_bzero
#include <utility>
#include <vector>

namespace jx::ipc::detail {
namespace {

constexpr const char* kQueueLog = "jx.core.ipc.queue";
constexpr std::int64_t kRetryMicros = 5000;

std::atomic<std::uint64_t> gLockCalls{0};

// The messages one pass took, back to back: only their own bytes are copied (a ring of
// 4 KB slots mostly carries a few dozen). A pass of a few short messages, the common one,
// copies onto the stack and allocates nothing. Wiped when the pass ends, however it ends:
// a payload may carry a password.
struct Copies {
    // Plain, so that the stack's items are not cleared for every pass.
    struct Item {
        std::size_t offset;
        std::uint32_t length;
    };
    static constexpr std::size_t kStackBytes = 1024;
    static constexpr std::size_t kStackItems = 16;

    // Sized once, so the copy never moves (a moved buffer would leave unwiped bytes);
    // never empty, so even a zero-length message has a real address.
    void size(std::size_t total, std::size_t count)
    {
        bytes = std::max<std::size_t>(total, 1);
        if (bytes > kStackBytes) {
            heapData.resize(bytes);
            data = heapData.data();
        }
        if (count > kStackItems) {
            heapItems.resize(count);
            items = heapItems.data();
        }
    }
    ~Copies() { explicit_bzero(data, bytes); }

    std::uint8_t stackData[kStackBytes];
    Item stackItems[kStackItems];
    std::vector<std::uint8_t> heapData;
    std::vector<Item> heapItems;
    std::uint8_t* data = stackData;
    std::size_t bytes = 0;
    Item* items = stackItems;
    std::size_t count = 0;
};

void drainPass_(const std::shared_ptr<QueueDrainState>& state);

// After touching the section: another process that cut it short cost the messages past
// the cut; the consumer says so (the section was mended, or this process cut off, which
// is said once).
void noteCut_(QueueDrainState& state)
{
    std::string text;
    const os::SectionView* section = state.view.section;
    if (section == nullptr || !section->takeCutReport(text) || state.cutOffLogged) {
        return;
    }
    state.cutOffLogged = section->isCutOff();
    JX_LOG_WARNING(kQueueLog) << "IPC queue " << text;
}

void scheduleRetry(const std::shared_ptr<QueueDrainState>& state)
{
    JxCoreApplication* app = JxCoreApplication::instance();
    if (app == nullptr || state->retryPending.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    app->addTimer(
        [state] {
            state->retryPending.store(false, std::memory_order_release);
            drainQueue(state);
        },
        kRetryMicros, true, 0);
}

} // namespace

std::uint64_t queueDrainLockCalls_() noexcept
{
    return gLockCalls.load(std::memory_order_relaxed);
}

void drainQueue(const std::shared_ptr<QueueDrainState>& state)
{
    if (state) {
        state->passes.run([&] { drainPass_(state); });
    }
}

namespace {

void drainPass_(const std::shared_ptr<QueueDrainState>& state)
{
    QueueView view = state->view;
    if (view.header == nullptr || !state->mutex.isOpen()) {
        return;
    }
    QueueHeader& header = *view.header;
    const bool firstPending = state->drainAtStart && !state->firstDrainDone;
    const bool empty = loadWriteSeq(header) == loadReadSeq(header);
    noteCut_(*state);
    if (!firstPending && empty) {
        return;
    }
    gLockCalls.fetch_add(1, std::memory_order_relaxed);
    const os::WaitStatus status = state->mutex.lock(state->lockWaitMs).status;
    if (status != os::WaitStatus::Signalled && status != os::WaitStatus::Abandoned) {
        // The holder may be a pusher that dies after storing writeSeq but before setting
        // the event (the seq we read may predate its store): nobody else would come back
        // for what it leaves.
        scheduleRetry(state);
        return;
    }
    Copies copies;
    {
        os::NamedMutexRelease release(state->mutex);
        const std::uint64_t writeSeq = header.writeSeq;
        std::uint64_t readSeq = header.readSeq;
        if (readSeq > writeSeq) {
            // A corrupt header: heal it rather than wait for a message that never comes.
            readSeq = writeSeq;
            storeReadSeq(header, readSeq);
        }
        // At most N messages can be there, however far writeSeq ran ahead.
        const std::uint64_t first =
            writeSeq - readSeq > view.slotCount ? writeSeq - view.slotCount + 1 : readSeq + 1;
        std::size_t total = 0;
        for (std::uint64_t i = first; i <= writeSeq && i != 0; ++i) {
            const QueueSlot& slot = view.slot(i);
            if (slot.seq == i && slot.len <= kPayloadCapacity) {
                total += slot.len;
            }
        }
        copies.size(total, static_cast<std::size_t>(writeSeq - first + 1));
        std::size_t at = 0;
        for (std::uint64_t i = first; i <= writeSeq && i != 0; ++i) {
            QueueSlot& slot = view.slot(i);
            const std::uint32_t len = slot.len;
            if (slot.seq == i && len <= kPayloadCapacity && at + len <= total) {
                copies.items[copies.count++] = Copies::Item{at, len};
                std::memcpy(copies.data + at, slot.data, len);
                at += len;
                explicit_bzero(slot.data, len);
                slot.len = 0;
            }
            storeReadSeq(header, i);
        }
        storeReadSeq(header, writeSeq);
        if (firstPending) {
            state->firstDrainDone = true;
        }
    }
    noteCut_(*state);
    for (std::size_t k = 0; k < copies.count; ++k) {
        const auto [offset, len] = copies.items[k];
        try {
            state->deliver(copies.data + offset, len);
        } catch (const os::FiberUnwind&) {
            throw;
        } catch (const std::exception& e) {
            JX_LOG_WARNING(kQueueLog) << "IPC queue handler threw: " << e.what();
        } catch (...) {
            JX_LOG_WARNING(kQueueLog) << "IPC queue handler threw an unknown exception";
        }
    }
}

} // namespace

} // namespace jx::ipc::detail
