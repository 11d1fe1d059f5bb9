// JxMessageBox.h: a ready-made dialog: an optional round icon, a main text, an optional
// informative text, and a right-aligned row of standard buttons. Its height follows the
// rows its texts wrap to, within the screen's height; details taller than that show
// their first rows whole, above the buttons. OK and Yes end it with 1, Cancel and No
// with 0; clickedButton tells which.
//   jx::JxMessageBox box(mainWindow);
//   box.setIcon(jx::kIconWarning);   box.setText("The last start failed.");
//   box.setStandardButtons(JxMessageBox::kOk | JxMessageBox::kCancel);
//   int result = box.exec();   // from posted work
// GUI thread only.
#pragma once
#include "core/gui/paint/JxTextRows.h"
#include "core/gui/windows/JxDialog.h"

#include <cstdint>
#include <vector>

namespace jx {

class JxLabel;
class JxPushButton;

class JxMessageBox : public JxDialog {
    JX_OBJECT(JxMessageBox, JxDialog)

public:
    class IconWidget;

    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kYes = 4;
    static constexpr int kNo = 8;

    explicit JxMessageBox(JxObject* parent = nullptr);

    // 0 none, 1 information, 2 warning, 3 error (these show the round icon), 4 question
    // (its window icon only); any other kind is kept and shows the default window icon.
    void setIcon(int kind);
    int icon() const noexcept { return iconKind_; }
    void setText(const JxString& text);
    const JxString& text() const noexcept { return text_; }
    void setInformativeText(const JxString& text);
    const JxString& informativeText() const noexcept { return informativeText_; }
    // Any mix of kOk, kCancel, kYes, kNo (0: no buttons; Escape still ends the box);
    // placed Yes, No, OK, Cancel from the left.
    void setStandardButtons(std::uint32_t flags);
    std::uint32_t standardButtons() const noexcept { return standardButtons_; }
    // The code of the button that ended the box; 0 since the buttons were last built.
    int clickedButton() const noexcept { return clickedButton_; }

    IconWidget* iconWidget() const noexcept { return iconWidget_; }
    JxLabel* textLabel() const noexcept { return textLabel_; }
    JxLabel* informativeLabel() const noexcept { return informativeLabel_; }
    const std::vector<JxPushButton*>& buttons() const noexcept { return buttons_; }
    const std::vector<int>& buttonCodes() const noexcept { return buttonCodes_; }

protected:
    void resizeEvent(ResizeEvent* event) override;

private:
    static const char* buttonText_(int code) noexcept;
    void buildContent_();
    void layoutContent_();
    void updateButtons_();
    void placeButtons_();
    void adjustHeightToText_();
    bool showsRoundIcon_() const noexcept { return iconKind_ >= 1 && iconKind_ <= 3; }
    // The width both texts wrap at: the content's, less the round icon's column.
    int textWidth_() const noexcept;
    // Gives the label the rows of text that fit its height whole: all of it when they do.
    static void showWholeRows_(JxLabel& label, const JxString& text, const detail::TextRows& rows, int height);

    int iconKind_ = 0;
    JxString text_;
    JxString informativeText_;
    std::uint32_t standardButtons_ = kOk;
    int clickedButton_ = 0;
    IconWidget* iconWidget_ = nullptr;
    JxLabel* textLabel_ = nullptr;
    JxLabel* informativeLabel_ = nullptr;
    std::vector<JxPushButton*> buttons_;
    std::vector<int> buttonCodes_;
};

// The round icon: a disc in the kind's colour with a white glyph, in the largest square
// centred in the widget; nothing for kind 0 or an unknown kind.
class JxMessageBox::IconWidget : public JxWidget {
    JX_OBJECT(JxMessageBox::IconWidget, JxWidget)

public:
    explicit IconWidget(JxObject* parent = nullptr);

    int kind() const noexcept { return kind_; }
    void setKind(int kind) noexcept { kind_ = kind; }

protected:
    void paintEvent(PaintEvent* event) override;

private:
    int kind_ = 0;
};

} // namespace jx
