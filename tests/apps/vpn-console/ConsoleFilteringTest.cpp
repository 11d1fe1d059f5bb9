/*
 * Checks how the filter controls turn into the ten texts meant for the agent, and how those
 * controls are reset, enabled and disabled, all without an agent process. The texts are read from
 * the live widgets on each call, and the filtering check box decides whether the controls or the
 * defaults count. The fixture connects no handler to the controls, so a test changes the widgets
 * first and then calls the function it checks. Where signals matter, the test connects its own
 * counters or recorders.
 */
#include "vpn-console/ConsoleFiltering.h"

#include "FilterMonitorWidgets.h"
#include "vpn-console/ConsoleState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace jx {
namespace {

using Values = std::array<JxString, 10>;

// The position is the meaning: protocol, forward mode, source, destination, port minimum, port
// maximum, route-all, range mode, allowed ranges, blocked ranges. Index 5 is thus the port
// maximum, "65535".
const Values kDefaults = {"0", "0", "", "", "0", "65535", "false", "0", "", ""};

using test::setUdpLogOnlyPolicy;

class ConsoleFilteringTest : public ::testing::Test {
protected:
    // Hides the free function of the same name inside the fixture's tests, so they call it without
    // arguments; the table test below hands the free one over as a callback.
    void setUdpLogOnlyPolicy() { test::setUdpLogOnlyPolicy(views()); }
    ConsoleViewHandles& views() { return widgets_.views; }

    test::FilterMonitorWidgets widgets_;
};

TEST(ConsoleFilteringValues, FollowTheControlsOnlyWhileFilteringIsChecked)
{
    struct Case {
        const char* name;
        // A check state: 0 unchecked, 1 partially checked, 2 checked. Only 2 lets the controls
        // through.
        int filteringState;
        std::function<void(ConsoleViewHandles&)> change;
        Values values;
    };
    const Case cases[] = {
        {"checked, defaults", 2, [](ConsoleViewHandles&) {}, kDefaults},
        {"checked, the UDP policy", 2, setUdpLogOnlyPolicy,
         {"2", "1", "10.1.2.3", "", "80", "443", "true", "2", "", "10.0.0.0/8"}},
        {"partially checked counts as off", 1, setUdpLogOnlyPolicy, kDefaults},
        {"unchecked sends the defaults", 0, setUdpLogOnlyPolicy, kDefaults},
        {"texts untrimmed, nothing validated", 2,
         [](ConsoleViewHandles& v) {
             v.sourceIpEdit->setText(" not an ip ");
             v.allowedRangesEdit->setText("10.0.0.0/8, 192.168.0.0/16");
             // A minimum of 9000 above a maximum of 10 goes through as it stands: the two boxes
             // are not compared.
             v.portMinimumSpinBox->setValue(9000);
             v.portMaximumSpinBox->setValue(10);
         },
         {"0", "0", " not an ip ", "", "9000", "10", "false", "0", "10.0.0.0/8, 192.168.0.0/16", ""}},
        {"partially checked route-all is false", 2,
         [](ConsoleViewHandles& v) {
             v.routeAllTrafficCheckBox->setTristate(true);
             // Route-all has just two texts, so the middle state has to fall on one of them:
             // "false", the default.
             v.routeAllTrafficCheckBox->setCheckState(JxCheckBox::kPartiallyChecked);
         },
         kDefaults},
        {"negative numbers in decimal", 2,
         [](ConsoleViewHandles& v) {
             // The range must admit -7 before the value is set, because a spin box bounds its
             // value by its range.
             v.portMinimumSpinBox->setRange(-50, 50);
             v.portMinimumSpinBox->setValue(-7);
             // Index -1 means no entry is chosen. It goes out as "-1" and is not replaced by the
             // default "0".
             v.protocolComboBox->setCurrentIndex(-1);
         },
         {"-1", "0", "", "", "-7", "65535", "false", "0", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New widgets for each case, so that a changed range or a tristate box does not reach the
        // next one.
        test::FilterMonitorWidgets widgets;
        c.change(widgets.views);
        widgets.views.filteringActiveCheckBox->setTristate(true);
        widgets.views.filteringActiveCheckBox->setCheckState(c.filteringState);
        EXPECT_EQ(filterEntryValues(widgets.views), c.values);
    }
}

TEST_F(ConsoleFilteringTest, MissingControlsGiveTheirDefaults)
{
    setUdpLogOnlyPolicy();
    views().filteringActiveCheckBox->setChecked(true);
    // The handles are pointers: clearing them in a copy hides five controls while the widgets and
    // their values stay. The policy's protocol 2 becomes "0" and its port maximum 443 becomes
    // "65535", but forward mode 1, port minimum 80 and range mode 2 are still read.
    ConsoleViewHandles only = views();
    only.protocolComboBox = nullptr;
    only.sourceIpEdit = nullptr;
    only.portMaximumSpinBox = nullptr;
    only.routeAllTrafficCheckBox = nullptr;
    only.blockedRangesEdit = nullptr;
    EXPECT_EQ(filterEntryValues(only), (Values{"0", "1", "", "", "80", "65535", "false", "2", "", ""}));
    ConsoleViewHandles none;
    // A missing check box counts as filtering off.
    EXPECT_FALSE(filteringActive(none));
    EXPECT_EQ(filterEntryValues(none), kDefaults);
}

TEST_F(ConsoleFilteringTest, ResetSignalsOnlyRealChangesAndSkipsNullControls)
{
    int signals = 0;
    ConsoleViewHandles& v = views();
    JxWidget* receiver = v.monitorLogView;
    JxObject::connect(v.protocolComboBox, &JxComboBox::currentIndexChanged, receiver, [&](int) { ++signals; });
    JxObject::connect(v.forwardModeComboBox, &JxComboBox::currentIndexChanged, receiver, [&](int) { ++signals; });
    JxObject::connect(v.rangeModeComboBox, &JxComboBox::currentIndexChanged, receiver, [&](int) { ++signals; });
    for (JxLineEdit* e : {v.sourceIpEdit, v.destinationIpEdit, v.allowedRangesEdit, v.blockedRangesEdit})
        JxObject::connect(e, &JxLineEdit::TextChanged, receiver, [&](const JxString&) { ++signals; });
    for (JxSpinBox* s : {v.portMinimumSpinBox, v.portMaximumSpinBox})
        JxObject::connect(s, &JxSpinBox::valueChanged, receiver, [&](int) { ++signals; });
    // Kept apart from the count, so that the new value is checked as well as the number of
    // toggles.
    std::vector<bool> toggles;
    JxObject::connect(v.routeAllTrafficCheckBox, &JxCheckBox::toggled, receiver, [&](bool on) { toggles.push_back(on); });

    resetFilterControlValues(filterControls(v));
    EXPECT_EQ(signals, 0); // already at the defaults
    resetFilterControlValues(FilterControls{});

    setUdpLogOnlyPolicy();
    // Setting the policy fired the same signals, so both records start again before the reset that
    // is measured.
    toggles.clear();
    signals = 0;
    FilterControls some = filterControls(v);
    some.forwardMode = nullptr;
    some.portMaximum = nullptr;
    resetFilterControlValues(some);
    EXPECT_EQ(signals, 5); // protocol, source, port minimum, range mode, blocked ranges
    EXPECT_EQ(toggles, std::vector<bool>{false});
    // The two controls left out keep the policy's values.
    EXPECT_EQ(v.forwardModeComboBox->currentIndex(), 1);
    EXPECT_EQ(v.portMaximumSpinBox->value(), 443);

    resetFilterControlValues(filterControls(v));
    // Indexes 1 and 5 are the forward mode and the port maximum, which the reset before skipped.
    EXPECT_EQ(filterEntryValue(v, 1, true), "0");
    EXPECT_EQ(filterEntryValue(v, 5, true), "65535");
    v.portMaximumSpinBox->setRange(0, 1000); // the box's own range bounds the default
    resetFilterControlValues(filterControls(v));
    EXPECT_EQ(v.portMaximumSpinBox->value(), 1000);
}

// The flag is read from inside the change signal, the moment at which a connected push would run.
// Without it a reset of several controls would send half-reset sets on the way.
TEST_F(ConsoleFilteringTest, ResetSuspendsThePushWhileTheControlsChange)
{
    ConsoleState state(false);
    views().sourceIpEdit->setText("10.0.0.1");
    std::vector<bool> seen;
    JxObject::connect(views().sourceIpEdit, &JxLineEdit::TextChanged, views().monitorLogView,
                      [&](const JxString&) { seen.push_back(state.filterPushSuspended); });
    resetFilterControls(state, views());
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_FALSE(state.filterPushSuspended);
    EXPECT_EQ(views().sourceIpEdit->text(), "");
}

TEST_F(ConsoleFilteringTest, ControlsAreEnabledOnlyWithAnAgentAndFilteringChecked)
{
    ConsoleState state(false);
    std::vector<JxWidget*> controls = {views().protocolComboBox,    views().forwardModeComboBox,
                                       views().sourceIpEdit,        views().destinationIpEdit,
                                       views().portMinimumSpinBox,  views().portMaximumSpinBox,
                                       views().routeAllTrafficCheckBox, views().rangeModeComboBox,
                                       views().allowedRangesEdit,   views().blockedRangesEdit};
    int changes = 0;
    // Counts real changes, so a call that sets the same state again must add nothing.
    for (JxWidget* w : controls)
        JxObject::connect(w, &JxWidget::EnableChanged, views().monitorLogView, [&](const bool&) { ++changes; });
    struct Case {
        bool connected;
        int filtering;
        bool enabled;
        int changes;
    };
    // The cases build on each other. The first turns off ten controls that start enabled; the next
    // two find them off already and change none; the fourth turns all ten on. Reordering the rows
    // would make the counts wrong.
    const Case cases[] = {
        {false, 0, false, 10}, {false, 2, false, 0}, {true, 1, false, 0},
        {true, 2, true, 10},   {true, 2, true, 0},   {true, 0, false, 10},
    };
    views().filteringActiveCheckBox->setTristate(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connected << " " << c.filtering);
        changes = 0;
        state.agentConnected = c.connected;
        views().filteringActiveCheckBox->setCheckState(c.filtering);
        updateFilterControlsEnabled(state, views());
        for (JxWidget* w : controls)
            EXPECT_EQ(w->enable(), c.enabled);
        EXPECT_EQ(changes, c.changes);
        // The check box stays usable in every case, also without an agent.
        EXPECT_TRUE(views().filteringActiveCheckBox->enable());
    }
    setFilterControlsEnabled(true, true, FilterControls{}); // all null: nothing to do
}

TEST_F(ConsoleFilteringTest, WithoutAnAgentTogglingResetsAndSendsNothing)
{
    ConsoleState state(false);
    setUdpLogOnlyPolicy();
    views().filteringActiveCheckBox->setChecked(true);
    onFilteringActiveToggled(state, views(), true);
    // Checked, but without an agent the controls stay disabled.
    EXPECT_FALSE(views().protocolComboBox->enable());
    views().filteringActiveCheckBox->setChecked(false);
    onFilteringActiveToggled(state, views(), false);
    EXPECT_EQ(filterEntryValues(views()), kDefaults);
    // With the box unchecked the values above are the defaults whatever the controls hold, so the
    // reset itself shows only in the control.
    EXPECT_EQ(views().protocolComboBox->currentIndex(), 0);
    EXPECT_FALSE(state.filterPushSuspended);
}

} // namespace
} // namespace jx
