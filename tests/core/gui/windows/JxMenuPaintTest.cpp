// The painting of a tool tip and of an open menu list, on image surfaces, against
// reviewed PNGs (tests/core/gui/reference/) within 2 per channel, and the colours that
// matter read off the pixels.
#include "core/gui/paint/JxCairoPainter.h"
#include "core/gui/widgets/JxToolTipPopup.h"
#include "core/gui/windows/JxAction.h"
#include "core/gui/windows/JxMenu.h"

#include "core/gui/common/JxGuiThreadTest.h"
#include "core/gui/common/JxReferenceImage.h"
#include "core/gui/common/JxWidgetShot.h"
#include "core/gui/windows/JxMenuTestAccess.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

namespace jx {
namespace {

using test::WidgetShot;

class JxMenuPaintTest : public test::GuiThreadTest {};

TEST_F(JxMenuPaintTest, ToolTip)
{
    JxWidget root;
    root.resize(300, 100);
    auto* popup = new JxToolTip::Popup(&root);
    popup->setText("Save the file");
    popup->setGeometry(0, 0, popup->sizeHint().width, popup->sizeHint().height);
    ASSERT_EQ(popup->size(), (JxSize{111, 30}));
    const WidgetShot shot(*popup);
    EXPECT_EQ(shot.at(popup->width() / 2, 3), 0x0F172Au) << "the dark fill";
    EXPECT_EQ(shot.at(0, 0), 0xFFFFFFu) << "outside the rounded corner";
    EXPECT_TRUE(test::matchesReference(shot.surface(), "tooltip"));
}

TEST_F(JxMenuPaintTest, OpenListWithHoverCheckAndChevronRows)
{
    JxWidget root;
    root.resize(400, 300);
    auto* menu = new JxMenu(&root);
    menu->addAction("Open");
    JxAction* wrap = menu->addAction("Word wrap");
    wrap->setCheckable(true);
    wrap->setChecked(true);
    menu->addAction("")->setSeparator(true);
    JxAction* more = menu->addAction("More");
    more->setMenu(new JxMenu(menu));
    menu->addAction("Disabled")->setEnabled(false);
    menu->popup(10, 10);
    JxMenu::PopupList* list = menu->list();
    ASSERT_NE(list, nullptr);
    JxMenuTestAccess::setHoverIndex(list, 0);
    ASSERT_EQ(list->size(), (JxSize{220, 5 * 28 + 8}));
    const WidgetShot shot(*list);
    // Only the framework's sheets: white, radius 12, no border.
    EXPECT_EQ(shot.at(110, 4 + 2 * 28 + 3), 0xFFFFFFu) << "the fill";
    EXPECT_EQ(shot.at(110, 0), 0xFFFFFFu) << "no border line";
    EXPECT_EQ(shot.at(20, 4 + 4), 0xF1F5F9u) << "the hovered row";
    EXPECT_EQ(shot.at(60, 4 + 2 * 28 + 14), 0xE2E8F0u) << "the separator";
    // The darkest ink of "Word wrap" (not hovered) is the text colour.
    std::uint32_t darkest = 0xFFFFFFu;
    for (int y = 4 + 28; y < 4 + 56; ++y) {
        for (int x = 54; x < 150; ++x) {
            const std::uint32_t p = shot.at(x, y);
            if ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF) <
                (darkest >> 16 & 0xFF) + (darkest >> 8 & 0xFF) + (darkest & 0xFF)) {
                darkest = p;
            }
        }
    }
    EXPECT_LE(test::channelDelta(darkest, 0x181C24u), 2) << std::hex << darkest;
    EXPECT_TRUE(test::matchesReference(shot.surface(), "menu_list"));
}

TEST_F(JxMenuPaintTest, AnyBytesAndEmptyMenusDraw)
{
    JxWidget root;
    root.resize(400, 300);
    auto* empty = new JxMenu(&root);
    empty->popup(10, 10);
    ASSERT_EQ(empty->list()->size(), (JxSize{220, 8}));
    const WidgetShot blank(*empty->list());
    EXPECT_EQ(blank.at(110, 4), 0xFFFFFFu);
    empty->hide();

    auto* odd = new JxMenu(&root);
    odd->addAction(JxString("\xff\xc3(\xe2\x82\0tail", 10));
    odd->addAction(JxString(300, 'm'));
    odd->popup(10, 10);
    JxMenuTestAccess::setHoverIndex(odd->list(), 0);
    EXPECT_EQ(odd->list()->geometry(), (JxRect{0, 10, 300 * 7 + 72, 2 * 28 + 8})) << "wider than the host: at 0";
    const WidgetShot shot(*odd->list());
    EXPECT_EQ(shot.at(2, odd->list()->height() / 2), 0xFFFFFFu);
}

} // namespace
} // namespace jx
