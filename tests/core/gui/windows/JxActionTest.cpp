// Actions: the order of their notifications (a property's "changed" first, then its own
// signal), trigger on disabled and checkable actions, and the generic property path.
#include "core/gui/windows/JxAction.h"

#include "core/gui/windows/JxMenu.h"
#include "core/object/JxPointer.h"
#include "core/types/JxAny.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace jx {
namespace {

using Log = std::vector<std::string>;

std::string flag(bool b) { return b ? "true" : "false"; }

// Every signal of the action, by name, in the order they come.
void record(JxAction& a, Log& log)
{
    // The slots keep a reference to log, so log has to be alive for as long as the action can
    // still emit one of these signals.
    a.connect("changed", [&log] { log.push_back("changed"); });
    a.connect("triggered", [&log](bool on) { log.push_back("triggered(" + flag(on) + ")"); });
    a.connect("TextChanged", [&log](const JxString& t) { log.push_back("TextChanged(" + std::string(t) + ")"); });
    // These four signals all carry one bool, so one slot serves them. The slot copies name, a
    // pointer to a string literal, and so may use it after the loop has ended.
    for (const char* name : {"EnabledChanged", "CheckableChanged", "CheckedChanged", "SeparatorChanged"}) {
        a.connect(name, [&log, name](const bool& on) { log.push_back(std::string(name) + "(" + flag(on) + ")"); });
    }
}

TEST(JxActionTest, SignalOrders)
{
    struct Row {
        const char* name;
        // Changes made here emit signals too, but they stay out of expected because the recorder
        // is connected later. A null entry becomes an empty function, which must not be called.
        std::function<void(JxAction&)> setUp; // before recording
        std::function<void(JxAction&)> act;
        Log expected;
        bool checked;
    };
    // A checkable action flips its state before "triggered" is sent: from unchecked, one trigger
    // gives "changed", "CheckedChanged(true)", "triggered(true)". A second trigger flips it back,
    // so "checkable twice" ends unchecked. An action that is not checkable sends just
    // "triggered(false)".
    const Row rows[] = {
        {"same text", nullptr, [](JxAction& a) { a.setText("Open"); }, {}, false},
        {"new text", nullptr, [](JxAction& a) { a.setText("Close"); }, {"changed", "TextChanged(Close)"}, false},
        {"disabled trigger", [](JxAction& a) { a.setCheckable(true), a.setEnabled(false); },
         [](JxAction& a) { a.trigger(); }, {}, false},
        {"checkable trigger", [](JxAction& a) { a.setCheckable(true); }, [](JxAction& a) { a.trigger(); },
         {"changed", "CheckedChanged(true)", "triggered(true)"}, true},
        {"checkable twice", [](JxAction& a) { a.setCheckable(true); },
         [](JxAction& a) { a.trigger(), a.trigger(); },
         {"changed", "CheckedChanged(true)", "triggered(true)", "changed", "CheckedChanged(false)",
          "triggered(false)"},
         false},
        {"plain trigger", nullptr, [](JxAction& a) { a.trigger(); }, {"triggered(false)"}, false},
        {"separator", nullptr, [](JxAction& a) { a.setSeparator(true); }, {"changed", "SeparatorChanged(true)"},
         false},
        {"enabled off", nullptr, [](JxAction& a) { a.setEnabled(false); }, {"changed", "EnabledChanged(false)"},
         false},
        {"by name", nullptr, [](JxAction& a) { (void)a.setProperty("Checkable", JxAny(true)); },
         {"changed", "CheckableChanged(true)"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row gets a new action with the text "Open", which is why setting "Open" again in
        // the first row must log nothing.
        JxAction action("Open");
        if (r.setUp) {
            r.setUp(action);
        }
        Log log;
        record(action, log);
        r.act(action);
        EXPECT_EQ(log, r.expected);
        EXPECT_EQ(action.isChecked(), r.checked);
    }
}

TEST(JxActionTest, ConstructionAndMemberSignals)
{
    JxAction action("Save");
    EXPECT_EQ(action.className(), "JxAction");
    EXPECT_EQ(action.text(), JxString("Save"));
    EXPECT_TRUE(action.isEnabled());
    EXPECT_FALSE(action.isCheckable() || action.isChecked() || action.isSeparator());
    EXPECT_EQ(action.menu(), nullptr);
    Log log;
    // Here the signals are connected through member pointers and not by name; the order must be
    // the same, "changed" before the text's own signal.
    JxObject::connect(&action, &JxAction::changed, [&log] { log.push_back("changed"); });
    JxObject::connect(&action, &JxAction::TextChanged, [&log](const JxString& t) { log.push_back(std::string(t)); });
    action.setText("Save as");
    EXPECT_EQ(log, (Log{"changed", "Save as"}));
    // A submenu that dies leaves no dangling entry.
    auto* sub = new JxMenu;
    action.setMenu(sub);
    EXPECT_EQ(action.menu(), sub);
    delete sub;
    EXPECT_EQ(action.menu(), nullptr);
}

// A CheckedChanged slot deletes the action inside trigger: it is destroyed once and
// emits nothing more ("triggered" would come from a dead object; the sanitizer build
// catches any other touch).
TEST(JxActionTest, ASlotMayDeleteTheAction)
{
    // The action is on the heap because the slot below deletes it; after trigger this raw pointer
    // must not be used.
    auto* action = new JxAction("Go");
    action->setCheckable(true);
    Log log;
    // The recorder is connected before the deleting slot, so "CheckedChanged(true)" is already in
    // the log when the action dies.
    record(*action, log);
    JxObject::connect(action, &JxObject::destroyed, [&log] { log.push_back("destroyed"); });
    JxObject::connect(action, &JxAction::CheckedChanged, [action](const bool&) { delete action; });
    // The guarded pointer reads null once the action is gone, so the test can ask about its death
    // without touching it.
    const JxPointer<JxAction> watch(action);
    action->trigger();
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(log, (Log{"changed", "CheckedChanged(true)", "destroyed"}));
}

} // namespace
} // namespace jx
