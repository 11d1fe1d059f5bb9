// JxTextEditGeometry.h: the rich text edit's sums over markup numbers (sizes, borders,
// paddings, indentation levels), done in 64 bits and clamped, so that no value from a
// markup text overflows or lays out as negative geometry. Private to the edit's files.
#pragma once
#include "core/gui/paint/JxFont.h"
#include "core/gui/paint/JxGuiDetail.h"
#include "core/gui/text/JxRichText.h"

#include <algorithm>
#include <climits>

namespace jx::detail {

inline long long saturatingAdd(long long a, long long b) noexcept
{
    long long out = 0;
    return __builtin_add_overflow(a, b, &out) ? (b > 0 ? LLONG_MAX : LLONG_MIN) : out;
}

inline long long saturatingMul(long long a, long long b) noexcept
{
    long long out = 0;
    return __builtin_mul_overflow(a, b, &out) ? ((a < 0) != (b < 0) ? LLONG_MIN : LLONG_MAX) : out;
}

// A font's point size, 12 when it has none.
inline int richPointSize(int pointSize) noexcept { return pointSize > 0 ? pointSize : 12; }

// 24 pixels per positive indentation level.
inline long long richIndent(const JxRichLineFormat& format) noexcept
{
    return format.indentLevel > 0 ? static_cast<long long>(format.indentLevel) * 24 : 0;
}

// r x (pt + 2 x padding + 4) + (r + 1) x border + 8, a negative border or padding as 0.
long long richTableHeight(const JxRichTable& table, int fontPointSize);
// 2 x padding + pt + 4.
long long richTableRowHeight(const JxRichTable& table, int fontPointSize);
// (W - 8 - (c + 1) x border) / c for c columns, W - 8 without cells; within [0, INT_MAX].
long long richTableColumnWidth(const JxRichTable& table, int areaWidth);

// The width of a run's text in its font; without a window fallbackWidth per byte.
int richPieceWidth(void* window, const JxString& piece, const JxFont& font, int fallbackWidth);

} // namespace jx::detail
