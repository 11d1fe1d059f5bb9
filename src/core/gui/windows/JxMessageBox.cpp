#include "core/gui/windows/JxMessageBox.h"

#include "core/gui/paint/JxDrawnIcons.h"
#include "core/gui/platform/JxNativeWindow.h"
#include "core/gui/widgets/JxLabel.h"
#include "core/gui/widgets/JxPushButton.h"

#include <algorithm>
#include <climits>

namespace jx {

namespace {

const char* const kTextSheet = "\n            JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; color: "
                               "rgb(24, 28, 36); font-size: 14px; }\n        ";
const char* const kInformativeSheet = "\n            JxLabel { background-color: rgba(0,0,0,0); border-width: 0px; "
                                      "color: rgb(71, 85, 105); font-size: 13px; }\n        ";
const char* const kPrimarySheet = "\n                    JxPushButton { background-color: rgb(59, 130, 246); color: "
                                  "#FFFFFF; border-radius: 8px; border-width: 0px; font-size: 13px; }\n                ";
const char* const kSecondarySheet =
    "\n                    JxPushButton { background-color: rgb(241, 245, 249); color: rgb(51, 65, 85); "
    "border-radius: 8px; border-color: rgb(203, 213, 225); border-width: 1px; font-size: 13px; }\n                ";

// The headline's own height (three rows) and the gap above the details.
constexpr int kHeadlineBoxHeight = 60;
constexpr int kDetailsGap = 4;

// Where the details start below a headline whose rows need `headline` pixels: under its
// 60 pixels, or under a longer headline's last row.
int detailsTop(int headline) noexcept
{
    return std::max(kHeadlineBoxHeight, headline) + kDetailsGap;
}

// Lines of perLine bytes a text of length bytes takes, at least one.
long long lineCount(std::size_t length, long long perLine) noexcept
{
    const long long n = static_cast<long long>(std::min<std::size_t>(length, LLONG_MAX / 2));
    return std::max(1LL, (n + perLine - 1) / perLine);
}

} // namespace

JxMessageBox::JxMessageBox(JxObject* parent) : JxDialog(parent)
{
    resize(380, 140);
    buildContent_();
    updateButtons_();
    placeButtons_();
    setWindowIcon(createDefaultIcon());
}

const char* JxMessageBox::buttonText_(int code) noexcept
{
    switch (code) {
    case kCancel:
        return "Cancel";
    case kYes:
        return "Yes";
    case kNo:
        return "No";
    default:
        return "OK";
    }
}

void JxMessageBox::buildContent_()
{
    JxWidget* content = contentWidget();
    iconWidget_ = new IconWidget(content);
    iconWidget_->resize(40, 40);
    iconWidget_->setVisible(false);
    textLabel_ = new JxLabel(JxString(), content);
    textLabel_->setStyleSheet(kTextSheet);
    // Wrapped like the informative text: a long headline must not be cut at the edge.
    textLabel_->setAlignment(JxFlagSet<DrawTextFormat>(16u));
    informativeLabel_ = new JxLabel(JxString(), content);
    informativeLabel_->setStyleSheet(kInformativeSheet);
    informativeLabel_->setAlignment(JxFlagSet<DrawTextFormat>(16u));
    informativeLabel_->setVisible(false);
    layoutContent_();
}

int JxMessageBox::textWidth_() const noexcept
{
    const int w = contentWidget()->width();
    return showsRoundIcon_() ? std::max(0, w - 54) : w;
}

void JxMessageBox::layoutContent_()
{
    if (informativeLabel_ == nullptr) {
        return; // a resize while the dialog part is still being built
    }
    const int h = contentWidget()->height();
    const int x = showsRoundIcon_() ? 54 : 0, textWidth = textWidth_();
    if (showsRoundIcon_()) {
        iconWidget_->setGeometry(0, 0, 40, 40);
    }
    // A headline of more than three rows pushes the details down rather than under them.
    const detail::TextRows headline = textLabel_->textRows(text_, textWidth, h);
    textLabel_->setGeometry(x, 0, textWidth, std::min(h, std::max(kHeadlineBoxHeight, headline.height())));
    showWholeRows_(*textLabel_, text_, headline, h);
    const int top = detailsTop(headline.height());
    const int detailsHeight = std::max(0, h - top);
    informativeLabel_->setGeometry(x, top, textWidth, detailsHeight);
    showWholeRows_(*informativeLabel_, informativeText_,
                   informativeLabel_->textRows(informativeText_, textWidth, detailsHeight), detailsHeight);
}

void JxMessageBox::showWholeRows_(JxLabel& label, const JxString& text, const detail::TextRows& rows, int height)
{
    // A label paints every row of its text, past its own bottom too: into the buttons.
    std::size_t fit = 0;
    while (fit < rows.rows.size() && rows.rows[fit].bottom <= height) {
        ++fit;
    }
    label.setText(rows.complete && fit == rows.rows.size() ? text : rows.head(fit));
}

void JxMessageBox::resizeEvent(ResizeEvent* event)
{
    JxDialog::resizeEvent(event);
    layoutContent_();
    placeButtons_();
}

void JxMessageBox::updateButtons_()
{
    for (JxPushButton* button : buttons_) {
        delete button;
    }
    buttons_.clear();
    buttonCodes_.clear();
    clickedButton_ = 0;
    for (int code : {kYes, kNo, kOk, kCancel}) {
        if ((standardButtons_ & static_cast<std::uint32_t>(code)) == 0) {
            continue;
        }
        auto* button = new JxPushButton(JxString(buttonText_(code)), buttonBar());
        button->resize(90, 34);
        const JxString sheet(code == kOk || code == kYes ? kPrimarySheet : kSecondarySheet);
        if (button->styleSheet() != sheet) {
            button->setStyleSheet(sheet);
        }
        // Only the accepting answers accept: Cancel and No end the box with 0.
        const int result = code == kOk || code == kYes ? 1 : 0;
        JxObject::connect(button, &JxPushButton::clicked, this, [this, code, result] {
            clickedButton_ = code;
            done(result);
        });
        buttons_.push_back(button);
        buttonCodes_.push_back(code);
    }
}

void JxMessageBox::placeButtons_()
{
    if (buttonBar() == nullptr) {
        return;
    }
    int x = buttonBar()->width() - 4;
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
        x -= (*it)->width();
        (*it)->move(x, 4);
        x -= 8;
    }
}

void JxMessageBox::setStandardButtons(std::uint32_t flags)
{
    standardButtons_ = flags;
    updateButtons_();
    placeButtons_();
}

void JxMessageBox::setText(const JxString& text)
{
    text_ = text;
    textLabel_->setText(text);
    textLabel_->update();
    adjustHeightToText_();
    update();
}

void JxMessageBox::setInformativeText(const JxString& text)
{
    informativeText_ = text;
    informativeLabel_->setText(text);
    informativeLabel_->setVisible(!text.empty());
    informativeLabel_->update();
    adjustHeightToText_();
    update();
}

void JxMessageBox::adjustHeightToText_()
{
    // The estimate of 7 pixels a byte and 22 (headline) or 20 pixels a row, kept for every
    // text it leaves room for; 64 bits throughout.
    const long long w = width();
    const long long available = std::max(100LL, w - 36 - (showsRoundIcon_() ? 54 : 0));
    const long long perLine = std::max(1LL, available / 7);
    const long long textPart = text_.empty() ? 30 : lineCount(text_.size(), perLine) * 22;
    const long long informativePart =
        informativeText_.empty() ? 0 : lineCount(informativeText_.size(), perLine) * 20 + 8;
    const long long estimate = std::max(120LL, 86 + textPart + informativePart);

    // Paths with few blanks and line breaks wrap to more rows than bytes suggest: the rows
    // the labels really paint, under the dialog's title and over its buttons.
    const int screen = detail::primaryScreenRect().height;
    const int limit = screen > 0 ? screen : INT_MAX;
    const int headline = textLabel_->textRows(text_, textWidth_(), limit).height();
    const long long content = informativeText_.empty()
        ? headline
        : static_cast<long long>(detailsTop(headline)) +
            informativeLabel_->textRows(informativeText_, textWidth_(), limit).height();
    const long long chrome = static_cast<long long>(height()) - contentWidget()->height();
    long long h = std::max(estimate, chrome + content);
    if (screen > 0) {
        h = std::min<long long>(h, screen); // the buttons stay on it; the details show what fits
    }
    const int before = height();
    resize(width(), static_cast<int>(std::min<long long>(h, INT_MAX)));
    if (height() == before) {
        layoutContent_(); // a new height lays the content out from resizeEvent
    }
}

void JxMessageBox::setIcon(int kind)
{
    iconKind_ = kind;
    iconWidget_->setKind(kind);
    iconWidget_->update();
    iconWidget_->setVisible(showsRoundIcon_());
    std::unique_ptr<JxImage> icon;
    if (showsRoundIcon_()) {
        icon = createSystemIcon(kind);
    } else if (kind == kIconQuestion) {
        icon = createGlyphIcon(u"?", 59, 130, 246);
    } else {
        icon = createDefaultIcon();
    }
    if (icon) {
        setWindowIcon(std::move(icon));
    }
    layoutContent_();
    update();
}

// --- Icon widget ---------------------------------------------------------------------------

JxMessageBox::IconWidget::IconWidget(JxObject* parent) : JxWidget(parent)
{
    setStyleSheet("JxWidget { background-color: rgba(0,0,0,0); border-width: 0px; }");
}

void JxMessageBox::IconWidget::paintEvent(PaintEvent* event)
{
    if (kind_ == 0) {
        return;
    }
    PaintTarget target;
    if (!preparePaint_(event, target)) {
        return;
    }
    const JxRect square = iconSquare(width(), height());
    paintIcon(kind_, target.painter, square, square.width);
}

} // namespace jx
