// JxStatusLight.h: a small round status lamp: off (grey), green, amber or red.
//   auto* light = new JxStatusLight(statusBar);
//   light->setState(JxStatusLight::kGreen);
// GUI thread only. Takes no focus.
#pragma once
#include "core/gui/widgets/JxWidget.h"

namespace jx {

class JxStatusLight : public JxWidget {
    JX_OBJECT(JxStatusLight, JxWidget)

public:
    static constexpr int kOff = 0;
    static constexpr int kGreen = 1;
    static constexpr int kAmber = 2;
    static constexpr int kRed = 3;

    explicit JxStatusLight(JxObject* parent = nullptr);

    int state() const noexcept { return lightState_; }
    int diameter() const noexcept { return diameter_; }
    // Any value is kept; one outside 0..3 paints as off.
    void setState(int state);
    // Clamped to 10..48; the minimum size becomes diameter + 4 each way.
    void setDiameter(int diameter);

    // The lamp's core colour in a state (off for unknown states).
    static JxColor coreColor(int state) noexcept;

    JxSize sizeHint() const override { return {diameter_ + 4, diameter_ + 4}; }

protected:
    void paintEvent(PaintEvent* event) override;

    void applyDefaults_();

private:
    void fitToDiameter_();

    int lightState_ = kOff;
    int diameter_ = 12;
};

} // namespace jx
