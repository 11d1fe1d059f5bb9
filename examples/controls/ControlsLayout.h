// ControlsLayout.h: where the controls demo puts each control in controls.png, shared
// with the program that checks the picture's pixels.
#pragma once

namespace controls {

// Columns: the states every control is painted in.
enum Column { kNormal = 0, kHovered = 1, kFocused = 2, kDisabled = 3, kChecked = 4, kColumns = 5 };
// Rows: one per control; the lights show off, green, amber, red and red (large) instead.
enum Row { kButton = 0, kCheckBox = 1, kLineEdit = 2, kSpinBox = 3, kLight = 4, kLabel = 5, kFrame = 6, kRows = 7 };

constexpr int kCellWidth = 200;
constexpr int kCellHeight = 60;
constexpr int kHeaderHeight = 30;
constexpr int kInset = 10; // the control's offset inside its cell
constexpr int kControlWidth = 180;
constexpr int kControlHeight = 40;
constexpr int kLightDiameter = 24;
constexpr int kWidth = kColumns * kCellWidth;
constexpr int kHeight = kHeaderHeight + kRows * kCellHeight;

constexpr int cellX(int column) { return column * kCellWidth; }
constexpr int cellY(int row) { return kHeaderHeight + row * kCellHeight; }
// The control's top-left corner in the picture.
constexpr int controlX(int column) { return cellX(column) + kInset; }
constexpr int controlY(int row) { return cellY(row) + kInset; }

} // namespace controls
