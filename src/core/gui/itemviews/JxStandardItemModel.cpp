/*
 * Keeps a tree of text items and serves it through indexes whose internal pointer is the item
 * itself, so turning an index back into an item is a cast. Each cell also stores its parent, row
 * and column, which lets parent() answer without a search; whatever places or moves a cell must
 * therefore renumber it through setPosition_. The model's own appendRow, sort and clear finish the
 * tree first and emit "modelReset" last, so a listener finds it complete.
 */
#include "core/gui/itemviews/JxStandardItemModel.h"

#include "core/gui/paint/JxGuiTypes.h"

#include <algorithm>
#include <exception>

namespace jx {

// --- JxStandardItem ----------------------------------------------------------------------

JxStandardItem::JxStandardItem(const JxString& text) : text_(text) {}

// Each deleted cell runs this same destructor, so the recursion goes as deep as the tree. The item
// does not take itself out of its parent's rows: once placed in a tree it is deleted through its
// parent.
JxStandardItem::~JxStandardItem() { deleteRows_(); }

void JxStandardItem::appendRow(std::vector<JxStandardItem*> row)
{
    // The count before the push is the new row's number: 0 for the first row.
    const int at = rowCount();
    for (std::size_t c = 0; c < row.size(); ++c) {
        if (row[c] == nullptr)
            row[c] = new JxStandardItem; // owned by this item's rows from here on
        row[c]->setPosition_(this, at, static_cast<int>(c));
    }
    rows_.push_back(std::move(row));
}

// Only stores the numbers. The caller puts the cell in the matching place of parent's rows, or
// index() and parent() would disagree.
void JxStandardItem::setPosition_(JxStandardItem* parent, int row, int column) noexcept
{
    parent_ = parent;
    row_ = row;
    column_ = column;
}

void JxStandardItem::deleteRows_() noexcept
{
    for (auto& cells : rows_) {
        for (JxStandardItem*& cell : cells) {
            delete cell;
            cell = nullptr;
        }
    }
    rows_.clear();
}

// --- JxStandardItemModel ---------------------------------------------------------------------

JxStandardItemModel::JxStandardItemModel(int rows, int columns, JxObject* parent)
    : JxAbstractItemModel(parent), root_(new JxStandardItem), columnCount_(columns <= 0 ? 1 : columns)
{
    // Goes straight to the root, past the model's own appendRow, so nothing is emitted. With 2
    // rows and 3 columns it hands over two lists of three nulls, which become six empty items; a
    // negative row count adds none.
    for (int r = 0; r < rows; ++r)
        root_->appendRow(std::vector<JxStandardItem*>(static_cast<std::size_t>(columnCount_), nullptr));
}

JxStandardItemModel::~JxStandardItemModel() { delete root_; }

// Callers turn the null for a foreign index into an invalid index or zero rows. Only the model is
// compared, not the item, so the index must date from after the last clear.
JxStandardItem* JxStandardItemModel::parentItem_(const JxModelIndex& parent) const noexcept
{
    if (!parent.isValid())
        return root_;
    if (parent.model() != this)
        return nullptr;
    return static_cast<JxStandardItem*>(parent.internalPointer());
}

JxStandardItem* JxStandardItemModel::itemFromIndex(const JxModelIndex& index) const noexcept
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<JxStandardItem*>(index.internalPointer());
}

JxModelIndex JxStandardItemModel::index(int row, int column, const JxModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= columnCount_)
        return {};
    const JxStandardItem* item = parentItem_(parent);
    if (item == nullptr)
        return {};
    // child() checks the row's upper bound. It also gives null where a row under an item holds
    // fewer cells than the model has columns, since appendRow on an item takes rows of any width.
    JxStandardItem* cell = item->child(row, column);
    if (cell == nullptr)
        return {};
    return {row, column, cell, this};
}

JxModelIndex JxStandardItemModel::parent(const JxModelIndex& index) const
{
    const JxStandardItem* item = itemFromIndex(index);
    // The root has no index of its own, so cells directly under it report an invalid parent, the
    // same value that parentItem_ turns back into the root.
    if (item == nullptr || item->parent() == nullptr || item->parent() == root_)
        return {};
    JxStandardItem* up = item->parent();
    return {up->row(), 0, up, this};
}

int JxStandardItemModel::rowCount(const JxModelIndex& parent) const
{
    const JxStandardItem* item = parentItem_(parent);
    return item != nullptr ? item->rowCount() : 0;
}

// One count for every level, whatever the single rows hold.
int JxStandardItemModel::columnCount(const JxModelIndex&) const { return columnCount_; }

JxAny JxStandardItemModel::data(const JxModelIndex& index, int role) const
{
    const JxStandardItem* item = itemFromIndex(index);
    if (item == nullptr)
        return {};
    switch (role) {
    case 0:
    case 2:
        return JxAny(item->text());
    case 1:
        return JxAny(JxImage{});
    case 3:
        return JxAny(item->toolTip());
    default:
        return {};
    }
}

bool JxStandardItemModel::setData(const JxModelIndex& index, const JxAny& value, int role)
{
    if (role != 0 && role != 3)
        return false;
    JxStandardItem* item = itemFromIndex(index);
    if (item == nullptr || value.isEmpty() || !value.canConvert<JxString>())
        return false;
    // Converted into a local first, so a conversion that throws leaves the item as it was.
    JxString text;
    try {
        text = value.convertTo<JxString>().get<JxString>();
    } catch (const std::exception&) {
        return false;
    }
    if (role == 0)
        item->setText(text);
    else
        item->setToolTip(text);
    // Sent after the text is stored, so a listener that reads the cell back gets the new value.
    dataChanged(index, index);
    return true;
}

// Rows sit all over the heap, and their cells too: a walk over many asks for the cells of
// a row a little ahead and for that row's cell list further ahead, so the misses overlap
// instead of queueing. Written out in each loop: GCC drops a prefetch in a helper it
// inlines, taking the helper for one without effects.
constexpr std::size_t kRowsAhead = 16;

// Sorts one item's rows, then renumbers them and recurses into the children with the same column
// and order. The column must not be negative, which sort() checks, because it is cast to an
// unsigned index.
void JxStandardItemModel::sortItem_(JxStandardItem* item, int column, int order)
{
    auto& rows = item->childRows_();
    const std::size_t n = rows.size();
    // Fewer than two rows need no sorting, but the pass further down still runs, since a single
    // row may have children to sort.
    if (n >= 2) {
        // The keys read once into one flat list and sorted there; the rows then move
        // once, not at every step of the sort.
        const auto c = static_cast<std::size_t>(column);
        // The views point into the items' own texts. They stay valid while rows move, because only
        // the lists of pointers move and not the items.
        std::vector<std::string_view> keys;
        keys.reserve(n);
        for (std::size_t r = 0; r < n; ++r) {
            // Row 32's cell list is asked for at r = 0, its key cell at r = 16, and both are used
            // at r = 32. The bounds tests keep the look-ahead inside the rows.
            if (r + 2 * kRowsAhead < n)
                __builtin_prefetch(rows[r + 2 * kRowsAhead].data());
            if (r + kRowsAhead < n && c < rows[r + kRowsAhead].size())
                __builtin_prefetch(rows[r + kRowsAhead][c]);
            const auto& row = rows[r];
            // A short row or a null cell sorts as an empty text, so every row has a key and key
            // numbers match row numbers.
            keys.push_back(c < row.size() && row[c] != nullptr ? std::string_view(row[c]->text()) : std::string_view());
        }
        // Holds old row numbers in their new order: for "b", "a", "c" ascending it is 1, 0, 2.
        // Each number must occur once, as a row already moved from would come out empty.
        const std::vector<int> sorted = detail::foldedKeyOrder(keys, order);
        std::vector<std::vector<JxStandardItem*>> moved;
        moved.reserve(n);
        for (const int from : sorted)
            moved.push_back(std::move(rows[static_cast<std::size_t>(from)]));
        rows = std::move(moved);
    }
    // One pass renumbers every cell and goes down into those with rows, depth first in
    // row order (a level's numbers do not depend on its children's order).
    for (std::size_t r = 0; r < n; ++r) {
        if (r + 2 * kRowsAhead < n)
            __builtin_prefetch(rows[r + 2 * kRowsAhead].data());
        // The 1 asks for the memory for writing: the parent, row and column that setPosition_ sets
        // lie just before the child rows in the item.
        if (r + kRowsAhead < n)
            for (JxStandardItem* cell : rows[r + kRowsAhead])
                if (cell != nullptr)
                    __builtin_prefetch(&cell->childRows_(), 1);
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            JxStandardItem* cell = rows[r][c];
            if (cell == nullptr)
                continue;
            // Needed even for rows that kept their place, as the pass does not track which ones
            // moved.
            cell->setPosition_(item, static_cast<int>(r), static_cast<int>(c));
            if (cell->rowCount() > 0)
                sortItem_(cell, column, order);
        }
    }
}

void JxStandardItemModel::sort(int column, int order)
{
    if (root_ == nullptr || column < 0 || column >= columnCount_)
        return;
    // The whole tree is done before the one signal, so no listener sees a level that is sorted but
    // not yet renumbered.
    sortItem_(root_, column, order);
    modelReset();
}

void JxStandardItemModel::appendRow(JxStandardItem* item)
{
    if (columnCount_ < 1)
        columnCount_ = 1;
    std::vector<JxStandardItem*> row(static_cast<std::size_t>(columnCount_), nullptr);
    // Only the first cell is given; with three columns the other two stay null here and the root's
    // appendRow makes items for them.
    row[0] = item;
    root_->appendRow(std::move(row));
    modelReset();
}

void JxStandardItemModel::clear()
{
    // Takes the whole tree with it. The new root is in place before the signal, so a listener
    // finds zero rows and not a deleted item.
    delete root_;
    root_ = new JxStandardItem;
    modelReset();
}

} // namespace jx
