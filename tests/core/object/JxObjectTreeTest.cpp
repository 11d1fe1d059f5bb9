/*
 * Checks how parent and child JxObjects report their changes, and how names, liveness and thread
 * binding behave. Traced objects write their hooks and signals through trace() into the vector
 * that gTrace points at, which the fixture sets to its own lines for the length of one test. The
 * tracing tests build their objects first, clear lines, do one operation and then look at what was
 * written, so order counts as much as content. The plain TEST cases at the end use no trace and
 * look at names, serials and thread records directly.
 */
#include "core/object/JxObject.h"

#include "core/object/JxEvent.h"
#include "ObjectTestSupport.h"
#include "support/JxThreadRecordScope.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using jx::JxObject;
using jx::JxString;

namespace {

// Not owned. Null outside a fixture test, and trace() then drops its line.
std::vector<std::string>* gTrace = nullptr;

void trace(const std::string& line)
{
    if (gTrace)
        gTrace->push_back(line);
}

// Records its child events, child hooks and parent changes into the trace.
class Traced : public JxObject {
public:
    explicit Traced(std::string name, JxObject* parent = nullptr) : JxObject(parent), name_(std::move(name))
    {
        setObjectName(JxString(name_));
        // Both lambdas copy the name instead of reading name_: destroyed is emitted after ~Traced
        // has finished, when name_ no longer exists.
        JxObject::connect(this, &JxObject::destroyed, [n = name_] { trace(n + " destroyed"); });
        JxObject::connect(this, &JxObject::childRemoved,
                          [n = name_](JxObject*) { trace(n + " childRemoved"); });
    }
    ~Traced() override { trace(name_ + " ~Traced"); }

protected:
    // A child announced from its own constructor is still only a JxObject here, so className()
    // cannot give the derived name yet. Traced has no JX_OBJECT and reports JxObject even when
    // complete.
    void onChildAdded(JxObject* child) override { trace(name_ + " onChildAdded " + std::string(child->className())); }
    void onChildRemoved(JxObject*) override { trace(name_ + " onChildRemoved"); }

public:
    void onParentChanged(JxObject* p) override { trace(name_ + (p ? " parent set" : " parent null")); }

private:
    std::string name_;
};

class DerivedChild : public JxObject {
    JX_OBJECT(DerivedChild, JxObject)
public:
    explicit DerivedChild(JxObject* parent) : JxObject(parent) { trace("DerivedChild ctor"); }
};

class JxObjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override { gTrace = &lines; }
    void TearDown() override { gTrace = nullptr; }
    std::vector<std::string> lines;
};

} // namespace

// Deletion goes depth first, children in the order they were added, and an object's destroyed
// comes only after its whole subtree is gone: a's derived part ends, a1 goes completely, then "a
// destroyed". The childRemoved slots are still connected and would trace, so their absence shows
// that a dying parent does not announce the loss of its children.
TEST_F(JxObjectTreeTest, DestructionRunsChildrenInOrderThenDestroyedWithoutChildRemoved)
{
    auto* root = new Traced("root");
    auto* a = new Traced("a", root);
    new Traced("a1", a);
    new Traced("b", root);
    // Building the tree has already traced onChildAdded lines; they must not count.
    lines.clear();

    delete root;

    const std::vector<std::string> expected = {
        "root ~Traced",
        "a ~Traced",
        "a1 ~Traced",
        "a1 destroyed",
        "a destroyed",
        "b ~Traced",
        "b destroyed",
        "root destroyed",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(JxObjectTreeTest, DeletingAChildTellsItsParent)
{
    Traced root("root");
    auto* child = new Traced("c", &root);
    JxObject* seen = nullptr;
    bool aliveWhenSeen = true;
    JxObject::connect(&root, &JxObject::childRemoved, [&](JxObject* c) {
        seen = c;
        // The slot gets the child's address when the object already counts as dead, so the pointer
        // may be compared but not used.
        aliveWhenSeen = JxObject::isAlive(c);
    });
    lines.clear();
    delete child;
    EXPECT_EQ(seen, child);
    EXPECT_FALSE(aliveWhenSeen);
    EXPECT_TRUE(root.children().empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "root onChildRemoved"), lines.end());
}

TEST_F(JxObjectTreeTest, ChildEventsArriveBeforeTheDerivedConstructorRuns)
{
    Traced parent("p");
    JxString classAtSignal;
    // The name has to be taken inside the slot; asked after construction, the same object answers
    // DerivedChild.
    JxObject::connect(&parent, &JxObject::childAdded, [&](JxObject* c) { classAtSignal = c->className(); });
    lines.clear();
    DerivedChild child(&parent);

    EXPECT_EQ(classAtSignal, "JxObject");
    const std::vector<std::string> expected = {"p onChildAdded JxObject", "DerivedChild ctor"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(child.className(), "DerivedChild");
    // Leaves the parent without children, since a parent deletes those it still has and this one
    // lives on the stack.
    child.setParent(nullptr);
}

TEST_F(JxObjectTreeTest, SetParentMovesAndAnnounces)
{
    Traced p("p");
    Traced q("q");
    auto* c = new Traced("c", &p);
    auto* d = new Traced("d", &p);
    lines.clear();

    c->setParent(&p); // the same parent again: to the end, removed then added
    // The children were {c, d}; taking c out and appending it gives {d, c}.
    EXPECT_EQ(p.children(), (std::vector<JxObject*>{d, c}));
    // On removal the signal comes before the hook, and the child hears of its parent last, when
    // the lists are already settled.
    const std::vector<std::string> again = {"p childRemoved", "p onChildRemoved", "p onChildAdded JxObject",
                                            "c parent set"};
    EXPECT_EQ(lines, again);

    c->setParent(&q);
    EXPECT_EQ(c->parent(), &q);
    EXPECT_EQ(p.children(), (std::vector<JxObject*>{d}));
    EXPECT_EQ(q.children(), (std::vector<JxObject*>{c}));

    lines.clear();
    c->setParent(nullptr);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"q childRemoved", "q onChildRemoved", "c parent null"}));
    // Without a parent nobody else deletes c, while d is still left to p.
    delete c;
}

TEST_F(JxObjectTreeTest, RemoveChildOfAStrangerStillAnnounces)
{
    Traced p("p");
    Traced stranger("s");
    auto* c = new Traced("c", &p);
    lines.clear();
    // The announcement does not depend on the child being found, so a childRemoved listener cannot
    // take it as proof that the list changed.
    p.removeChild(&stranger);
    EXPECT_EQ(p.children(), (std::vector<JxObject*>{c}));
    EXPECT_EQ(lines, (std::vector<std::string>{"p childRemoved", "p onChildRemoved"}));
}

TEST_F(JxObjectTreeTest, IsAncestorOfFollowsParents)
{
    JxObject root;
    auto* mid = new JxObject(&root);
    auto* leaf = new JxObject(mid);
    JxObject other;
    EXPECT_TRUE(root.isAncestorOf(leaf));
    // An object counts as its own ancestor, which matters to callers that use this to look for
    // cycles.
    EXPECT_TRUE(root.isAncestorOf(&root));
    EXPECT_TRUE(mid->isAncestorOf(leaf));
    EXPECT_FALSE(leaf->isAncestorOf(mid));
    EXPECT_FALSE(root.isAncestorOf(&other));
    EXPECT_FALSE(root.isAncestorOf(nullptr));
}

TEST(JxObjectTest, SetObjectNameCallsHookThenSignalOnlyOnChange)
{
    struct Named : JxObject {
        void onObjectNameChanged(const JxString& n) override { events.push_back("hook " + n); }
        std::vector<std::string> events;
    } o;
    JxObject::connect(&o, &JxObject::ObjectNameChanged, [&](JxString n) {
        // Reads objectName() inside the slot to show that the new name is stored before the signal
        // goes out.
        o.events.push_back("signal " + n + " stored " + o.objectName());
    });
    o.setObjectName("x");
    o.setObjectName("x");
    EXPECT_EQ(o.events, (std::vector<std::string>{"hook x", "signal x stored x"}));
}

TEST(JxObjectTest, LivenessUsesSerials)
{
    EXPECT_FALSE(JxObject::isAlive(nullptr));
    auto* o = new JxObject;
    const auto serial = o->serial();
    EXPECT_NE(serial, 0u);
    EXPECT_TRUE(JxObject::isAlive(o));
    EXPECT_TRUE(JxObject::isAlive(o, serial));
    EXPECT_FALSE(JxObject::isAlive(o, serial + 1));
    // After the delete only the address value is used, as a key for the lookup; nothing behind it
    // may be read.
    const void* address = o;
    delete o;
    EXPECT_FALSE(JxObject::isAlive(static_cast<const JxObject*>(address), serial));
    // A new object (very likely at the freed address) is never taken for the old one.
    auto* p = new JxObject;
    EXPECT_NE(p->serial(), serial);
    EXPECT_FALSE(JxObject::isAlive(static_cast<const JxObject*>(address), serial));
    delete p;
}

TEST(JxObjectTest, BindsToTheCallingThreadsRecord)
{
    {
        // Made before any record is attached: an object takes its thread at construction.
        JxObject unbound;
        EXPECT_EQ(unbound.thread(), nullptr); // no record, no runtime
    }
    jx::atomic::Thread record("MainThread");
    jx::test::JxThreadRecordScope attached(record);
    {
        JxObject bound;
        EXPECT_EQ(bound.thread(), &record);
        EXPECT_EQ(record.objectCount(), 1u);
    }
    EXPECT_EQ(record.objectCount(), 0u);
    auto* survivor = new JxObject;
    // Ends the attachment, not the record, so survivor goes on reading the record as its thread.
    attached.detach();
    {
        // A destroyed record reads as no thread; the object lives on.
        auto gone = std::make_unique<jx::atomic::Thread>("Gone");
        EXPECT_EQ(survivor->thread(), &record);
    }
    delete survivor;
}

TEST(JxObjectTest, ThreadReadsNullAfterTheRecordDies)
{
    auto record = std::make_unique<jx::atomic::Thread>("T");
    record->attachCurrentThread();
    JxObject o;
    EXPECT_EQ(o.thread(), record.get());
    // The object outlives its record here, so thread() has to notice the death instead of
    // returning the old address, and the object's destructor later runs without a thread.
    record.reset();
    EXPECT_EQ(o.thread(), nullptr);
}
