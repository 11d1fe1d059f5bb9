// The card delegates painted on an image surface: card fills and borders, the three lock
// fills, the three switch tracks and the knob's side, probed by colour; the texts' width
// rule at its edges; the controls 14 px left while the list shows its scroll bar; and
// foreign bytes painted without a throw.
#include "vpn-console/views/VpnEndpointItemDelegate.h"
#include "vpn-console/views/VpnEndpointListModel.h"
#include "vpn-console/views/VpnEndpointListView.h"
#include "vpn-console/views/VpnHotspotItemDelegate.h"
#include "vpn-console/views/VpnHotspotListModel.h"
#include "vpn-console/views/VpnHotspotListView.h"
#include "vpn-console/views/VpnJson.h"

#include "core/gui/common/JxContrast.h"
#include "core/gui/common/JxGuiRecordingPainter.h"
#include "core/gui/common/JxGuiTestSurface.h"
#include "core/gui/platform/JxGuiEvents.h"
#include "core/gui/widgets/JxPaintEvent.h"
#include "core/gui/widgets/JxScrollBar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace jx {
namespace {

// Puts the array text under the key "a" of an object, because jsonObjectArray looks an array up by
// key in a parsed object. Callers can then pass a bare array: [{"id": "c"}] is parsed as
// {"a":[{"id": "c"}]}.
JxJsonArray arrayOf(const std::string& json)
{
    return jsonObjectArray(parseJsonObject(JxString("{\"a\":" + json + "}")), "a");
}

// Packs a colour as 0xRRGGBB, the form the surface's pixel() is compared with. Alpha is dropped.
// For example {16, 31, 40} becomes 0x101F28.
constexpr std::uint32_t hex(JxColor c)
{
    return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) |
           static_cast<std::uint32_t>(c.b);
}

// The probe coordinates in the tests below are worked out from this width: the lock starts at 300
// - 39 = 261 and the switch track at 300 - 54 = 246. Changing it means recomputing them.
constexpr int kW = 300;

// One card painted at (0, 0, width, 60) on a surface of that size.
template <class Delegate, class Model>
std::unique_ptr<test::GuiSurface> paintCard(Delegate& delegate, Model& model, int width = kW)
{
    auto surface = std::make_unique<test::GuiSurface>(width, 60);
    // Nothing but the rectangle is set, so a selected, active or pending look has to come from the
    // model's row and not from the style option.
    JxItemStyleOption option;
    option.rect = {0, 0, width, 60};
    delegate.paint(&surface->painter, option, model.index(0, 0, {}));
    // Painting is ended before the surface is handed back, since callers go straight on to read
    // its pixels.
    surface->painter.finish();
    return surface;
}

TEST(VpnHotspotItemDelegateTest, CardAndLockColours)
{
    // The three id strings go to the model as they stand. The row's id is "a", so "a" means this
    // very card and "" means no card.
    struct Case {
        const char* what;
        const char* selected;
        const char* active;
        const char* pending;
        JxColor fill, border, lock;
    };
    const JxColor plain{16, 31, 40}, plainBorder{40, 63, 73};
    const JxColor chosen{33, 57, 68}, chosenBorder{220, 154, 84};
    // Face and border follow the selected id, the lock follows the other two. The last case sets
    // both active and pending to "a" and expects the active green, which fixes the precedence.
    const Case cases[] = {
        {"plain, not active", "", "", "", plain, plainBorder, {124, 57, 57}},
        {"inspected, active", "a", "a", "", chosen, chosenBorder, {46, 120, 78}},
        {"inspected, pending", "a", "", "a", chosen, chosenBorder, {140, 110, 40}},
        {"pending loses to active", "", "a", "a", plain, plainBorder, {46, 120, 78}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VpnHotspotListModel model;
        // The pending id is set while the model is still empty, so it must survive setHotspots. If
        // it were lost, the third case would show the inactive lock {124, 57, 57} instead of {140,
        // 110, 40}.
        model.setPendingHotspotId(c.pending);
        model.setHotspots(arrayOf(R"([{"id": "a", "name": "Office", "subnet": "10.0.0.0/24"}])"), c.selected,
                          c.active);
        VpnHotspotItemDelegate delegate;
        const auto s = paintCard(delegate, model);
        // x 150 is clear of the lock, and y 7 lies between the border at y 4 and the title, which
        // starts at y 12, so neither glyphs nor border can colour this pixel.
        EXPECT_EQ(s->pixel(150, 7), hex(c.fill)) << "inside the card, above the title";
        EXPECT_EQ(s->pixel(150, 4), hex(c.border)) << "the card's top edge";
        EXPECT_EQ(s->pixel(150, 55), hex(c.border)) << "the card's bottom edge";
        EXPECT_TRUE(s->isWhite(150, 2)) << "the card starts 4 px down";
        // The lock button B = (261, 5, 38, 50): probe its corners, away from the glyph.
        EXPECT_EQ(s->pixel(262, 7), hex(c.lock));
        EXPECT_EQ(s->pixel(262, 53), hex(c.lock)) << "square left corners";
        EXPECT_EQ(s->pixel(290, 30), hex(c.lock)) << "right of the glyph";
        EXPECT_NE(s->pixel(260, 30), hex(c.lock)) << "the button starts 39 px from the right";
    }
}

// Both lines of a card read at 4.5:1 or more on its face, selected or not.
TEST(VpnHotspotItemDelegateTest, TextsAreReadableOnEitherFace)
{
    // The row's id is "a", so "" leaves the card plain and "a" gives it the selected face.
    for (const char* selected : {"", "a"}) {
        SCOPED_TRACE(*selected ? "selected" : "plain");
        VpnHotspotListModel model;
        model.setHotspots(
            arrayOf(R"([{"id": "a", "name": "Office", "subnet": "10.44.0.0/24", "owner": "ops.owner"}])"),
            selected, "");
        VpnHotspotItemDelegate delegate;
        const auto s = paintCard(delegate, model);
        const auto pixel = [&](int x, int y) { return s->pixel(x, y); };
        // The two regions are the title's band, y 12 to 33, and the detail's, y 34 to 47. They end
        // at x 211, well short of the lock at 261, so its colours cannot enter the contrast
        // figure.
        EXPECT_GE(test::textContrast(pixel, {12, 12, 200, 22}), 4.5) << "the title";
        EXPECT_GE(test::textContrast(pixel, {12, 34, 200, 14}), 4.5) << "the detail";
    }
}

TEST(VpnEndpointItemDelegateTest, TrackAndKnobColours)
{
    struct Case {
        const char* what;
        // JSON members spliced into the row's object, so each case decides which flags the model
        // reads.
        const char* flags;
        JxColor track, knob;
        bool knobRight;
    };
    // The knob's side follows vpnEnabled alone, even offline. The colours look at controlOnline
    // first: offline, track and knob are dim on either side, and vpnEnabled changes the track
    // colour only while online.
    const Case cases[] = {
        {"offline", R"("vpnEnabled": false, "controlOnline": false)", {35, 45, 52}, {90, 100, 108}, false},
        {"offline but enabled", R"("vpnEnabled": true, "controlOnline": false)", {35, 45, 52}, {90, 100, 108}, true},
        {"online, enabled", R"("vpnEnabled": true, "controlOnline": true)", {76, 154, 230}, {255, 255, 255}, true},
        {"online, disabled", R"("vpnEnabled": false, "controlOnline": true)", {70, 82, 90}, {255, 255, 255}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VpnEndpointListModel model;
        model.setEndpoints(arrayOf(std::string(R"([{"id": "c", "machineName": "Laptop", )") + c.flags + "}]"));
        VpnEndpointItemDelegate delegate;
        const auto s = paintCard(delegate, model);
        EXPECT_EQ(s->pixel(150, 7), hex({16, 31, 40})) << "no selected variant";
        EXPECT_EQ(s->pixel(150, 4), hex({40, 63, 73}));
        // Track T = (246, 19, 40, 22); knob 18 x 18 at x 266 (right) or 248 (left).
        const int knobX = c.knobRight ? 266 + 9 : 248 + 9;
        // The opposite knob position must show bare track, which proves the side as well as the
        // colour. With the knob right, x 275 is knob and x 257 is track; y 30 is the track's
        // middle row, 19 + 11.
        const int otherX = c.knobRight ? 248 + 9 : 266 + 9;
        EXPECT_EQ(s->pixel(knobX, 30), hex(c.knob));
        EXPECT_EQ(s->pixel(otherX, 30), hex(c.track));
        EXPECT_NE(s->pixel(245, 30), hex(c.track)) << "the track starts 54 px from the right";
    }
}

// Texts need a positive width: (x + w - 39) - (x + 12) - 8 for a VPN card, (x + w - 54) -
// (x + 12) - 10 for a user card.
TEST(VpnCardDelegatesTest, TextsOnlyWhenTheyHaveWidth)
{
    VpnHotspotListModel hotspots;
    hotspots.setHotspots(arrayOf(R"([{"id": "a", "name": "Office", "subnet": "10.0.0.0/24"}])"), "", "");
    VpnEndpointListModel endpoints;
    endpoints.setEndpoints(arrayOf(R"([{"id": "c", "machineName": "Laptop", "platform": "linux"}])"));
    VpnHotspotItemDelegate hotspotDelegate;
    VpnEndpointItemDelegate endpointDelegate;
    struct Case {
        // Base class pointers let one loop drive both delegates with their own models. They point
        // at the locals above, which outlive the table.
        JxStyledItemDelegate* delegate;
        JxAbstractItemModel* model;
        int width;
        int texts;
    };
    // The widths sit on both sides of the edge. A VPN card of 59 leaves 59 - 39 - 12 - 8 = 0 and
    // draws no text, 60 leaves 1 and draws both lines. A user card turns at 76 (0) and 77 (1).
    // Width 20 makes the result negative.
    const Case cases[] = {{&hotspotDelegate, &hotspots, 59, 0},  {&hotspotDelegate, &hotspots, 60, 2},
                          {&hotspotDelegate, &hotspots, 20, 0},  {&endpointDelegate, &endpoints, 76, 0},
                          {&endpointDelegate, &endpoints, 77, 2}, {&endpointDelegate, &endpoints, 300, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        test::RecordingPainter painter;
        JxItemStyleOption option;
        // The rectangle starts away from the origin, so a delegate that ignored its x would fail
        // the position check below.
        option.rect = {10, 100, c.width, 60};
        c.delegate->paint(&painter, option, c.model->index(0, 0, {}));
        int texts = 0;
        // The lock's glyph is a drawText call too, but with flags 37, so filtering on 36 counts
        // just the title and the detail.
        for (const test::PaintCall& call : painter.calls)
            if (call.op == "drawText" && call.flags == 36) {
                ++texts;
                EXPECT_EQ(call.rect.x, 10 + 12);
                // The model's address tells which formula applies: a 60 px VPN card expects 1, a
                // 300 px user card 300 - 76 = 224.
                EXPECT_EQ(call.rect.width, c.width - (c.model == &hotspots ? 39 + 12 + 8 : 54 + 12 + 10));
            }
        EXPECT_EQ(texts, c.texts);
    }

    // On the surface: a 59 px VPN card has nothing but the card colour left of the lock.
    const auto s = paintCard(hotspotDelegate, hotspots, 59);
    // The rows cover both text bands, y 12 to 47. The lock starts at x 59 - 39 = 20, and the scan
    // stops at 18 to keep a pixel clear of it. ASSERT ends the test at the first stray pixel
    // instead of reporting hundreds.
    for (int y = 12; y < 48; ++y)
        for (int x = 3; x < 59 - 39 - 1; ++x)
            ASSERT_EQ(s->pixel(x, y), hex({16, 31, 40})) << x << "," << y;
}

TEST(VpnCardDelegatesTest, TitleAndDetailFontsAndClips)
{
    VpnHotspotListModel model;
    model.setHotspots(arrayOf(R"([{"id": "a", "name": "Office", "subnet": "10.0.0.0/24"}])"), "", "");
    VpnHotspotItemDelegate delegate;
    test::RecordingPainter painter;
    JxItemStyleOption option;
    option.rect = {5, 65, 290, 60};
    delegate.paint(&painter, option, model.index(0, 0, {}));
    // Texts and clips go into one list in call order, so the comparison also checks that each
    // line's clip is pushed before its text.
    std::vector<std::string> texts;
    for (const test::PaintCall& c : painter.calls) {
        if (c.op == "drawText")
            texts.push_back(c.text + " " + std::to_string(c.pointSize) + "/" + std::to_string(c.weight) + " " +
                            std::to_string(c.rect.x) + "," + std::to_string(c.rect.y) + "," +
                            std::to_string(c.rect.width) + "," + std::to_string(c.rect.height));
        if (c.op == "pushClip")
            texts.push_back("clip " + std::to_string(c.rect.y) + "," + std::to_string(c.rect.height));
    }
    // Traced from the rectangle {5, 65, 290, 60}: the lock's x is 5 + 290 - 39 = 256 and its y 65
    // + 5 = 70. The texts start at 5 + 12 = 17 and are 290 - 39 - 12 - 8 = 231 wide, the title at
    // 65 + 12 = 77 and the detail at 65 + 34 = 99. The pair before each rectangle is point size
    // and weight.
    EXPECT_EQ(texts, (std::vector<std::string>{"\U0001F513 16/400 256,70,38,50", "clip 77,22",
                                               "Office 14/600 17,77,231,22", "clip 99,14",
                                               "10.0.0.0/24 9/400 17,99,231,14"}));
    EXPECT_EQ(delegate.sizeHint(option, model.index(0, 0, {})), (JxSize{0, 60}));
    // An invalid index gets the same height, so the hint does not depend on a row being there.
    EXPECT_EQ(delegate.sizeHint(option, {}), (JxSize{0, 60}));
}

// A title far longer than its card stays inside its rectangle.
TEST(VpnCardDelegatesTest, LongTitleIsClippedToItsRectangle)
{
    VpnHotspotListModel model;
    model.setHotspots(arrayOf(R"([{"id": "a", "name": ")" + std::string(200, 'W') + R"("}])"), "", "");
    VpnHotspotItemDelegate delegate;
    const auto s = paintCard(delegate, model);
    // The title's rectangle ends at x 12 + 241 = 253; 253..260 is card fill.
    for (int y = 12; y < 34; ++y)
        for (int x = 253; x < 261; ++x)
            ASSERT_EQ(s->pixel(x, y), hex({16, 31, 40})) << x << "," << y;
    // The scan above would also pass if the title were missing or short. Ink in column 250, three
    // pixels inside the right end, shows that the text really was cut there.
    bool inked = false;
    for (int y = 12; y < 34 && !inked; ++y)
        inked = s->pixel(250, y) != hex({16, 31, 40});
    EXPECT_TRUE(inked) << "the title reaches its rectangle's end";
}

// Painted through the list, the controls sit 14 px further left while the scroll bar
// shows.
TEST(VpnCardDelegatesTest, ScrollBarShiftsTheControls)
{
    for (bool bar : {false, true}) {
        SCOPED_TRACE(bar);
        VpnHotspotListModel hotspots;
        VpnEndpointListModel endpoints;
        std::string rows = R"([{"id": "v", "vpnEnabled": true, "controlOnline": true})";
        // One 60 px row fits the 190 px view, while six need 360 and bring up the bar. The extra
        // rows carry just an id, as only row 0 is probed.
        for (int i = 0; i < (bar ? 5 : 0); ++i)
            rows += R"(, {"id": "w"})";
        rows += "]";
        // "v" is passed as the active id, which gives row 0 the green lock probed below.
        hotspots.setHotspots(arrayOf(rows), "", "v");
        endpoints.setEndpoints(arrayOf(rows));
        VpnHotspotListView hotspotView;
        hotspotView.setItemDelegate(new VpnHotspotItemDelegate);
        hotspotView.resize(kW, 190);
        hotspotView.setModel(&hotspots);
        VpnEndpointListView endpointView;
        endpointView.setItemDelegate(new VpnEndpointItemDelegate);
        endpointView.resize(kW, 190);
        endpointView.setModel(&endpoints);
        // The shift below is worked out from bar, so these must hold before any pixel is worth
        // checking.
        ASSERT_EQ(hotspotView.verticalScrollBar()->visible(), bar);
        ASSERT_EQ(endpointView.verticalScrollBar()->visible(), bar);
        const int shift = bar ? 14 : 0;

        test::GuiSurface hs(kW, 190);
        // The paint event is handed to the view directly, so no window or event loop is needed.
        PaintEvent he(&hs.painter, hotspotView.rect());
        hotspotView.event(&he);
        hs.painter.finish();
        // Row 0's lock: (5 + 290 - shift - 39, 10, 38, 50), active green.
        const int lockLeft = 5 + 290 - shift - 39;
        // The left edge is 256 without the bar and 242 with it. Columns 0 and 37 are the button's
        // first and last, so the probes at -1 and +38 are its nearest neighbours; the one at +1 is
        // just inside.
        EXPECT_EQ(hs.pixel(lockLeft + 1, 12), hex({46, 120, 78}));
        EXPECT_NE(hs.pixel(lockLeft - 1, 12), hex({46, 120, 78}));
        EXPECT_EQ(hs.pixel(lockLeft + 37, 30), hex({46, 120, 78}));
        EXPECT_NE(hs.pixel(lockLeft + 38, 30), hex({46, 120, 78}));

        test::GuiSurface es(kW, 190);
        PaintEvent ee(&es.painter, endpointView.rect());
        endpointView.event(&ee);
        es.painter.finish();
        // Row 0's track (5 + 290 - shift - 54, 24, 40, 22), enabled: knob right.
        const int trackLeft = 5 + 290 - shift - 54;
        // The right-hand knob begins 20 px into the track and is 18 wide, so +29 is its centre and
        // +12 is bare track. y 35 is the middle row, 24 + 11.
        EXPECT_EQ(es.pixel(trackLeft + 12, 35), hex({76, 154, 230}));
        EXPECT_EQ(es.pixel(trackLeft + 29, 35), hex({255, 255, 255}));
        EXPECT_NE(es.pixel(trackLeft - 1, 35), hex({76, 154, 230}));
    }
}

// --- Foreign text -----------------------------------------------------------------------------

// Rows whose texts are raw bytes, as no JSON reader would hand them over.
class RawCardModel : public JxAbstractItemModel {
public:
    // Kept as std::string so the bytes reach JxString exactly as the test wrote them.
    std::string title, detail, id;
    // Cell (0, 0) is the one valid index; any other request gets an invalid one, in keeping with
    // the single row and column reported below.
    JxModelIndex index(int row, int column, const JxModelIndex&) const override
    {
        return row == 0 && column == 0 ? JxModelIndex(0, 0, nullptr, this) : JxModelIndex();
    }
    JxModelIndex parent(const JxModelIndex&) const override { return {}; }
    int rowCount(const JxModelIndex&) const override { return 1; }
    int columnCount(const JxModelIndex&) const override { return 1; }
    JxAny data(const JxModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // Roles 0, 100 and 101 return the texts. Any other role answers true, so the flags a
        // delegate asks for are all set.
        switch (role) {
        case 0: return JxAny(JxString(title));
        case 100: return JxAny(JxString(detail));
        case 101: return JxAny(JxString(id));
        default: return JxAny(true);
        }
    }
};

TEST(VpnCardDelegatesTest, MalformedUtf8NeitherThrowsNorStopsThePaint)
{
    RawCardModel model;
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 lacks its second byte. The detail is two bytes
    // of a three-byte sequence, the id two of four. The space after \xfe also ends that hex
    // escape.
    model.title = "\xff\xfe Office \xc3";
    model.detail = "\xe2\x82";
    model.id = "\xf0\x9f";
    VpnHotspotItemDelegate hotspot;
    VpnEndpointItemDelegate endpoint;
    // The casts give both list elements one type, without which the loop's initializer list could
    // not be deduced.
    for (JxStyledItemDelegate* delegate : {static_cast<JxStyledItemDelegate*>(&hotspot),
                                           static_cast<JxStyledItemDelegate*>(&endpoint)}) {
        test::GuiSurface s(kW, 60);
        JxItemStyleOption option;
        option.rect = {0, 0, kW, 60};
        EXPECT_NO_THROW(delegate->paint(&s.painter, option, model.index(0, 0, {})));
        s.painter.finish();
        bool inked = false;
        for (int y = 12; y < 34 && !inked; ++y)
            for (int x = 12; x < 60 && !inked; ++x)
                inked = s.pixel(x, y) != hex({16, 31, 40});
        EXPECT_TRUE(inked) << "the title still draws (U+FFFD for the bad bytes)";
    }

    VpnHotspotListView view;
    view.resize(kW, 100);
    view.setModel(&model);
    JxString got;
    view.setSelectionHandler([&](const JxString& id) { got = id; });
    // The point (100, 30) lies on row 0, left of the lock, so the release selects the card and
    // does not toggle it.
    MouseEvent release(Event::MouseButtonRelease, 100, 30, JxMouseButton::Left, false, false, false);
    EXPECT_NO_THROW(view.event(&release));
    // This can be read right after the release because no application runs here, so the view calls
    // the handler at once instead of posting it to the loop.
    EXPECT_EQ(std::string(got), model.id) << "the id is handed on as it came";
}

TEST(VpnCardDelegatesTest, NothingForANullPainterOrAnInvalidIndex)
{
    VpnHotspotListModel model;
    model.setHotspots(arrayOf(R"([{"id": "a"}])"), "", "");
    VpnHotspotItemDelegate hotspot;
    VpnEndpointItemDelegate endpoint;
    JxItemStyleOption option;
    option.rect = {0, 0, kW, 60};
    test::RecordingPainter painter;
    hotspot.paint(&painter, option, {});
    endpoint.paint(&painter, option, {});
    EXPECT_TRUE(painter.calls.empty());
    // The index is valid this time, so it is the null painter alone that has to be caught.
    EXPECT_NO_THROW(hotspot.paint(nullptr, option, model.index(0, 0, {})));
    EXPECT_NO_THROW(endpoint.paint(nullptr, option, model.index(0, 0, {})));
}

TEST(VpnCardDelegatesTest, ClassHierarchyEndsWithTheDelegatesOwnName)
{
    VpnHotspotItemDelegate hotspot;
    VpnEndpointItemDelegate endpoint;
    for (const JxObject* delegate : {static_cast<const JxObject*>(&hotspot), static_cast<const JxObject*>(&endpoint)}) {
        const std::vector<JxString> chain = delegate->classHierarchy();
        // Checked with ASSERT because size() - 2 is unsigned and would wrap to a huge index on a
        // shorter chain.
        ASSERT_GE(chain.size(), 2u);
        EXPECT_EQ(chain[chain.size() - 2], JxString("JxStyledItemDelegate"));
        EXPECT_EQ(chain.back(), delegate->className());
    }
    // The loop compares the chain with className() and would pass if both gave the same wrong
    // name, so the names are spelled out here.
    EXPECT_EQ(hotspot.className(), JxString("VpnHotspotItemDelegate"));
    EXPECT_EQ(endpoint.className(), JxString("VpnEndpointItemDelegate"));
}

} // namespace
} // namespace jx
