// JxModelIndex.h: the address of one cell of an item model, as views, selection models,
// delegates and proxies pass it around.
//   JxModelIndex i = model->index(2, 0, {});   if (i.isValid()) text = model->data(i, 0);
// A plain value. It neither owns nor follows its model: after the model's "modelReset"
// every index kept from before is stale and may name a deleted item.
#pragma once

namespace jx {

class JxAbstractItemModel;

class JxModelIndex {
public:
    // The invalid index: row -1, column -1, no pointer, no model.
    constexpr JxModelIndex() noexcept = default;
    constexpr JxModelIndex(int row, int column, void* internalPointer, const JxAbstractItemModel* model) noexcept
        : row_(row), column_(column), internalPointer_(internalPointer), model_(model)
    {
    }

    constexpr int row() const noexcept { return row_; }
    constexpr int column() const noexcept { return column_; }
    constexpr void* internalPointer() const noexcept { return internalPointer_; }
    constexpr const JxAbstractItemModel* model() const noexcept { return model_; }
    // A model and a row and column of at least 0; the pointer is not looked at.
    constexpr bool isValid() const noexcept { return model_ != nullptr && row_ >= 0 && column_ >= 0; }

    friend constexpr bool operator==(const JxModelIndex&, const JxModelIndex&) noexcept = default;

private:
    int row_ = -1;
    int column_ = -1;
    void* internalPointer_ = nullptr;
    const JxAbstractItemModel* model_ = nullptr;
};

} // namespace jx
