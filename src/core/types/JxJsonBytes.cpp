/*
 * Two counts keep the bytes alive: a view is one holder of its bytes however many share it, and
 * its last release gives that hold back.
 */
#include "core/types/JxJsonBytes.h"

#include <utility>

namespace jx::detail {

JsonBytes* newJsonBytes(JxByteArray bytes)
{
    return new JsonBytes(std::move(bytes));
}

void releaseJsonBytes(JsonBytes* bytes) noexcept
{
    if (bytes->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete bytes;
}

JsonTextView* newJsonTextView(JsonBytes* bytes, std::string_view text)
{
    auto* view = new JsonTextView{text, {1}, bytes};
    // Counted only once the view exists, so a throwing allocation leaves the count unchanged.
    bytes->holders.fetch_add(1, std::memory_order_relaxed);
    return view;
}

void shareJsonTextView(JsonTextView* view) noexcept
{
    view->holders.fetch_add(1, std::memory_order_relaxed);
}

void releaseJsonTextView(JsonTextView* view) noexcept
{
    if (view->holders.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    releaseJsonBytes(view->bytes);
    delete view;
}

} // namespace jx::detail
