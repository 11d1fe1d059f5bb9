// Connecting, disconnecting and the receivers' incoming-connection bookkeeping.
#include "core/object/JxObject.h"

#include "core/log/JxLog.h"
#include "core/object/JxLiveObjects.h"

#include <algorithm>
#include <stdexcept>

namespace jx {

namespace {

constinit JxLogCategory kConnectLog("jx.core.object.connect");

// A copy of the connection list of the first table entry that matches; empty when none.
template <class Table, class Match>
auto copyListOf(const Table& table, Match&& matches)
{
    // What gets copied is the shared handle, not the connections, so the caller's copy keeps that
    // list alive after the lock is gone.
    for (const auto& entry : table) {
        if (matches(entry))
            return entry.list;
    }
    // The unparenthesized member access makes decltype give the member's declared type, so this
    // returns a null handle, which callers have to test before use.
    return decltype(table.begin()->list){};
}

// Applies `apply` to each counted receiver while the registry holds it alive, so the
// receiver cannot finish dying during the update.
template <class Counts, class Apply>
void forEachLiveCount(const Counts& counts, Apply&& apply)
{
    for (const auto& c : counts) {
        if (c.receiver == nullptr || c.count < 1)
            continue;
        // Address and serial are passed together, so a newer object that reuses the receiver's
        // address does not receive the update.
        detail::liveObjects().whileAlive(c.receiver, c.serial, [&] { apply(c); });
    }
}

} // namespace

// Returns the slot's receiver only if the object at that address still carries the serial recorded
// at connect time. A slot without a receiver, a dead receiver and a reused address all give null.
JxObject* JxConnection::liveReceiver() const
{
    if (!slot)
        return nullptr;
    JxObject* r = slot->receiver();
    return r != nullptr && JxObject::isAlive(r, receiverSerial) ? r : nullptr;
}

// The returned list can be walked without the lock, because connectShared_ and disconnectLocked_
// put a new vector in the table instead of editing the one handed out here.
JxObject::ConnectionList JxObject::namedConnections_(std::string_view name) const
{
    lock_.lockSharedRaw_();
    ConnectionList list = copyListOf(namedTable_, [&](const auto& e) { return e.name == name; });
    lock_.unlockSharedRaw_();
    return list;
}

JxObject::ConnectionList JxObject::keyedConnections_(const JxSignalKey& key) const
{
    lock_.lockSharedRaw_();
    ConnectionList list = copyListOf(keyedTable_, [&](const auto& e) { return e.key == key; });
    lock_.unlockSharedRaw_();
    return list;
}

// Call with lock_ held exclusively, after the last change to the tables. The release stores pair
// with the acquire loads in disconnectOutgoing_, which uses the flags to avoid taking the lock.
void JxObject::updateConnectionFlags_() noexcept
{
    hasNamed_.store(!namedTable_.empty(), std::memory_order_release);
    hasKeyed_.store(!keyedTable_.empty(), std::memory_order_release);
}

// Merges by address and serial together: two connections to one receiver become a single entry
// with count 2, while two objects that lived at the same address in turn keep separate entries.
void JxObject::addReceiverCount_(ReceiverCounts& counts, JxObject* receiver, std::uint64_t serial, int n)
{
    for (auto& c : counts) {
        if (c.receiver == receiver && c.serial == serial) {
            c.count += n;
            return;
        }
    }
    counts.push_back({receiver, serial, n});
}

void JxObject::refuseNullReceiver_()
{
    JX_LOG_WARNING(kConnectLog) << "JxObject::connect: null receiver for a member function; not connected";
}

// A non-null key selects the keyed table and the name is then ignored; otherwise the name selects
// an entry in the named table. The connection is built before the lock is taken, and the receiver
// is told only after it is released.
void JxObject::connectShared_(JxObject* sender, const JxSignalKey* key, std::string_view name,
                              std::shared_ptr<ISlotBase> slot, const std::type_info* argumentsType, int type)
{
    if (sender == nullptr)
        throw std::invalid_argument("JxObject::connect: null sender");
    ReceiverCounts counts;
    {
        // Connection lists are shared with running emissions, so a change builds a new
        // list (copy on write); the lock covers only the swap.
        JxObject* receiver = slot ? slot->receiver() : nullptr;
        // Serial 0 marks a connection with no registered receiver. It is still stored below, but
        // no incoming count is made for it.
        const std::uint64_t receiverSerial = receiver ? detail::liveObjects().serialOf(receiver) : 0;
        JxConnection connection(std::move(slot), type, argumentsType, receiverSerial);

        sender->lock_.lockExclusiveRaw_();
        // The lock is taken by raw calls with no guard object, so a throwing allocation has to
        // pass through the catch block or the sender would stay locked.
        try {
            ConnectionList* list = nullptr;
            if (key != nullptr) {
                for (auto& e : sender->keyedTable_) {
                    if (e.key == *key) {
                        list = &e.list;
                        break;
                    }
                }
                // A new entry starts with a null list, which is treated as an empty one here and
                // wherever the tables are walked.
                if (list == nullptr)
                    list = &sender->keyedTable_.emplace_back(KeyedEntry{*key, nullptr}).list;
            } else {
                for (auto& e : sender->namedTable_) {
                    if (e.name == name) {
                        list = &e.list;
                        break;
                    }
                }
                if (list == nullptr)
                    list = &sender->namedTable_.emplace_back(NamedEntry{std::string(name), nullptr}).list;
            }
            // With two existing connections the new vector reserves three places, copies the two
            // and appends the third. An emission that already holds the old list goes on seeing
            // two.
            auto grown = std::make_shared<std::vector<JxConnection>>();
            grown->reserve((*list ? (*list)->size() : 0) + 1);
            if (*list)
                *grown = **list;
            grown->push_back(std::move(connection));
            *list = std::move(grown);
            sender->updateConnectionFlags_();
        } catch (...) {
            sender->lock_.unlockExclusiveRaw_();
            throw;
        }
        sender->lock_.unlockExclusiveRaw_();
        if (receiverSerial != 0)
            counts.push_back({receiver, receiverSerial, 1});
    }
    // The sender's lock_ is released before the receiver's incomingMutex_ is taken, and the
    // disconnect paths keep the same rule. Holding both at once would bring in a lock order that
    // other threads could invert.
    addIncomingCounts_(sender, sender->serial_, counts);
}

// The caller must hold lock_ exclusively. Counts to take off the receiver come back in `removed`
// and the replaced lists in `released`, so that both can be dealt with after unlocking. A null
// receiver matches the slots that have no receiver, and those are not counted.
void JxObject::disconnectLocked_(JxObject* receiver, ReceiverCounts& removed, std::vector<ConnectionList>& released)
{
    auto strip = [&](ConnectionList& list) {
        if (!list)
            return;
        auto match = [&](const JxConnection& c) { return c.slot && c.slot->receiver() == receiver; };
        // Lists without a match keep their vector, which saves a needless copy.
        if (std::none_of(list->begin(), list->end(), match))
            return;
        // For connections to A, B, A and receiver A, `kept` ends up holding B alone and `removed`
        // gains a count of 2 for A.
        auto kept = std::make_shared<std::vector<JxConnection>>();
        // Connections left by a dead object at the same address go too (they can never
        // run), but only the live receiver's own ones are counted off it.
        for (const auto& c : *list) {
            if (!match(c))
                kept->push_back(c);
            else if (receiver != nullptr && c.receiverSerial != 0)
                addReceiverCount_(removed, receiver, c.receiverSerial, 1);
        }
        // The old list is moved out before being replaced; otherwise the assignment could destroy
        // its last reference, and the slots with it, under the lock.
        released.push_back(std::move(list));
        list = std::move(kept);
    };
    for (auto& e : namedTable_)
        strip(e.list);
    for (auto& e : keyedTable_)
        strip(e.list);
    // Entries with null or emptied lists are erased, so the flags set below turn false once no
    // connection is left.
    auto empty = [](const auto& e) { return !e.list || e.list->empty(); };
    namedTable_.erase(std::remove_if(namedTable_.begin(), namedTable_.end(), empty), namedTable_.end());
    keyedTable_.erase(std::remove_if(keyedTable_.begin(), keyedTable_.end(), empty), keyedTable_.end());
    updateConnectionFlags_();
}

void JxObject::disconnect(JxObject* sender, JxObject* receiver)
{
    if (sender == nullptr)
        return;
    ReceiverCounts removed;
    // Removed slots die after the lock is released: a slot's captures may do anything.
    std::vector<ConnectionList> released;
    sender->lock_.lockExclusiveRaw_();
    try {
        sender->disconnectLocked_(receiver, removed, released);
    } catch (...) {
        sender->lock_.unlockExclusiveRaw_();
        throw;
    }
    sender->lock_.unlockExclusiveRaw_();
    // Only the connections actually stripped are taken off, so a call that matched nothing leaves
    // the receiver's count alone.
    dropIncomingCounts_(sender, sender->serial_, removed);
}

void JxObject::countReceivers_(const std::vector<JxConnection>& list, ReceiverCounts& counts)
{
    for (const auto& c : list) {
        if (!c.slot)
            continue;
        JxObject* r = c.slot->receiver();
        // Counted under the serial of connect time: a dead receiver's entry is skipped
        // later, and a newer object at its address is left alone.
        if (r != nullptr && c.receiverSerial != 0)
            addReceiverCount_(counts, r, c.receiverSerial, 1);
    }
}

// Empties both tables in one step and then lowers each live receiver's incoming count by what this
// object had connected to it.
void JxObject::disconnectOutgoing_(detail::DisconnectOutgoingKey)
{
    if (!hasNamed_.load(std::memory_order_acquire) && !hasKeyed_.load(std::memory_order_acquire))
        return; // both tables are empty
    ReceiverCounts counts;
    std::vector<NamedEntry> named;
    std::vector<KeyedEntry> keyed;
    lock_.lockExclusiveRaw_();
    // Counting can allocate and throw, so it comes before the swap: a failure here leaves both
    // tables as they were.
    try {
        for (const auto& e : namedTable_)
            if (e.list)
                countReceivers_(*e.list, counts);
        for (const auto& e : keyedTable_)
            if (e.list)
                countReceivers_(*e.list, counts);
    } catch (...) {
        lock_.unlockExclusiveRaw_();
        throw;
    }
    // Slots are released outside the lock: a slot's destructor may do anything.
    named.swap(namedTable_);
    keyed.swap(keyedTable_);
    updateConnectionFlags_();
    lock_.unlockExclusiveRaw_();
    dropIncomingCounts_(this, serial_, counts);
}

void JxObject::addIncomingCounts_(const JxObject* sender, std::uint64_t senderSerial, const ReceiverCounts& counts)
{
    if (sender != nullptr)
        forEachLiveCount(counts, [&](const auto& c) { c.receiver->addIncoming_(sender, senderSerial, c.count); });
}

void JxObject::dropIncomingCounts_(const JxObject* sender, std::uint64_t senderSerial, const ReceiverCounts& counts)
{
    if (sender != nullptr)
        forEachLiveCount(counts, [&](const auto& c) { c.receiver->dropIncoming_(sender, senderSerial, c.count); });
}

// Keeps one entry per sender address. If the entry holds serial 5 with count 3 and a call brings
// serial 9 with count 1, the result is serial 9 with count 1, not 4.
void JxObject::addIncoming_(const JxObject* sender, std::uint64_t senderSerial, int count)
{
    if (sender == nullptr || count < 1)
        return;
    std::lock_guard<std::mutex> guard(incomingMutex_);
    for (auto& e : incomingCounts_) {
        if (e.sender == sender) {
            if (e.serial != senderSerial) {
                // A dead sender's leftover at a reused address: start over.
                e.serial = senderSerial;
                e.count = 0;
            }
            e.count += count;
            return;
        }
    }
    incomingCounts_.push_back({sender, senderSerial, count});
}

// The serial must match too, so a late update from a dead sender cannot lower the count of a new
// one at its address.
void JxObject::dropIncoming_(const JxObject* sender, std::uint64_t senderSerial, int count)
{
    if (sender == nullptr || count < 1)
        return;
    std::lock_guard<std::mutex> guard(incomingMutex_);
    for (auto it = incomingCounts_.begin(); it != incomingCounts_.end(); ++it) {
        if (it->sender == sender && it->serial == senderSerial) {
            // Taking 2 from 3 leaves 1; taking as many as are stored, or more, erases the entry.
            // Stored counts therefore stay at 1 or above.
            if (count < it->count)
                it->count -= count;
            else
                incomingCounts_.erase(it);
            return;
        }
    }
}

std::vector<JxObject::IncomingEntry> JxObject::takeIncoming_()
{
    std::vector<IncomingEntry> senders;
    std::lock_guard<std::mutex> guard(incomingMutex_);
    senders.swap(incomingCounts_);
    return senders;
}

// Works on the list taken out by takeIncoming_, with incomingMutex_ already free. disconnect can
// come back into dropIncoming_ on this object, which locks that mutex again and would deadlock if
// it were still held.
void JxObject::disconnectIncoming_()
{
    for (const auto& e : takeIncoming_()) {
        JxObject* sender = const_cast<JxObject*>(e.sender);
        // The serial check skips senders that have died, even when another object now occupies the
        // address.
        if (isAlive(sender, e.serial))
            disconnect(sender, this);
    }
}

// Adds up list sizes as stored, so connections whose receiver has died are included until they are
// stripped.
std::size_t JxObject::connectionCount_() const
{
    lock_.lockSharedRaw_();
    std::size_t n = 0;
    for (const auto& e : namedTable_)
        n += e.list ? e.list->size() : 0;
    for (const auto& e : keyedTable_)
        n += e.list ? e.list->size() : 0;
    lock_.unlockSharedRaw_();
    return n;
}

// Looks up by address alone, without comparing serials, and gives 0 for a sender that has no
// entry.
int JxObject::incomingCount_(const JxObject* sender) const
{
    std::lock_guard<std::mutex> guard(incomingMutex_);
    for (const auto& e : incomingCounts_) {
        if (e.sender == sender)
            return e.count;
    }
    return 0;
}

} // namespace jx
