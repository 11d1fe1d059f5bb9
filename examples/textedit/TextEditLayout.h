// TextEditLayout.h: where the text edit demo puts its two edits, shared with the program
// that checks the picture's pixels.
#pragma once

namespace textedit {

constexpr int kWidth = 880;
constexpr int kHeight = 400;
constexpr int kCaptionHeight = 30;
constexpr int kEditY = 40;
constexpr int kEditWidth = 420;
constexpr int kEditHeight = 350;
constexpr int kPlainX = 10;
constexpr int kRichX = 450;

// The rich edit's text area with no style sheet: border 1, padding 10/12/10/12.
constexpr int kAreaX = kRichX + 13;
constexpr int kAreaY = kEditY + 11;
constexpr int kAreaWidth = kEditWidth - 26;

} // namespace textedit
