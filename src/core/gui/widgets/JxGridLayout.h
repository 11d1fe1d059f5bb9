// JxGridLayout.h: items in the cells of a grid, spanning rows and columns; lines sized by
// minimums and hints, fitted into the content by scaling, column stretch or expanding
// lines; each item at its cell's left edge, centred vertically.
//   auto* grid = new JxGridLayout(nullptr);
//   grid->addWidget(nameLabel, 0, 0);  grid->addWidget(nameEdit, 0, 1);
// GUI thread only; nothing here suspends.
#pragma once
#include "core/gui/widgets/JxAbstractLayout.h"

#include <cstdint>
#include <vector>

namespace jx {

class JxGridLayout : public JxAbstractLayout {
    JX_OBJECT(JxGridLayout, JxAbstractLayout)

public:
    struct GridEntry {
        JxLayoutItem* item = nullptr; // owned
        int row = 0;
        int column = 0;
        int rowSpan = 1;
        int columnSpan = 1;
    };

    explicit JxGridLayout(JxWidget* parent = nullptr);
    // Deletes the items, never their widgets.
    ~JxGridLayout() override;

    // Sums are taken in 64 bits and clamped to int.
    JxSize sizeHint() const override { return computeSize_(Mode::Hint); }
    JxSize minimumSize() const override { return computeSize_(Mode::Minimum); }
    void forEachWidget(const std::function<void(JxWidget*)>& fn) const override;
    void setGeometry(const JxRect& content) override;

    // Ignores null, a widget already held, a negative row or column and a span below 1.
    void addWidget(JxWidget* widget, int row, int column, int rowSpan = 1, int columnSpan = 1);
    // Takes ownership when added; ignores (and deletes nothing of) null, a negative row or
    // column and a span below 1. No duplicate test.
    void addItem(JxLayoutItem* item, int row, int column, int rowSpan = 1, int columnSpan = 1);
    int horizontalSpacing() const noexcept { return horizontalSpacing_; }
    int verticalSpacing() const noexcept { return verticalSpacing_; }
    void setHorizontalSpacing(int spacing);
    void setVerticalSpacing(int spacing);
    // A negative column is ignored; the stretch is at least 0.
    void setColumnStretch(int column, int stretch);
    int columnStretch(int column) const noexcept;

    int rowCount() const noexcept;
    int columnCount() const noexcept;
    const std::vector<GridEntry>& entries() const noexcept { return entries_; }

private:
    friend struct JxGridLayoutTestAccess;

    // Fits one axis of n lines into available pixels: scaled down when they do not fit,
    // else grown by the stretch factors, else shared among the lines both occupied and
    // expanding; otherwise the space stays after the last line.
    static void distributeAxis_(std::vector<int>& sizes, long long available, const std::vector<int>& stretch,
                                const std::vector<std::uint8_t>& occupied, const std::vector<std::uint8_t>& expanding);
    enum class Mode { Hint, Minimum };
    JxSize computeSize_(Mode mode) const;

    std::vector<GridEntry> entries_;
    std::vector<int> columnStretch_;
    int horizontalSpacing_ = 8;
    int verticalSpacing_ = 8;
};

} // namespace jx
