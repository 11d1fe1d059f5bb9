/*
 * Checks the path of an event through sendEvent: filters are asked first, the last installed
 * before the others, and the object's own event runs only if none consumes. Filter and Watched
 * write to one log shared by reference, so its lines show who was reached and in what order. The
 * rest covers copying events, child events, and deferred deletion, which is itself an event and so
 * can be stopped by a filter.
 */
#include "core/object/JxEvent.h"

#include "core/object/JxObject.h"
#include "ObjectTestSupport.h"
#include "support/JxThreadRecordScope.h"

#include <future>
#include <gtest/gtest.h>

using jx::JxChildEvent;
using jx::JxEvent;
using jx::JxObject;

namespace {

class Filter : public JxObject {
public:
    Filter(std::vector<std::string>& log, std::string name, bool consume)
        : log_(log), name_(std::move(name)), consume_(consume)
    {
    }
    bool eventFilter(JxObject*, JxEvent* e) override
    {
        log_.push_back(name_ + " " + std::to_string(e->type()));
        return consume_;
    }

private:
    std::vector<std::string>& log_;
    std::string name_;
    bool consume_;
};

class Watched : public JxObject {
public:
    explicit Watched(std::vector<std::string>& log) : log_(log) {}
    bool event(JxEvent* e) override
    {
        log_.push_back("event " + std::to_string(e->type()));
        return JxObject::event(e);
    }

private:
    std::vector<std::string>& log_;
};

} // namespace

TEST(JxObjectEventTest, BaseEventHandlesOnlyItsOwnTypes)
{
    JxObject o;
    EXPECT_FALSE(o.event(nullptr));
    JxEvent gui(7);
    EXPECT_FALSE(o.event(&gui));
    EXPECT_FALSE(gui.isAccepted());
    JxChildEvent child(JxEvent::ChildAdded, &o);
    EXPECT_TRUE(o.event(&child));
    EXPECT_TRUE(child.isAccepted());
}

TEST(JxEventTest, CloneKeepsClassAndFields)
{
    JxObject o;
    JxChildEvent e(JxEvent::ChildRemoved, &o);
    e.accept();
    e.setInDispatch(true);
    std::unique_ptr<JxEvent> copy(e.clone());
    // The cast succeeds only if clone built the derived class; a copy cut down to JxEvent would
    // give null here.
    auto* child = dynamic_cast<JxChildEvent*>(copy.get());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->child(), &o);
    EXPECT_EQ(child->type(), JxEvent::ChildRemoved);
    EXPECT_TRUE(child->isAccepted());
    EXPECT_TRUE(child->isInDispatch());
    std::unique_ptr<JxEvent> flagged(JxEvent(9, true).clone());
    EXPECT_TRUE(flagged->flag());
}

TEST(JxObjectEventTest, FiltersRunLastInstalledFirstAndStopAtTheConsumer)
{
    std::vector<std::string> log;
    Watched w(log);
    Filter a(log, "A", false), b(log, "B", true);
    w.installEventFilter(&a);
    w.installEventFilter(&b);
    JxEvent e(7);
    EXPECT_TRUE(jx::detail::sendEvent(&w, &e));
    // B was installed last and consumes, so neither A nor w's own event is reached.
    EXPECT_EQ(log, (std::vector<std::string>{"B 7"}));
    EXPECT_FALSE(e.isAccepted()); // without an application nothing marks it

    log.clear();
    w.removeEventFilter(&b);
    // With B gone, A lets the event pass and the base class does not handle type 7, hence false.
    EXPECT_FALSE(jx::detail::sendEvent(&w, &e));
    EXPECT_EQ(log, (std::vector<std::string>{"A 7", "event 7"}));
}

TEST(JxObjectEventTest, DeadFiltersAndFiltersOfOtherThreadsAreSkipped)
{
    std::vector<std::string> log;
    Watched w(log);
    auto* dead = new Filter(log, "dead", true);
    w.installEventFilter(dead);
    delete dead;
    // Even at the same address it was never installed on w, so it must not be asked; its true
    // result would show up as a consumed event.
    auto* reused = new Filter(log, "reused", true); // maybe at the dead one's address
    JxEvent e(7);
    EXPECT_FALSE(jx::detail::sendEvent(&w, &e));
    EXPECT_EQ(log, (std::vector<std::string>{"event 7"}));
    delete reused;

    // A filter bound to another live thread is skipped; one whose thread died is asked.
    jx::atomic::Thread here("Here");
    jx::test::JxThreadRecordScope attachedHere(here);
    // Built under the Here record, which binds it to a thread other than foreign's.
    Watched bound(log);
    auto other = std::make_unique<jx::atomic::Thread>("Other");
    Filter* foreign = nullptr;
    std::thread([&] {
        jx::test::JxThreadRecordScope attached(*other);
        foreign = new Filter(log, "foreign", true);
    }).join();
    bound.installEventFilter(foreign);
    log.clear();
    EXPECT_FALSE(jx::detail::sendEvent(&bound, &e));
    EXPECT_EQ(log, (std::vector<std::string>{"event 7"}));
    // Ends foreign's thread record. The filter itself lives on and consumes, so the same send now
    // returns true.
    other.reset();
    log.clear();
    EXPECT_TRUE(jx::detail::sendEvent(&bound, &e));
    EXPECT_EQ(log, (std::vector<std::string>{"foreign 7"}));
    delete foreign;
}

TEST(JxObjectEventTest, AFilterThatConsumesDeferredDeleteKeepsTheObject)
{
    std::vector<std::string> log;
    auto* w = new Watched(log);
    Filter keep(log, "keep", true);
    w->installEventFilter(&keep);
    jx::JxDeferredDeleteEvent e;
    // Both sends return true for different reasons: here the filter consumed the event, below the
    // object handled it and was deleted.
    EXPECT_TRUE(jx::detail::sendEvent(w, &e));
    EXPECT_TRUE(JxObject::isAlive(w));
    w->removeEventFilter(&keep);
    EXPECT_TRUE(jx::detail::sendEvent(w, &e));
    EXPECT_FALSE(JxObject::isAlive(w));
}

TEST(JxObjectEventTest, DeleteLaterWithoutALoopDeletesAtOnce)
{
    auto* o = new JxObject;
    bool destroyed = false;
    JxObject::connect(o, &JxObject::destroyed, [&] { destroyed = true; });
    // No record is attached here, so there is no loop to wait for and o is gone when the call
    // returns.
    o->deleteLater();
    EXPECT_TRUE(destroyed);
}

TEST(JxObjectEventTest, DeleteLaterRunsOnTheObjectsThreadOnce)
{
    jxtest::ScopedHooks hooks;
    jxtest::LoopThread loop;
    auto* o = loop.call([] { return new JxObject; });
    std::atomic<std::uint32_t> diedOn{0};
    std::atomic<int> deaths{0};
    JxObject::connect(o, &JxObject::destroyed, [&] {
        diedOn = jx::os::currentThreadId();
        ++deaths;
    });
    // Hold the loop so that both requests, made from this thread, precede the deletion.
    std::promise<void> gate;
    loop.push([opened = gate.get_future().share()] { opened.wait(); });
    o->deleteLater();
    o->deleteLater(); // the second request finds it already pending
    gate.set_value();
    ASSERT_TRUE(jxtest::spinUntil([&] { return deaths.load() == 1; }));
    // Empty calls give a second deletion, had one been queued, the time to run before the count is
    // checked again.
    loop.call([] {});
    loop.call([] {});
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_EQ(diedOn.load(), loop.osId());
}

TEST(JxObjectEventTest, ChildEventsGoThroughFilters)
{
    std::vector<std::string> log;
    Watched parent(log);
    Filter f(log, "F", false);
    parent.installEventFilter(&f);
    auto* child = new JxObject(&parent);
    // Building a child sends the parent an event of type 3 at once, and it passes the filter
    // before the parent's own handler.
    EXPECT_EQ(log, (std::vector<std::string>{"F 3", "event 3"}));
    delete child;
}
