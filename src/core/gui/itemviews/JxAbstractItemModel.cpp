#include "core/gui/itemviews/JxAbstractItemModel.h"

#include <exception>

namespace jx {

bool JxAbstractItemModel::setData(const JxModelIndex&, const JxAny&, int) { return false; }

JxAny JxAbstractItemModel::headerData(int, int, int) const { return {}; }

void JxAbstractItemModel::sort(int, int) {}

int JxAbstractItemModel::flags(const JxModelIndex& index) const
{
    return index.isValid() ? kFlagSelectable | kFlagEnabled : 0;
}

void JxAbstractItemModel::dataChanged(const JxModelIndex& topLeft, const JxModelIndex& bottomRight)
{
    emitSignal_("dataChanged", &JxAbstractItemModel::dataChanged, topLeft, bottomRight);
}

void JxAbstractItemModel::modelReset() { emitSignal_("modelReset", &JxAbstractItemModel::modelReset); }

JxString JxAbstractItemModel::displayText_(const JxModelIndex& index) const
{
    return detail::anyText(data(index, 0));
}

namespace detail {

int compareFoldedKeys(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Folded by hand: the C library's tolower is undefined for negative chars and
        // follows the locale.
        const auto x = static_cast<signed char>(asciiFold(a[i]));
        const auto y = static_cast<signed char>(asciiFold(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

JxString anyText(const JxAny& value)
{
    if (value.isEmpty())
        return {};
    try {
        return value.toString();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace detail
} // namespace jx
