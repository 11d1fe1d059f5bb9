// JxToolTipPopup.h: the small dark box that shows a tool tip, a child of the root widget
// of the window under the pointer, drawn inside that window.
//   auto* popup = new JxToolTip::Popup(root);   popup->setText("Save the file");
//   popup->setGeometry(26, 32, popup->sizeHint().width, popup->sizeHint().height);
// GUI thread only. The tracker (JxToolTip) makes, places and hides it.
#pragma once
#include "core/gui/widgets/JxToolTip.h"
#include "core/gui/widgets/JxWidget.h"

#include <functional>

namespace jx {

class JxToolTip::Popup : public JxWidget {
    JX_OBJECT(Popup, JxWidget)

public:
    explicit Popup(JxWidget* parent = nullptr);

    const JxString& text() const noexcept { return text_; }
    // A different text is stored, measured and repainted; the same text changes nothing.
    void setText(const JxString& text);
    // From the text: lines at '\n', each wrapped at 520 pixels, 18 pixels a row.
    JxSize sizeHint() const override { return preferred_; }

protected:
    void paintEvent(PaintEvent* event) override;

private:
    friend struct JxToolTipTestAccess;

    // Widths of lines for the size (tests fix them); empty: the window's own measurement.
    // A text already set is measured anew.
    void setMeasure_(std::function<int(const JxString& line)> measure);

    void updateSize_();

    JxString text_;
    JxSize preferred_{120, 32};
    std::function<int(const JxString&)> measure_;
};

} // namespace jx
