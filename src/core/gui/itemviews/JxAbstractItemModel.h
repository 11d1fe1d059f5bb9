// JxAbstractItemModel.h: the interface of every item model, and the byte order its texts
// sort by.
//   class Names : public JxAbstractItemModel { ... index, parent, rowCount, columnCount, data };
//   JxObject::connect(model, &JxAbstractItemModel::modelReset, view, [view] { view->update(); });
// GUI thread only. A model announces a change of cells with "dataChanged" and every change
// of structure with "modelReset"; there are no finer notifications. Lookups never throw:
// bad rows, columns or parents give the invalid index, 0 rows or an empty JxAny.
#pragma once
#include "core/gui/itemviews/JxModelIndex.h"
#include "core/object/JxObject.h"
#include "core/types/JxAny.h"

#include <span>
#include <string_view>
#include <vector>

namespace jx {

class JxAbstractItemModel : public JxObject {
    JX_OBJECT(JxAbstractItemModel, JxObject)

public:
    static constexpr int kFlagSelectable = 1;
    static constexpr int kFlagEnabled = 4;

    explicit JxAbstractItemModel(JxObject* parent = nullptr) : JxObject(parent) {}

    virtual JxModelIndex index(int row, int column, const JxModelIndex& parent) const = 0;
    virtual JxModelIndex parent(const JxModelIndex& index) const = 0;
    virtual int rowCount(const JxModelIndex& parent) const = 0;
    virtual int columnCount(const JxModelIndex& parent) const = 0;
    // Role 0 is the display text, 3 the tool tip.
    virtual JxAny data(const JxModelIndex& index, int role) const = 0;
    // Base: false.
    [[nodiscard]] virtual bool setData(const JxModelIndex& index, const JxAny& value, int role);
    // Base: an empty JxAny.
    virtual JxAny headerData(int section, int orientation, int role) const;
    // Base: nothing.
    virtual void sort(int column, int order);
    // Base: 0 for an invalid index, else selectable and enabled (5).
    virtual int flags(const JxModelIndex& index) const;

    void dataChanged(const JxModelIndex& topLeft, const JxModelIndex& bottomRight);
    void modelReset();
};

namespace detail {

// The key order of the models' sorts: bytes compared after folding A..Z to a..z, as
// signed 8-bit values (so UTF-8 bytes order before ASCII); of two keys with equal
// prefixes the shorter is less. Negative, 0 or positive.
int compareFoldedKeys(std::string_view a, std::string_view b) noexcept;

// The stable order of the keys under compareFoldedKeys, ascending for order 0, else
// descending (equal keys keep their order either way): entry k is the position in keys
// of the k-th key. The views must stay valid during the call.
std::vector<int> foldedKeyOrder(std::span<const std::string_view> keys, int order);

constexpr char asciiFold(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// A JxAny as text: a held JxString, else its conversion, else empty (a throwing
// conversion included).
JxString anyText(const JxAny& value);

} // namespace detail
} // namespace jx
