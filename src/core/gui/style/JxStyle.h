// JxStyle.h: the built-in palette of labels and push buttons and the routine that paints
// their box, shadow and text from the resolved style of the control's state.
//   JxStyle style;
//   JxStyleControl c = jx::detail::styleControlFor(sheet, chain, "ok", kStyleHover, font);
//   c.text = "Save";
//   style.drawControl(JxStyle::kPushButton, {0, 0, 100, 30}, &painter, &c, kStyleHover);
// GUI thread only, like the painters it draws with.
#pragma once
#include "core/gui/paint/JxGuiTypes.h"
#include "core/gui/style/JxResolvedStyle.h"
#include "core/types/JxString.h"

#include <optional>
#include <vector>

namespace jx {

class JxPainter;
class JxStyleSheet;
class JxWidget;

// What drawControl reads from a widget, for the control's style state (the flags' low
// five bits). The widget fills it from its getters and properties.
struct JxStyleControl {
    JxResolvedStyle style;
    // The effective sheet; reads the box shadow's colour. Null: no shadow is drawn.
    const JxStyleSheet* sheet = nullptr;
    // The widget's "Text", "DisplayText" and "Placeholder" properties, when it has them.
    std::optional<JxString> text;
    std::optional<JxString> displayText;
    std::optional<JxString> placeholder;
    // The widget's "Alignment" property (DrawText format bits), when it has one.
    std::optional<int> alignment;
};

class JxStyle {
public:
    static constexpr int kPushButton = 1;
    static constexpr int kLabel = 5;

    JxColor background{243, 243, 243};
    JxColor hover{229, 241, 251};
    JxColor pressed{204, 228, 247};
    JxColor border{173, 173, 173};
    JxColor text{18, 18, 18};

    // Where drawControl draws the text of a control of this kind in rect: inside its
    // border and padding.
    static JxRect textRect(int kind, const JxRect& rect, const JxResolvedStyle& style) noexcept;

    // Pressed when bit 2 is set, else hover when bit 1 is set, else the background.
    JxColor stateColor(int stateFlags) const noexcept;

    // Paints one control into rect: shadow, box, text, then finish. Nothing without a
    // painter or a control.
    void drawControl(int kind, const JxRect& rect, JxPainter* painter,
                     const JxStyleControl* control, int stateFlags) const;
    // The same for a widget: the record holds its cached resolved style of the state, its
    // effective sheet and its "Text", "DisplayText", "Placeholder" and "Alignment"
    // properties, those it has. Defined in the widget layer (widgets/JxStyleWidget.cpp),
    // which alone knows a widget; this layer sees only the name (src/core/gui/README.md).
    void drawControl(int kind, const JxRect& rect, JxPainter* painter, JxWidget& widget, int stateFlags) const;
};

namespace detail {

// The control record for a widget with this sheet, class chain (most derived first),
// object name and style state, its text properties left unset.
JxStyleControl styleControlFor(const JxStyleSheet& sheet, const std::vector<JxString>& classChain,
                               const JxString& objectName, int styleState, const JxFont& font);

} // namespace detail
} // namespace jx
