// JxStandardItemModel.h: a tree of text items with a fixed column count, the string list
// of completers and editors.
//   JxStandardItemModel names(0, 1);
//   names.appendRow(new JxStandardItem(JxString("alice")));   // "modelReset"
// GUI thread only. Items belong to their parent item, the root to the model; clear and
// sort reset the model, so indexes from before point at nothing.
#pragma once
#include "core/gui/itemviews/JxAbstractItemModel.h"

#include <vector>

namespace jx {

class JxStandardItem {
public:
    explicit JxStandardItem(const JxString& text = JxString());
    // Deletes every item in its rows, depth first.
    ~JxStandardItem();
    JxStandardItem(const JxStandardItem&) = delete;
    JxStandardItem& operator=(const JxStandardItem&) = delete;

    const JxString& text() const noexcept { return text_; }
    void setText(const JxString& text) { text_ = text; }
    const JxString& toolTip() const noexcept { return toolTip_; }
    void setToolTip(const JxString& text) { toolTip_ = text; }
    // Further data an owner may fill (the code editor: a completion's label and detail).
    const JxString& label() const noexcept { return label_; }
    void setLabel(const JxString& text) { label_ = text; }
    const JxString& detail() const noexcept { return detail_; }
    void setDetail(const JxString& text) { detail_ = text; }
    const std::vector<JxString>& list() const noexcept { return list_; }
    void setList(std::vector<JxString> list) { list_ = std::move(list); }
    int itemFlags() const noexcept { return itemFlags_; }
    void setItemFlags(int flags) noexcept { itemFlags_ = flags; }

    JxStandardItem* parent() const noexcept { return parent_; }
    int row() const noexcept { return row_; }
    int column() const noexcept { return column_; }
    int rowCount() const noexcept { return static_cast<int>(rows_.size()); }
    // Null for a negative or out-of-range row or column and for an empty cell.
    JxStandardItem* child(int row, int column) const noexcept;
    // Takes the row's items; null cells become new empty items.
    void appendRow(std::vector<JxStandardItem*> row);

private:
    // The model's sort moves rows and renumbers their items.
    friend class JxStandardItemModel;
    void setPosition_(JxStandardItem* parent, int row, int column) noexcept;
    // Deletes every child item and drops the rows.
    void deleteRows_() noexcept;
    std::vector<std::vector<JxStandardItem*>>& childRows_() noexcept { return rows_; }

    JxString text_;
    JxString toolTip_;
    JxString label_;
    JxString detail_;
    std::vector<JxString> list_;
    int itemFlags_ = 0;
    JxStandardItem* parent_ = nullptr;
    int row_ = -1;
    int column_ = -1;
    std::vector<std::vector<JxStandardItem*>> rows_;
};

class JxStandardItemModel : public JxAbstractItemModel {
    JX_OBJECT(JxStandardItemModel, JxAbstractItemModel)

public:
    // rows rows of columns empty items (columns below 1 make 1), without a signal.
    explicit JxStandardItemModel(int rows = 0, int columns = 1, JxObject* parent = nullptr);
    ~JxStandardItemModel() override;

    JxModelIndex index(int row, int column, const JxModelIndex& parent) const override;
    JxModelIndex parent(const JxModelIndex& index) const override;
    int rowCount(const JxModelIndex& parent) const override;
    int columnCount(const JxModelIndex& parent) const override;
    // Roles 0 and 2 the text, 1 an empty JxImage, 3 the tool tip.
    JxAny data(const JxModelIndex& index, int role) const override;
    // Roles 0 and 3 only, with a value that converts to text; emits "dataChanged" even
    // for an equal value. False, changing nothing, otherwise.
    [[nodiscard]] bool setData(const JxModelIndex& index, const JxAny& value, int role) override;
    // Stable, by the column's texts in folded byte order; order 0 ascending, else
    // descending; every level. One "modelReset"; a column out of range does nothing.
    void sort(int column, int order) override;

    // Takes the item; the row is filled up to the column count with empty items.
    void appendRow(JxStandardItem* item);
    // A new empty root; the column count stays.
    void clear();
    JxStandardItem* invisibleRootItem() const noexcept { return root_; }
    // The item of a valid index of this model; null otherwise.
    JxStandardItem* itemFromIndex(const JxModelIndex& index) const noexcept;

private:
    // The item whose rows a parent index names: the root for an invalid one, null for an
    // index of another model.
    JxStandardItem* parentItem_(const JxModelIndex& parent) const noexcept;
    void sortItem_(JxStandardItem* item, int column, int order);

    JxStandardItem* root_ = nullptr;
    int columnCount_ = 1;
};

// Details

// Inline: a filter over a million rows calls it for each, and a block of such calls
// overlaps its cache misses only when the loop sees the loads.
inline JxStandardItem* JxStandardItem::child(int row, int column) const noexcept
{
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    const auto& cells = rows_[static_cast<std::size_t>(row)];
    if (static_cast<std::size_t>(column) >= cells.size())
        return nullptr;
    return cells[static_cast<std::size_t>(column)];
}

} // namespace jx
