// The loading overlay off-screen: a new overlay, activation on its parent, the base-first
// style lookup, the program's sheets over the properties over the built-in sheet, numbers and colours as resolved, the spinner style words, the layout,
// the animation on the loop's real timer, input blocking and focus, BlockInput, an
// ancestor hidden and shown, and the tracking of a parent set later.
#include "core/gui/common/JxWidgetTestAccess.h"
#include "core/gui/windows/JxLoadingOverlay.h"

#include "core/gui/common/JxGuiOffscreenApp.h"
#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/object/ObjectTestAccess.h"
#include "core/gui/widgets/JxShortcut.h"
#include "core/gui/windows/JxLoadingOverlayTestAccess.h"
#include "core/runtime/JxTimer.h"
#include "core/types/JxAny.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace jx {
namespace {

// A widget that counts the input it is given and takes the focus on a click.
class Probe : public JxWidget {
public:
    explicit Probe(JxObject* parent) : JxWidget(parent) { setFocusPolicy(FocusPolicyEnum::Strong); }
    int presses = 0;
    int keys = 0;
    int wheels = 0;
    void mousePressEvent(MouseEvent* e) override
    {
        ++presses;
        e->accept();
    }
    void keyPressEvent(KeyEvent*) override { ++keys; }
    void wheelEvent(WheelEvent* e) override
    {
        ++wheels;
        e->accept();
    }
};

class JxLoadingOverlayTest : public test::OffscreenAppTest {
protected:
    void SetUp() override
    {
        test::OffscreenAppTest::SetUp();
        root_ = std::make_unique<JxWidget>();
        root_->resize(400, 300);
    }
    void TearDown() override
    {
        root_.reset();
        test::OffscreenAppTest::TearDown();
    }
    // Spins the loop until the overlay's timer has ticked n more times (watchdog: the
    // fixture's deadline).
    bool ticks(JxLoadingOverlay& overlay, int n)
    {
        int seen = 0;
        auto* counter = new JxObject(&overlay); // dies with the overlay, and its connection
        JxObject::connect(overlay.animationTimer(), &JxTimer::timeout, counter, [&seen] { ++seen; });
        const bool ok = spinUntil([&] { return seen >= n; });
        delete counter;
        return ok;
    }

    std::unique_ptr<JxWidget> root_;
};

TEST_F(JxLoadingOverlayTest, NewOverlayIsHiddenInactiveAndStopped)
{
    auto* overlay = new JxLoadingOverlay(root_.get());
    EXPECT_FALSE(overlay->visible());
    EXPECT_FALSE(overlay->active());
    EXPECT_EQ(overlay->size(), (JxSize{180, 160}));
    ASSERT_NE(overlay->animationTimer(), nullptr);
    EXPECT_FALSE(overlay->animationTimer()->isActive());
    EXPECT_EQ(overlay->animationTimer()->parent(), overlay);
    EXPECT_EQ(overlay->phase(), 0);
    EXPECT_EQ(overlay->className(), JxString("JxLoadingOverlay"));
    EXPECT_EQ(overlay->classHierarchy().back(), JxString("JxLoadingOverlay"));
    EXPECT_EQ(overlay->focusPolicy(), FocusPolicyEnum::Accept);
    EXPECT_EQ(overlay->cursor(), CursorType::Arrow);
    EXPECT_EQ(overlay->font().pointSize(), 10);
    EXPECT_EQ(overlay->font().weight(), 500);
    EXPECT_NE(overlay->styleSheet().find("spinner-segment-count: 12;"), JxString::npos);
    EXPECT_EQ(overlay->trackedParent(), nullptr) << "the constructor's parent is not tracked";
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(*overlay, root_.get()), 0);
}

TEST_F(JxLoadingOverlayTest, PropertiesAreRegisteredWithTheirDefaults)
{
    JxLoadingOverlay overlay;
    const std::pair<const char*, const char*> rows[] = {
        {"Active", "false"},
        {"AutoFillParent", "true"},
        {"BlockInput", "true"},
        {"ShowBackdrop", "true"},
        {"ShowPanel", "true"},
        {"Text", "Loading..."},
        {"OverlayColor", "rgba(7, 11, 19, 0.42)"},
        {"PanelColor", "rgba(15, 23, 42, 0.92)"},
        {"PanelBorderColor", "rgba(148, 163, 184, 0.28)"},
        {"PanelShadowColor", "rgba(2, 6, 23, 0.40)"},
        {"SpinnerColor", "rgb(125, 211, 252)"},
        {"SpinnerTrailColor", "rgba(148, 163, 184, 0.18)"},
        {"SpinnerGlowColor", "rgba(56, 189, 248, 0.34)"},
        {"SpinnerStyle", "segments"},
        {"TextColor", "rgb(241, 245, 249)"},
        {"SpinnerSize", "68"},
        {"SpinnerThickness", "6"},
        {"SegmentCount", "12"},
        {"SegmentLength", "18"},
        {"SpinnerSweepDegrees", "220"},
        {"AnimationInterval", "28"},
        {"AnimationStep", "1"},
        {"BoxWidth", "178"},
        {"BoxMinHeight", "154"},
        {"BoxPadding", "26"},
        {"BoxSpacing", "16"},
        {"BoxRadius", "26"},
    };
    for (const auto& [name, value] : rows) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(overlay.hasProperty(name));
        EXPECT_EQ(overlay.property(name).toString(), JxString(value));
        EXPECT_EQ(overlay.propertyClassName(name), JxString("JxLoadingOverlay"));
    }

    std::vector<int> seen;
    JxObject::connect(&overlay, &JxLoadingOverlay::BoxRadiusChanged, [&seen](const int& v) { seen.push_back(v); });
    ASSERT_TRUE(overlay.setProperty("BoxRadius", JxAny(30)));
    ASSERT_TRUE(overlay.setProperty("BoxRadius", JxAny(30)));
    EXPECT_EQ(overlay.boxRadiusProperty(), 30);
    EXPECT_EQ(seen, (std::vector<int>{30})) << "an equal value sets nothing";
}

TEST_F(JxLoadingOverlayTest, ActivationFillsAVisibleParentTakesTheFocusAndStartsTheTimer)
{
    auto* overlay = new JxLoadingOverlay(root_.get());
    std::vector<bool> changes;
    JxObject::connect(overlay, &JxLoadingOverlay::ActiveChanged, [&](const bool& v) { changes.push_back(v); });
    overlay->setActive(true);
    EXPECT_EQ(overlay->geometry(), (JxRect{0, 0, 400, 300}));
    EXPECT_TRUE(overlay->visible());
    EXPECT_TRUE(overlay->focus());
    ASSERT_TRUE(overlay->animationTimer()->isActive());
    EXPECT_EQ(overlay->animationTimer()->intervalMicros(), 28000);
    EXPECT_EQ(changes, (std::vector<bool>{true}));

    overlay->setActive(false);
    EXPECT_FALSE(overlay->visible());
    EXPECT_FALSE(overlay->focus());
    EXPECT_FALSE(overlay->animationTimer()->isActive());
}

TEST_F(JxLoadingOverlayTest, AValueUnderJxWidgetWinsOverTheOverlaysOwn)
{
    root_->setStyleSheet("JxWidget { background-color: rgb(10, 22, 30); }");
    auto* page = new JxWidget(root_.get());
    auto* overlay = new JxLoadingOverlay(page);
    EXPECT_EQ(JxLoadingOverlayTestAccess::backdropColor(overlay), (JxLoadingOverlayColor{10, 22, 30, 1.0f}));
    // Keys the ancestor leaves out come from the properties, the built-in values here.
    EXPECT_EQ(JxLoadingOverlayTestAccess::panelColor(overlay), (JxLoadingOverlayColor{15, 23, 42, 0.92f}));
}

TEST_F(JxLoadingOverlayTest, PropertiesActUnderTheBuiltInSheet)
{
    // The built-in sheet restates the properties' defaults; what the program sets shows.
    auto* overlay = new JxLoadingOverlay(root_.get());
    overlay->setSpinnerStyle("ring");
    overlay->setSpinnerSize(112);
    overlay->setSegmentCount(18);
    overlay->setSpinnerSweepDegrees(260);
    overlay->setBoxWidth(220);
    overlay->setBoxRadius(16);
    overlay->setSpinnerColor("rgb(220, 154, 84)");
    overlay->setTextColor("rgb(226, 232, 235)");
    overlay->setOverlayColor("rgba(0, 0, 0, 0)");
    EXPECT_EQ(overlay->resolvedSpinnerStyle(), JxString("ring"));
    EXPECT_EQ(overlay->spinnerSize(), 112);
    EXPECT_EQ(overlay->spinnerSegmentCount(), 18);
    EXPECT_EQ(overlay->spinnerSweepDegrees(), 260);
    EXPECT_EQ(overlay->boxWidth(overlay->spinnerSize(), overlay->boxPadding()), 220);
    EXPECT_EQ(overlay->boxRadius(), 16);
    EXPECT_EQ(JxLoadingOverlayTestAccess::spinnerColor(overlay), (JxLoadingOverlayColor{220, 154, 84, 1.0f}));
    EXPECT_EQ(JxLoadingOverlayTestAccess::textColor(overlay), (JxLoadingOverlayColor{226, 232, 235, 1.0f}));
    EXPECT_EQ(JxLoadingOverlayTestAccess::backdropColor(overlay), (JxLoadingOverlayColor{0, 0, 0, 0.0f}));
    // Untouched properties keep the built-in values; so does an overlay without a parent.
    EXPECT_EQ(overlay->spinnerThickness(), 6);
    EXPECT_EQ(JxLoadingOverlayTestAccess::panelColor(overlay), (JxLoadingOverlayColor{15, 23, 42, 0.92f}));
    JxLoadingOverlay alone;
    alone.setSpinnerStyle("minimal");
    EXPECT_EQ(alone.resolvedSpinnerStyle(), JxString("minimal-ring"));
    EXPECT_EQ(alone.spinnerSize(), 68);
}

TEST_F(JxLoadingOverlayTest, ASheetTheProgramSetsWinsOverTheProperty)
{
    struct Row {
        const char* name;
        const char* ancestorSheet;
        const char* ownSheet; // null: the built-in one
        int size;
    } rows[] = {
        {"the property", nullptr, nullptr, 90},
        {"an ancestor's rule for the overlay", "JxLoadingOverlay { spinner-size: 40px; }", nullptr, 40},
        {"the overlay's own sheet", nullptr, "JxLoadingOverlay { spinner-size: 50px; }", 50},
        {"own sheet over the ancestor's", "JxLoadingOverlay { spinner-size: 40px; }",
         "JxLoadingOverlay { spinner-size: 50px; }", 50},
        {"a new own sheet without the key", "JxLoadingOverlay { spinner-color: red; }",
         "JxLoadingOverlay { box-padding: 30px; }", 90},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        JxWidget page;
        page.setStyleSheet(row.ancestorSheet == nullptr ? JxString() : JxString(row.ancestorSheet));
        auto* overlay = new JxLoadingOverlay(&page);
        overlay->setSpinnerSize(90);
        if (row.ownSheet != nullptr)
            overlay->setStyleSheet(JxString(row.ownSheet));
        EXPECT_EQ(overlay->spinnerSize(), row.size);
    }
    // Back to the built-in text: the properties show again.
    JxWidget page;
    auto* overlay = new JxLoadingOverlay(&page);
    const JxString builtIn = overlay->styleSheet();
    overlay->setSpinnerStyle("ring");
    overlay->setStyleSheet("JxLoadingOverlay { spinner-style: segments; }");
    EXPECT_EQ(overlay->resolvedSpinnerStyle(), JxString("segments"));
    overlay->setStyleSheet(builtIn);
    EXPECT_EQ(overlay->resolvedSpinnerStyle(), JxString("ring"));
}

TEST_F(JxLoadingOverlayTest, SpinnerStyleWordsAndKeys)
{
    JxLoadingOverlay overlay;
    overlay.setStyleSheet("JxLoadingOverlay { spinner-size: 60px; }");
    EXPECT_EQ(overlay.spinnerSize(), 60);

    const std::pair<const char*, const char*> words[] = {
        {"", "segments"},           {"  Minimal Ring ", "minimal-ring"}, {"sober", "minimal-ring"},
        {"subtle", "minimal-ring"}, {"RING", "ring"},                    {"arc", "ring"},
        {"trail", "ring"},          {"dots", "segments"},
    };
    for (const auto& [word, style] : words) {
        SCOPED_TRACE(word);
        overlay.setSpinnerStyle(word);
        EXPECT_EQ(overlay.resolvedSpinnerStyle(), JxString(style));
    }
    overlay.setStyleSheet("JxLoadingOverlay { spinner-variant: arc; }");
    EXPECT_EQ(overlay.resolvedSpinnerStyle(), JxString("ring")) << "the second key";
}

TEST_F(JxLoadingOverlayTest, NumbersClampAndReplaceZero)
{
    struct Row {
        const char* sheet;
        int property; // SegmentCount
        int count;
    } rows[] = {
        {"spinner-segment-count: 3", 12, 6},
        {"spinner-segment-count: 40", 12, 32},
        {"spinner-segment-count: 0", 0, 12},
        {"spinner-segment-count: 0", 5, 6},
        {"spinner-segment-count: many", 9, 9},
        {"spinner-size: 1px", 20, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sheet);
        JxLoadingOverlay overlay;
        overlay.setSegmentCount(row.property);
        overlay.setStyleSheet(JxString("JxLoadingOverlay { ") + row.sheet + "; }");
        EXPECT_EQ(overlay.spinnerSegmentCount(), row.count);
    }

    JxLoadingOverlay overlay;
    overlay.setStyleSheet("JxLoadingOverlay { spinner-size: 5; box-padding: 500; box-radius: 0; }");
    EXPECT_EQ(overlay.spinnerSize(), 18);
    EXPECT_EQ(overlay.boxPadding(), 80);
    EXPECT_EQ(overlay.boxRadius(), 0) << "no replacement for a 0 radius";
    overlay.setBoxRadius(0);
    EXPECT_EQ(overlay.boxRadius(), 0);
    overlay.setStyleSheet("JxLoadingOverlay { panel-radius: 300; }");
    EXPECT_EQ(overlay.boxRadius(), 80);
    // Box width: at least the spinner and its padding, at most 640, 0 and 0 its own sum.
    overlay.setStyleSheet("JxLoadingOverlay { box-width: 10px; }");
    EXPECT_EQ(overlay.boxWidth(68, 26), 120);
    overlay.setStyleSheet("JxLoadingOverlay { box-width: 9000px; }");
    EXPECT_EQ(overlay.boxWidth(68, 26), 640);
    overlay.setStyleSheet("JxLoadingOverlay { box-width: 0; }");
    overlay.setBoxWidth(0);
    EXPECT_EQ(overlay.boxWidth(68, 26), 138);
}

TEST_F(JxLoadingOverlayTest, UnreadableColoursGiveTheBuiltInOnes)
{
    JxLoadingOverlay overlay;
    overlay.setStyleSheet("JxLoadingOverlay { color: rgb(1, 2); spinner-color: transparent; "
                          "spinner-glow-color: rgba(300, -4, 20, 0.5); }");
    EXPECT_EQ(JxLoadingOverlayTestAccess::textColor(&overlay), (JxLoadingOverlayColor{241, 245, 249, 1.0f}));
    EXPECT_EQ(JxLoadingOverlayTestAccess::spinnerColor(&overlay), (JxLoadingOverlayColor{0, 0, 0, 0.0f}));
    EXPECT_EQ(JxLoadingOverlayTestAccess::spinnerGlowColor(&overlay), (JxLoadingOverlayColor{255, 0, 20, 0.5f}));
    overlay.setPanelColor("#zz");
    EXPECT_EQ(JxLoadingOverlayTestAccess::panelColor(&overlay), (JxLoadingOverlayColor{15, 23, 42, 0.92f}))
        << "the property, unreadable";
    overlay.setPanelColor("rgb(1, 2, 3)");
    EXPECT_EQ(JxLoadingOverlayTestAccess::panelColor(&overlay), (JxLoadingOverlayColor{1, 2, 3, 1.0f}));
}

TEST_F(JxLoadingOverlayTest, TheAnimationIntervalIsClamped)
{
    auto* overlay = new JxLoadingOverlay(root_.get());
    const std::pair<int, std::int64_t> rows[] = {{5, 12000}, {5000, 1000000}, {40, 40000}};
    for (const auto& [interval, micros] : rows) {
        SCOPED_TRACE(interval);
        overlay->setAnimationInterval(interval);
        overlay->setActive(true);
        EXPECT_EQ(overlay->animationTimer()->intervalMicros(), micros);
        overlay->setActive(false);
    }
    overlay->setActive(true);
    overlay->setAnimationInterval(2);
    EXPECT_TRUE(overlay->animationTimer()->isActive()) << "restarted while active";
    EXPECT_EQ(overlay->animationTimer()->intervalMicros(), 12000);
}

TEST_F(JxLoadingOverlayTest, TicksAdvanceThePhaseByTheStep)
{
    struct Row {
        int step;
        int phaseAfterThree;
    } rows[] = {{1, 3}, {0, 3}, {-3, 3}, {5, 3}, {12, 0}, {50, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        auto* overlay = new JxLoadingOverlay(root_.get());
        overlay->setAnimationInterval(12);
        overlay->setAnimationStep(row.step);
        overlay->setActive(true);
        ASSERT_TRUE(ticks(*overlay, 3));
        EXPECT_EQ(overlay->phase(), row.phaseAfterThree);
        delete overlay;
    }
}

// Once its timer has stepped, a spinner draws each frame once and copies it after: a kept
// frame shows what drawing it directly shows over the same background (within the
// rounding of one blend more), and the same again the next time.
TEST_F(JxLoadingOverlayTest, ARunningSpinnersKeptFramesLookAsDrawnDirectly)
{
    for (const char* style : {"segments", "ring"}) {
        SCOPED_TRACE(style);
        auto paintOn = [](JxLoadingOverlay& overlay, test::GuiSurface& surface) {
            for (int i = 0; i < 10; ++i) {
                const JxColor stripe = i % 2 == 0 ? JxColor{230, 120, 40} : JxColor{40, 160, 90};
                surface.painter.fillRect({i * 40, 0, 40, 300}, stripe, stripe, 0);
            }
            PaintEvent e(&surface.painter, overlay.rect());
            overlay.event(&e);
        };
        auto* still = new JxLoadingOverlay(root_.get());
        auto* running = new JxLoadingOverlay(root_.get());
        for (JxLoadingOverlay* o : {still, running}) {
            o->setText("");
            o->setSpinnerStyle(style);
            o->setAnimationInterval(12);
            o->setActive(true);
        }
        still->animationTimer()->stop();
        // A whole turn of steps: the running one is back at the still one's phase.
        const int steps = running->spinnerSegmentCount();
        int seen = 0;
        JxObject::connect(running->animationTimer(), &JxTimer::timeout, running, [&] {
            if (++seen == steps)
                running->animationTimer()->stop();
        });
        ASSERT_TRUE(spinUntil([&] { return seen >= steps; }));
        ASSERT_EQ(running->phase(), still->phase());
        test::GuiSurface direct(400, 300), drawn(400, 300), copied(400, 300);
        paintOn(*still, direct);
        paintOn(*running, drawn);
        paintOn(*running, copied);
        int worst = 0, differing = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const std::uint32_t a = direct.pixel(x, y), b = drawn.pixel(x, y);
                ASSERT_EQ(b, copied.pixel(x, y)) << x << "," << y;
                int d = 0;
                for (int shift : {0, 8, 16})
                    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
                worst = std::max(worst, d);
                differing += d > 0 ? 1 : 0;
            }
        EXPECT_LE(worst, 2) << differing << " pixels differ";
        delete still;
        delete running;
    }
}

TEST_F(JxLoadingOverlayTest, LayoutOfTheDefaultsABlankCaptionAndNoPanel)
{
    auto* overlay = new JxLoadingOverlay(root_.get());
    overlay->setActive(true);
    JxLoadingOverlayLayout l = JxLoadingOverlayTestAccess::computeLayout(overlay);
    EXPECT_EQ(l.box, (JxRect{111, 63, 178, 174}));
    EXPECT_EQ(l.spinner, (JxRect{166, 89, 68, 68}));
    EXPECT_TRUE(l.hasText);
    EXPECT_EQ(l.text, (JxRect{137, 173, 126, 38}));

    overlay->setText(" \t\r\n ");
    l = JxLoadingOverlayTestAccess::computeLayout(overlay);
    EXPECT_FALSE(l.hasText);
    EXPECT_EQ(l.box, (JxRect{111, 73, 178, 154})) << "at least BoxMinHeight";
    EXPECT_EQ(l.spinner, (JxRect{166, 73 + 43, 68, 68})) << "centred alone";

    overlay->setText("Loading...");
    overlay->setShowPanel(false);
    l = JxLoadingOverlayTestAccess::computeLayout(overlay);
    EXPECT_EQ(l.box, (JxRect{0, 0, 400, 300}));
    EXPECT_EQ(l.spinner, (JxRect{166, 89, 68, 68}));
    overlay->resize(100, 60); // too small: the padding from the top holds
    root_->resize(100, 60);
    l = JxLoadingOverlayTestAccess::computeLayout(overlay);
    EXPECT_EQ(l.spinner, (JxRect{16, 26, 68, 68}));
}

TEST_F(JxLoadingOverlayTest, BlockingSwallowsInputAndGivesTheFocusBack)
{
    auto* below = new Probe(root_.get());
    below->setGeometry(10, 10, 100, 40);
    auto* field = new Probe(root_.get());
    field->setGeometry(10, 60, 100, 40);
    auto* shortcut = new JxShortcut(JxShortcut::Return, 0, false, false, false, root_.get());
    int fired = 0;
    JxObject::connect(shortcut, &JxShortcut::activated, [&fired] { ++fired; });
    field->setFocus(true);
    auto* overlay = new JxLoadingOverlay(root_.get());
    overlay->setActive(true);
    EXPECT_TRUE(overlay->focus());
    EXPECT_FALSE(field->focus());

    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 20, 20, JxMouseButton::Left, false, false, false));
    (void)JxWidgetTestAccess::onNativeMouseRelease(*root_, 20, 20, JxMouseButton::Left, false, false, false);
    (void)JxWidgetTestAccess::onNativeWheel(*root_, 20, 20, 120, false, false, false);
    (void)JxWidgetTestAccess::onNativeKeyPress(*root_, 0x0D, false, false, false, 0, true);
    (void)JxWidgetTestAccess::onNativeKeyPress(*root_, 0, false, false, false, 'a', true);
    EXPECT_EQ(below->presses, 0);
    EXPECT_EQ(below->wheels, 0);
    EXPECT_EQ(field->keys, 0);
    EXPECT_EQ(fired, 0) << "no shortcut under a blocking overlay";
    EXPECT_TRUE(overlay->focus()) << "the click moved no focus";
    (void)JxWidgetTestAccess::onNativeMouseMove(*root_, 30, 30, false, false, false);
    EXPECT_TRUE(overlay->hover());

    overlay->setActive(false);
    EXPECT_TRUE(field->focus()) << "the focus goes back";
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 20, 20, JxMouseButton::Left, false, false, false));
    EXPECT_EQ(below->presses, 1);
    (void)JxWidgetTestAccess::onNativeKeyPress(*root_, 0x0D, false, false, false, 0, true);
    EXPECT_EQ(fired, 1);
}

TEST_F(JxLoadingOverlayTest, AHiddenPreviousFocusIsNotRefocused)
{
    auto* field = new Probe(root_.get());
    field->setFocus(true);
    auto* overlay = new JxLoadingOverlay(root_.get());
    overlay->setActive(true);
    field->hide();
    overlay->setActive(false);
    EXPECT_FALSE(field->focus());
    field->show();
    overlay->setActive(true);
    delete field; // the guarded pointer reads null
    overlay->setActive(false);
    EXPECT_FALSE(overlay->focus());
}

TEST_F(JxLoadingOverlayTest, AnActiveOverlayBlocksOnlyAsItsParentsLastAddedChild)
{
    auto* overlay = new JxLoadingOverlay(root_.get());
    auto* later = new Probe(root_.get()); // added after the overlay: above it
    later->setGeometry(10, 10, 100, 40);
    overlay->setActive(true);
    EXPECT_TRUE(JxWidgetTestAccess::onNativeMousePress(*root_, 20, 20, JxMouseButton::Left, false, false, false));
    EXPECT_EQ(later->presses, 1);
    EXPECT_TRUE(later->focus());
}

TEST_F(JxLoadingOverlayTest, BlockInputToggledWhileActive)
{
    auto* field = new Probe(root_.get());
    field->setFocus(true);
    auto* overlay = new JxLoadingOverlay(root_.get());
    overlay->setActive(true);
    overlay->setBlockInput(false);
    EXPECT_FALSE(overlay->focus());
    EXPECT_TRUE(field->focus());
    (void)JxWidgetTestAccess::onNativeKeyPress(*root_, 0, false, false, false, 'a', true);
    EXPECT_EQ(field->keys, 1) << "not blocking: keys reach the focus widget";
    overlay->setBlockInput(true);
    EXPECT_TRUE(overlay->focus());
    EXPECT_FALSE(field->focus());
    overlay->setActive(false);
    EXPECT_TRUE(field->focus());
}

TEST_F(JxLoadingOverlayTest, HidingAnAncestorStopsTheAnimationAndShowingResumesIt)
{
    auto* page = new JxWidget(root_.get());
    page->resize(400, 300);
    auto* field = new Probe(page);
    field->setFocus(true);
    auto* overlay = new JxLoadingOverlay(page);
    overlay->setActive(true);
    ASSERT_TRUE(overlay->animationTimer()->isActive());

    root_->hide();
    EXPECT_FALSE(overlay->animationTimer()->isActive());
    EXPECT_FALSE(overlay->focus());
    EXPECT_TRUE(overlay->active());

    root_->show();
    EXPECT_TRUE(overlay->animationTimer()->isActive());
    EXPECT_TRUE(overlay->focus());
    ASSERT_TRUE(ticks(*overlay, 2)) << "the loop drives it again";

    page->hide(); // the nearest ancestor too
    EXPECT_FALSE(overlay->animationTimer()->isActive());
    root_->hide();
    root_->show(); // the page is still hidden: nothing resumes
    EXPECT_FALSE(overlay->animationTimer()->isActive());
    page->show();
    EXPECT_TRUE(overlay->animationTimer()->isActive());
}

TEST_F(JxLoadingOverlayTest, AParentSetLaterIsTrackedWithOneConnection)
{
    auto* a = new JxWidget(root_.get());
    auto* b = new JxWidget(root_.get());
    a->resize(200, 100);
    b->resize(300, 150);
    auto* overlay = new JxLoadingOverlay(root_.get());
    overlay->setParent(a);
    EXPECT_EQ(overlay->trackedParent(), a);
    EXPECT_EQ(overlay->size(), (JxSize{200, 100})) << "filled at once";
    overlay->setParent(b);
    overlay->setParent(a);
    overlay->setParent(b);
    EXPECT_EQ(overlay->trackedParent(), b);
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(*overlay, a), 0);
    EXPECT_EQ(jx::JxObjectTestAccess::incomingCount(*overlay, b), 1);
    b->resize(320, 170);
    EXPECT_EQ(overlay->size(), (JxSize{320, 170}));
    a->resize(50, 50);
    EXPECT_EQ(overlay->size(), (JxSize{320, 170})) << "the old parent no longer moves it";
    overlay->setAutoFillParent(false);
    b->resize(330, 180);
    EXPECT_EQ(overlay->size(), (JxSize{320, 170}));
    overlay->setAutoFillParent(true);
    EXPECT_EQ(overlay->size(), (JxSize{330, 180}));

    delete b; // the overlay goes with it; nothing dangles
    EXPECT_EQ(root_->childWidgets().size(), 1u);
}

TEST_F(JxLoadingOverlayTest, DestroyingAnActiveOverlayGivesTheFocusBack)
{
    auto* field = new Probe(root_.get());
    field->setFocus(true);
    auto* overlay = new JxLoadingOverlay(root_.get());
    overlay->setParent(root_.get());
    overlay->setActive(true);
    delete overlay;
    EXPECT_TRUE(field->focus());
    EXPECT_EQ(root_->focusWidget(), field);
}

TEST_F(JxLoadingOverlayTest, DestroyingTheParentOfAnActiveOverlayTouchesNothingOfIt)
{
    auto* page = new JxWidget(root_.get());
    auto* overlay = new JxLoadingOverlay(root_.get());
    overlay->setParent(page); // tracked
    auto* later = new Probe(page);
    later->setFocus(true);
    overlay->setActive(true);
    delete page; // the overlay goes first, then the widget it would give the focus to
    EXPECT_EQ(root_->focusWidget(), nullptr);
}

} // namespace
} // namespace jx
