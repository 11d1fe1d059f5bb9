// JxJsonBytes.h: bytes a parse took over, and the long texts of its values that are views
// into them (inside the JSON model only).
//   detail::JsonBytes* bytes = detail::newJsonBytes(std::move(body)); // one holder
//   detail::JsonTextView* view = detail::newJsonTextView(bytes, text); // holds the bytes
//   detail::releaseJsonBytes(bytes);   // the view keeps them
//   detail::releaseJsonTextView(view); // the bytes go with their last view
// Counted like a shared text block: any thread may share or release.
#pragma once
#include "core/types/JxByteArray.h"
#include "core/types/JxJsonValue.h"

#include <atomic>
#include <cstddef>
#include <string_view>

namespace jx::detail {

struct JsonBytes {
    explicit JsonBytes(JxByteArray taken) noexcept : bytes(std::move(taken)) {}
    std::atomic<std::size_t> holders{1};
    JxByteArray bytes;
};

// Throws std::bad_alloc (the bytes are then released with the argument).
JsonBytes* newJsonBytes(JxByteArray bytes);
void releaseJsonBytes(JsonBytes* bytes) noexcept;
// A view of text, which lies inside bytes; it holds the bytes. Throws std::bad_alloc.
JsonTextView* newJsonTextView(JsonBytes* bytes, std::string_view text);
void shareJsonTextView(JsonTextView* view) noexcept;
void releaseJsonTextView(JsonTextView* view) noexcept;

} // namespace jx::detail
