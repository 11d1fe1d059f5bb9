// JxLoadingOverlay.h: a busy overlay over the widget it belongs to: a dimming backdrop,
// a rounded panel with an animated spinner ("segments", "ring" or "minimal-ring") and a
// caption; while active it swallows mouse, wheel and key input and holds the focus.
//   auto* busy = new JxLoadingOverlay(page);
//   busy->setText("Signing in");  busy->setActive(true);   // ... later: setActive(false)
// GUI thread only; nothing here suspends. A value comes from a style sheet the program
// set (on the overlay or an ancestor) first, then from the property: the built-in sheet
// the constructor installs only restates the properties' defaults and never hides them.
// An active overlay covers its siblings for input and painting only while it is its
// parent's last-added child; activation does not restack it.
#pragma once
#include "core/gui/widgets/JxWidget.h"
#include "core/object/JxPointer.h"
#include "core/runtime/Forward.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace jx {

// A resolved colour: components 0..255, alpha 0..1.
struct JxLoadingOverlayColor {
    int red = 0;
    int green = 0;
    int blue = 0;
    float alpha = 1.0f;
    friend bool operator==(const JxLoadingOverlayColor&, const JxLoadingOverlayColor&) = default;
};

// Where the panel, the spinner square and the caption go, in the overlay's coordinates.
struct JxLoadingOverlayLayout {
    JxRect box;
    JxRect spinner;
    JxRect text;
    bool hasText = false;
    friend bool operator==(const JxLoadingOverlayLayout&, const JxLoadingOverlayLayout&) = default;
};

namespace detail {
class JxOverlaySpinnerCache;
struct JxOverlayShape;
void drawOverlayShapes(void* cairoContext, const std::vector<JxOverlayShape>& shapes);
} // namespace detail

class JxLoadingOverlay : public JxWidget {
    JX_OBJECT(JxLoadingOverlay, JxWidget)

public:
    // Hidden and inactive, 180 x 160, with its default sheet and a stopped timer.
    explicit JxLoadingOverlay(JxWidget* parent = nullptr);
    // Stops the timer, leaves the tracked parent and gives the focus back.
    ~JxLoadingOverlay() override;

    void onParentChanged(JxObject* newParent) override;
    // Notes whether the own sheet is still the built-in one, then restyles.
    void onStyleSheetChanged(const JxString& text) override;

    // --- Registered properties (setters store; clamps apply where values are used) --------
    bool active() const noexcept { return active_; }
    bool autoFillParent() const noexcept { return autoFillParent_; }
    bool blockInput() const noexcept { return blockInput_; }
    bool showBackdrop() const noexcept { return showBackdrop_; }
    bool showPanel() const noexcept { return showPanel_; }
    const JxString& text() const noexcept { return text_; }
    const JxString& overlayColor() const noexcept { return overlayColorText_; }
    const JxString& panelColor() const noexcept { return panelColorText_; }
    const JxString& panelBorderColor() const noexcept { return panelBorderColorText_; }
    const JxString& panelShadowColor() const noexcept { return panelShadowColorText_; }
    const JxString& spinnerColor() const noexcept { return spinnerColorText_; }
    const JxString& spinnerTrailColor() const noexcept { return spinnerTrailColorText_; }
    const JxString& spinnerGlowColor() const noexcept { return spinnerGlowColorText_; }
    const JxString& spinnerStyle() const noexcept { return spinnerStyle_; }
    const JxString& textColor() const noexcept { return textColorText_; }
    int spinnerSizeProperty() const noexcept { return spinnerSize_; }
    int spinnerThicknessProperty() const noexcept { return spinnerThickness_; }
    int segmentCount() const noexcept { return segmentCount_; }
    int segmentLength() const noexcept { return segmentLength_; }
    int spinnerSweepDegreesProperty() const noexcept { return spinnerSweepDegrees_; }
    int animationInterval() const noexcept { return animationInterval_; }
    int animationStep() const noexcept { return animationStep_; }
    int boxWidthProperty() const noexcept { return boxWidth_; }
    int boxMinHeightProperty() const noexcept { return boxMinHeight_; }
    int boxPaddingProperty() const noexcept { return boxPadding_; }
    int boxSpacingProperty() const noexcept { return boxSpacing_; }
    int boxRadiusProperty() const noexcept { return boxRadius_; }

    void setActive(const bool& value);
    void setAutoFillParent(const bool& value);
    void setBlockInput(const bool& value);
    void setShowBackdrop(const bool& value);
    void setShowPanel(const bool& value);
    void setText(const JxString& value);
    void setOverlayColor(const JxString& value);
    void setPanelColor(const JxString& value);
    void setPanelBorderColor(const JxString& value);
    void setPanelShadowColor(const JxString& value);
    void setSpinnerColor(const JxString& value);
    void setSpinnerTrailColor(const JxString& value);
    void setSpinnerGlowColor(const JxString& value);
    void setSpinnerStyle(const JxString& value);
    void setTextColor(const JxString& value);
    void setSpinnerSize(const int& value);
    void setSpinnerThickness(const int& value);
    void setSegmentCount(const int& value);
    void setSegmentLength(const int& value);
    void setSpinnerSweepDegrees(const int& value);
    void setAnimationInterval(const int& value);
    void setAnimationStep(const int& value);
    void setBoxWidth(const int& value);
    void setBoxMinHeight(const int& value);
    void setBoxPadding(const int& value);
    void setBoxSpacing(const int& value);
    void setBoxRadius(const int& value);

    // --- Hooks, in property order --------------------------------------------------------------
    virtual void onActiveChanged(const bool& value);
    virtual void onAutoFillParentChanged(const bool& value);
    virtual void onBlockInputChanged(const bool& value);
    virtual void onShowBackdropChanged(const bool& value);
    virtual void onShowPanelChanged(const bool& value);
    virtual void onTextChanged(const JxString& value);
    virtual void onOverlayColorChanged(const JxString& value);
    virtual void onPanelColorChanged(const JxString& value);
    virtual void onPanelBorderColorChanged(const JxString& value);
    virtual void onPanelShadowColorChanged(const JxString& value);
    virtual void onSpinnerColorChanged(const JxString& value);
    virtual void onSpinnerTrailColorChanged(const JxString& value);
    virtual void onSpinnerGlowColorChanged(const JxString& value);
    virtual void onSpinnerStyleChanged(const JxString& value);
    virtual void onTextColorChanged(const JxString& value);
    virtual void onSpinnerSizeChanged(const int& value);
    virtual void onSpinnerThicknessChanged(const int& value);
    virtual void onSegmentCountChanged(const int& value);
    virtual void onSegmentLengthChanged(const int& value);
    virtual void onSpinnerSweepDegreesChanged(const int& value);
    virtual void onAnimationIntervalChanged(const int& value);
    virtual void onAnimationStepChanged(const int& value);
    virtual void onBoxWidthChanged(const int& value);
    virtual void onBoxMinHeightChanged(const int& value);
    virtual void onBoxPaddingChanged(const int& value);
    virtual void onBoxSpacingChanged(const int& value);
    virtual void onBoxRadiusChanged(const int& value);

    // --- Signals ------------------------------------------------------------------------------
    void ActiveChanged(const bool& value);
    void AutoFillParentChanged(const bool& value);
    void BlockInputChanged(const bool& value);
    void ShowBackdropChanged(const bool& value);
    void ShowPanelChanged(const bool& value);
    void TextChanged(const JxString& value);
    void OverlayColorChanged(const JxString& value);
    void PanelColorChanged(const JxString& value);
    void PanelBorderColorChanged(const JxString& value);
    void PanelShadowColorChanged(const JxString& value);
    void SpinnerColorChanged(const JxString& value);
    void SpinnerTrailColorChanged(const JxString& value);
    void SpinnerGlowColorChanged(const JxString& value);
    void SpinnerStyleChanged(const JxString& value);
    void TextColorChanged(const JxString& value);
    void SpinnerSizeChanged(const int& value);
    void SpinnerThicknessChanged(const int& value);
    void SegmentCountChanged(const int& value);
    void SegmentLengthChanged(const int& value);
    void SpinnerSweepDegreesChanged(const int& value);
    void AnimationIntervalChanged(const int& value);
    void AnimationStepChanged(const int& value);
    void BoxWidthChanged(const int& value);
    void BoxMinHeightChanged(const int& value);
    void BoxPaddingChanged(const int& value);
    void BoxSpacingChanged(const int& value);
    void BoxRadiusChanged(const int& value);

    // --- Resolved values: the program's style first, the property second, then the clamps
    // "segments", "ring" or "minimal-ring".
    JxString resolvedSpinnerStyle();
    int spinnerSize();           // 18..320, 68
    int spinnerThickness();      // 2..24, 6
    int spinnerSegmentCount();   // 6..32, 12
    int spinnerSegmentLength();  // 6..96, 18
    int spinnerSweepDegrees();   // 40..330, 220
    int boxPadding();            // 8..80, 26
    int boxSpacing();            // 4..48, 16
    int boxMinHeight();          // 72..640, 154
    int boxRadius();             // 0..80
    // At least size + 2 x padding, at most 640.
    int boxWidth(int spinnerSize, int padding);

    // The lit segment (taken modulo the segment count where used).
    int phase() const noexcept { return phase_; }
    // The animation timer, a child of the overlay.
    JxTimer* animationTimer() const noexcept { return timer_; }
    // The parent whose "resized" the overlay follows; null when none.
    JxWidget* trackedParent() const noexcept { return trackedParent_.data(); }

protected:
    // Backdrop, panel and spinner (alpha-blended with Cairo when the painter has a
    // context, else opaque through the painter), then the caption. No children.
    void paintEvent(PaintEvent* event) override;
    // An animation step's square or the caption, while its finished pixels are kept and
    // nothing else on the window changed: one copy, whatever lies under it.
    bool paintsOpaquely(const JxRect& area) override;
    // While blocking: accepted and nothing else. Otherwise the widget's own handling.
    void mousePressEvent(MouseEvent* event) override;
    void mouseReleaseEvent(MouseEvent* event) override;
    void mouseDoubleClickEvent(MouseEvent* event) override;
    void mouseMoveEvent(MouseEvent* event) override;
    void keyPressEvent(KeyEvent* event) override;
    void keyReleaseEvent(KeyEvent* event) override;
    void wheelEvent(WheelEvent* event) override;
    void resizeEvent(ResizeEvent* event) override;
    void showEvent(Event* event) override;
    void hideEvent(Event* event) override;
    // An ancestor's Visible flipped this overlay's effective visibility: as a Hide or a
    // Show of its own, so the animation and the focus follow the ancestor.
    void effectiveVisibilityChanged_(bool visible) override;

private:
    // The shapes' Cairo drawing converts alphas as the overlay does; tests read the
    // resolved colours and the layout (the struct is defined by the tests).
    friend void detail::drawOverlayShapes(void* cairoContext, const std::vector<detail::JxOverlayShape>& shapes);
    friend struct JxLoadingOverlayTestAccess;

    JxLoadingOverlayColor backdropColor_();
    JxLoadingOverlayColor panelColor_();
    JxLoadingOverlayColor panelBorderColor_();
    JxLoadingOverlayColor panelShadowColor_();
    JxLoadingOverlayColor spinnerColor_();
    JxLoadingOverlayColor spinnerTrailColor_();
    JxLoadingOverlayColor spinnerGlowColor_();
    JxLoadingOverlayColor textColor_();
    // For the current size and resolved values.
    JxLoadingOverlayLayout computeLayout_();
    // round(alpha x 255) of the alpha clamped to 0..1.
    static int alphaByte_(float alpha) noexcept;
    // Red, green and blue times the alpha (0..1), rounded: as if drawn over black.
    static JxColor premultipliedColor_(const JxLoadingOverlayColor& color) noexcept;

    template <class T, class Hook, class Signal>
    void setOverlayProperty_(T& field, const T& value, Hook hook, Signal signal);
    bool blocking_();
    void fillParent_();
    void grabInput_();
    void releaseInput_();
    void startAnimation_();
    void stopAnimation_();
    void advanceAnimation_();
    void trackParent_(JxWidget* parent);
    void untrackParent_();
    JxString styleValue_(const char* first, const char* second = nullptr, const char* third = nullptr);
    JxString styleProperty_(const JxString& key);
    // The sheet the keys are looked up in: the effective one once the program has set
    // the own sheet; while the built-in one is in place, the parent's (null without one).
    const JxStyleSheet* lookupSheet_();
    // The class names root first, each followed by its alias (cached per dynamic type).
    const std::vector<JxString>& lookupChain_();
    JxLoadingOverlayColor resolveColor_(const JxString& text, const JxLoadingOverlayColor& fallback);
    JxLoadingOverlayColor colorOf_(const JxString& property, const JxLoadingOverlayColor& fallback,
                                   const char* first, const char* second = nullptr);
    int resolveNumber_(const char* key, const char* second, const char* third, int property, int low, int high,
                       int replacement);

    // Painting (JxLoadingOverlayPaint.cpp).
    bool paintWithCairo_(JxPainter& painter, const JxLoadingOverlayLayout& layout);
    void paintWithPainter_(JxPainter& painter, const JxLoadingOverlayLayout& layout);
    void paintText_(JxPainter& painter, const JxLoadingOverlayLayout& layout);

    bool active_ = false;
    bool autoFillParent_ = true;
    bool blockInput_ = true;
    bool showBackdrop_ = true;
    bool showPanel_ = true;
    JxString text_{"Loading..."};
    JxString overlayColorText_{"rgba(7, 11, 19, 0.42)"};
    JxString panelColorText_{"rgba(15, 23, 42, 0.92)"};
    JxString panelBorderColorText_{"rgba(148, 163, 184, 0.28)"};
    JxString panelShadowColorText_{"rgba(2, 6, 23, 0.40)"};
    JxString spinnerColorText_{"rgb(125, 211, 252)"};
    JxString spinnerTrailColorText_{"rgba(148, 163, 184, 0.18)"};
    JxString spinnerGlowColorText_{"rgba(56, 189, 248, 0.34)"};
    JxString spinnerStyle_{"segments"};
    JxString textColorText_{"rgb(241, 245, 249)"};
    int spinnerSize_ = 68;
    int spinnerThickness_ = 6;
    int segmentCount_ = 12;
    int segmentLength_ = 18;
    int spinnerSweepDegrees_ = 220;
    int animationInterval_ = 28;
    int animationStep_ = 1;
    int boxWidth_ = 178;
    int boxMinHeight_ = 154;
    int boxPadding_ = 26;
    int boxSpacing_ = 16;
    int boxRadius_ = 26;

    JxTimer* timer_ = nullptr; // a child object
    int phase_ = 0;
    // Frames each tick hands over: the first now, the rest timed by the window system,
    // which frees the loop from waking for every frame. The timer ticks at this many
    // intervals.
    int framesATick_ = 1;
    void paceTimer_(int frames);
    JxPointer<JxWidget> trackedParent_;
    JxPointer<JxWidget> previousFocus_;
    std::vector<JxString> lookupChainNames_;
    const std::type_info* lookupChainType_ = nullptr;
    bool builtInSheet_ = false; // the own sheet is the constructor's
    // Set by the first step of a running animation: from then on its frames are kept.
    bool animationTicked_ = false;
    std::unique_ptr<detail::JxOverlaySpinnerCache> spinnerCache_;
    // What a step repaints (the spinner's square and its reach), from the last full paint;
    // empty until one. The window's repaint requests as the last paint saw them and as the
    // last step left them: equal counts say nothing else on the window changed, so the
    // finished frames are still right.
    JxRect stepSquare_;
    JxRect composedSquare_; // device coordinates of the kept finished frames
    JxRect captionNow_;     // the current text's caption
    JxPoint captionShift_;  // from the overlay's coordinates to the kept captions' device ones
    JxRect shiftedCaption_(const JxRect& caption) const noexcept
    {
        return {caption.x + captionShift_.x, caption.y + captionShift_.y, caption.width, caption.height};
    }
    std::uint64_t requestsSeen_ = 0;
    std::uint64_t ownRequests_ = 0; // since the last paint: steps, and captions clear of the square
    int stepCount_ = 12;
    std::optional<JxLoadingOverlayLayout> lastLayout_; // of the last full paint
    bool onlyStepSinceLastPaint_();
    // A repaint of rect that leaves the spinner's finished frames right.
    void updateOwn_(const JxRect& rect);
    static JxRect captionArea_(const JxLoadingOverlayLayout& layout) noexcept;
};

} // namespace jx
