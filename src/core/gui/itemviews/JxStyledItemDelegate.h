// JxStyledItemDelegate.h: the default painter of list-view rows: a rounded background by
// state and the row's display text; and the size a row asks for.
//   JxItemStyleOption o;  o.rect = {6, 6, 188, 34};  o.selected = true;
//   delegate.paint(painter, o, model->index(0, 0, {}));
// GUI thread only. Subclasses replace paint and sizeHint.
#pragma once
#include "core/gui/itemviews/JxModelIndex.h"
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxGuiTypes.h"
#include "core/object/JxObject.h"

namespace jx {

class JxPainter;

// Built fresh by the view for every row.
struct JxItemStyleOption {
    JxRect rect;
    JxFont font;
    bool enabled = true;
    bool selected = false;
    bool hovered = false;
    bool hasFocus = false;
};

class JxStyledItemDelegate : public JxObject {
    JX_OBJECT(JxStyledItemDelegate, JxObject)

public:
    static constexpr JxColor kSelectedFill{219, 234, 254};
    static constexpr JxColor kHoveredFill{248, 250, 252};
    static constexpr JxColor kSelectedText{30, 64, 175};
    static constexpr JxColor kText{15, 23, 42};

    explicit JxStyledItemDelegate(JxObject* parent = nullptr) : JxObject(parent) {}

    // Nothing for a null painter or an invalid index. Selected beats hovered; the text
    // sits 12 pixels in from each side, single line, vertically centred.
    virtual void paint(JxPainter* painter, const JxItemStyleOption& option, const JxModelIndex& index);
    // (0, 0) for an invalid index; else the text's width + 24 by max(line height + 12, 28).
    virtual JxSize sizeHint(const JxItemStyleOption& option, const JxModelIndex& index);

private:
    // The measuring font of the last option and its line height: a view measures every
    // row with the same font, and a fresh copy would build its Pango description and
    // metrics again per row.
    JxFont measureFont_;
    int measureLineHeight_ = -1;
};

} // namespace jx
