// JxFrame.h: the framed widget base: a styled box (or a separating line) behind the
// children, and the frame width its subclasses inset their content by.
//   auto* box = new JxFrame(parent);
//   box->setFrameShape(JxFrame::kBox);          // shape 0, the default, draws nothing
//   box->setStyleSheet("JxFrame { border-radius: 0; border-top-left-radius: 8px }");
// GUI thread only.
#pragma once
#include "core/gui/widgets/JxWidget.h"

namespace jx {

class JxFrame : public JxWidget {
    JX_OBJECT(JxFrame, JxWidget)

public:
    static constexpr int kNoFrame = 0;
    static constexpr int kBox = 1;
    static constexpr int kHLine = 4;
    static constexpr int kVLine = 5;

    explicit JxFrame(JxObject* parent = nullptr);

    int frameShape() const noexcept { return frameShape_; }
    int frameShadow() const noexcept { return frameShadow_; }
    int lineWidth() const noexcept { return lineWidth_; }
    int midLineWidth() const noexcept { return midLineWidth_; }
    // A different value is stored and repainted; an equal one does nothing.
    void setFrameShape(int shape);
    void setFrameShadow(int shadow);
    // Clamped to 0..20, stored and repainted.
    void setLineWidth(int width);
    void setMidLineWidth(int width);

    // The inset a subclass leaves for the frame: 0 without a shape; the resolved border
    // width with a sheet; else lineWidth + midLineWidth, at least 1.
    int frameWidth();

protected:
    // The box (or line) from the resolved style, then the children (none after a line).
    void paintEvent(PaintEvent* event) override;

    // Installs the frame's style template as the own sheet and resets the four settings;
    // every frame subclass runs it (through this constructor) before its own defaults.
    void applyDefaultFrameStyle_();
    // The shape paintEvent draws: the frame's own; a subclass may box itself without one.
    virtual int paintedFrameShape_() { return frameShape_; }

private:
    void paintBox_(JxPainter& painter, const JxResolvedStyle* style, int shape);

    int frameShape_ = 0;
    int frameShadow_ = 0;
    int lineWidth_ = 1;
    int midLineWidth_ = 0;
};

} // namespace jx
