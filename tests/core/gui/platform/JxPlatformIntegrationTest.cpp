/*
 * Checks the platform layer's conversion helpers by calling them directly, without creating an
 * application or a window. One group turns window flags, screen lists, resource text and titles
 * into what the platform shows or uses; the other turns X11 keys, buttons and characters into the
 * toolkit's own input values. Larger sets of cases sit in tables walked by a loop, where
 * SCOPED_TRACE tells which row failed. The double-click detector is the one object here that
 * remembers earlier calls, so each table row gets a new one.
 */
#include "core/gui/platform/JxPlatformIntegration.h"
#include "core/gui/platform/JxX11Input.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace jx {
namespace {

TEST(JxPlatformIntegration, WindowStyleTable)
{
    using K = JxPlatformWindowKind;
    struct Case {
        JxPlatformWindowFlags flags;
        JxPlatformWindowStyle expected;
    };
    // With the same flags the kind decides: Dialog and Tool share 0xC80000, while Main gets
    // 0xCF0000. The last flag overrides the others for the first value, 0x82000000 in both rows
    // that set it, but the second value still follows the kind.
    const Case cases[] = {
        {{K::Dialog, nullptr, true, true, true, true, false}, {0xC80000, 0x40000}},
        {{K::Main, nullptr, false, true, false, true, false}, {0xCA0000, 0x40000}},
        {{K::Main, nullptr, true, true, true, true, false}, {0xCF0000, 0x40000}},
        {{K::Tool, nullptr, true, true, true, true, false}, {0xC80000, 0x80}},
        {{K::Dialog, nullptr, false, false, false, false, true}, {0x82000000, 0x80}},
        {{K::Main, nullptr, true, true, true, true, true}, {0x82000000, 0x40000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags.kind));
        EXPECT_EQ(windowStyleFor(c.flags), c.expected);
    }
}

TEST(JxPlatformIntegration, ScreensFormatTable)
{
    using detail::ScreenInfo;
    // An empty list still yields one name, so the result has an entry to show.
    EXPECT_EQ(detail::formatScreens({}), std::vector<JxString>{"Primary Display"});
    // A lone screen is marked primary although its flag is false; with two screens, as below, the
    // flag decides.
    EXPECT_EQ(detail::formatScreens({{"screen", 1920, 1080, false}}),
              std::vector<JxString>{"screen (1920x1080) [Primary]"});
    EXPECT_EQ(detail::formatScreens({{"A", 1920, 1080, false}, {"B", 2560, 1440, true}}),
              (std::vector<JxString>{"A (1920x1080)", "B (2560x1440) [Primary]"}));
}

TEST(JxPlatformIntegration, DpiFromResources)
{
    EXPECT_EQ(detail::dpiFromResources(nullptr), 0);
    EXPECT_EQ(detail::dpiFromResources("Xft.antialias:\t1\nXft.dpi:\t144\n"), 144);
    EXPECT_EQ(detail::dpiFromResources("Xft.dpi: 96.4"), 96);
    // A value that is not a number gives 0, the same answer as no resources at all.
    EXPECT_EQ(detail::dpiFromResources("Xft.dpi:\tlots\n"), 0);
    // The name must match as a whole: this one merely begins with Xft.dpi.
    EXPECT_EQ(detail::dpiFromResources("Xft.dpix:\t120\n"), 0);
}

TEST(JxPlatformIntegration, CleanWindowTextDropsNulsAndMendsUtf8)
{
    // The length is passed because a plain C string would end at the NUL and never bring it into
    // the test.
    EXPECT_EQ(detail::cleanWindowText(JxString(std::string("a\0b", 3))), JxString("ab"));
    // 0xff cannot occur in UTF-8; it is replaced by U+FFFD, which is the three bytes ef bf bd.
    EXPECT_EQ(detail::cleanWindowText(JxString(std::string("x\xff", 2))), JxString("x\xef\xbf\xbd"));
    EXPECT_EQ(detail::cleanWindowText(JxString("Grüße")), JxString("Grüße"));
}

TEST(JxX11Input, KeySymToVirtualKeyTable)
{
    // Both cases of a letter give the same code, as a key is meant here and not a character. 0
    // means that the keysym has no virtual key, as for a dead accent.
    const std::pair<unsigned long, int> cases[] = {
        {XK_a, 'A'}, {XK_A, 'A'}, {XK_7, '7'}, {XK_Return, 0x0D}, {XK_Escape, 0x1B}, {XK_F1, 0x70},
        {XK_F12, 0x7B}, {XK_Left, 0x25}, {XK_Delete, 0x2E}, {XK_Shift_L, 0x10}, {XK_Control_R, 0x11},
        {XK_ISO_Level3_Shift, 0x12}, {XK_KP_5, 0x65}, {XK_comma, 0xBC}, {XK_dead_acute, 0},
    };
    for (auto [keysym, vk] : cases) {
        SCOPED_TRACE(keysym);
        EXPECT_EQ(detail::virtualKeyFromKeySym(keysym), vk);
    }
}

TEST(JxX11Input, ButtonsAndWheel)
{
    EXPECT_EQ(detail::meaningOfButton(1).button, JxMouseButton::Left);
    EXPECT_EQ(detail::meaningOfButton(2).button, JxMouseButton::Middle);
    EXPECT_EQ(detail::meaningOfButton(3).button, JxMouseButton::Right);
    const std::tuple<unsigned, int, bool> wheel[] = {{4, 120, false}, {5, -120, false}, {6, -120, true}, {7, 120, true}};
    for (auto [b, delta, horizontal] : wheel) {
        SCOPED_TRACE(b);
        EXPECT_EQ(detail::meaningOfButton(b).delta, delta);
        EXPECT_EQ(detail::meaningOfButton(b).horizontal, horizontal);
    }
    EXPECT_EQ(detail::meaningOfButton(8).delta, 0);
}

TEST(JxX11Input, DoubleClickTable)
{
    using B = JxMouseButton;
    struct Case {
        const char* name;
        B second;
        int dx;
        std::uint32_t dt;
        bool expected;
    };
    // Both limits are inclusive: 2 pixels and a time of 500 still pair up, 3 pixels or 501 do not.
    const Case cases[] = {
        {"same place soon", B::Left, 0, 100, true},  {"at the interval", B::Left, 2, 500, true},
        {"too late", B::Left, 0, 501, false},        {"too far", B::Left, 3, 100, false},
        {"other button", B::Right, 0, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detail::DoubleClickDetector d;
        EXPECT_FALSE(d.press(1, B::Left, 10, 10, 1000));
        EXPECT_EQ(d.press(1, c.second, 10 + c.dx, 10, 1000 + c.dt), c.expected);
    }
    detail::DoubleClickDetector d;
    EXPECT_FALSE(d.press(1, B::Left, 0, 0, 0));
    EXPECT_TRUE(d.press(1, B::Left, 0, 0, 10));
    // The completed pair is forgotten. Otherwise this press, only 10 after the second, would count
    // as another double click.
    EXPECT_FALSE(d.press(1, B::Left, 0, 0, 20)); // a third press starts over
}

TEST(JxX11Input, CharactersDropControls)
{
    std::u16string out;
    detail::appendCharacterUnits("\r", 1, out);
    detail::appendCharacterUnits("\x7f", 1, out);
    EXPECT_TRUE(out.empty());
    // Four bytes go in and two UTF-16 units come out, since the euro sign takes three bytes in
    // UTF-8 but one unit in UTF-16.
    detail::appendCharacterUnits("a\xe2\x82\xac", 4, out); // a and the euro sign
    EXPECT_EQ(out, (std::u16string{u'a', u'\u20ac'}));
}

} // namespace
} // namespace jx
