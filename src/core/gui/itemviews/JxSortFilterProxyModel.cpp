/*
 * Presents another model's rows filtered and sorted. Each source parent gets a mapping, a list of
 * source row numbers in proxy order, built when something first asks for its rows. Proxy indexes
 * carry the source cell's internal pointer, by which they are traced back, so the source must give
 * its cells distinct, non-null pointers. Filter and sort changes and source signals drop the
 * mappings and emit modelReset, after which indexes held from before are stale. The const methods
 * fill these caches as they run, so even reading changes shared state.
 */
#include "core/gui/itemviews/JxSortFilterProxyModel.h"

#include "core/gui/itemviews/JxStandardItemModel.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace jx {
namespace {

JxString folded(std::string_view text)
{
    JxString out(text);
    for (char& c : out) c = detail::asciiFold(c);
    return out;
}

// Whether the folded needle occurs in the text folded byte by byte. Only starts whose
// first byte matches in either case are compared; a long text finds them with memchr
// (a call costs more than it saves on a short cell).
bool containsFolded(std::string_view text, std::string_view needle) noexcept
{
    if (needle.empty())
        return true;
    if (text.size() < needle.size())
        return false;
    const char lower = needle[0];
    const char upper = lower >= 'a' && lower <= 'z' ? static_cast<char>(lower - 'a' + 'A') : lower;
    const char* p = text.data();
    // A text of 6 bytes and a needle of 2 leave 5 starts, 0 to 4, so p stays below data + 5 and
    // hit[k] never reads past the text.
    const char* const end = text.data() + (text.size() - needle.size() + 1); // past the last start
    constexpr std::ptrdiff_t kScanned = 64;
    while (p < end) {
        const char* hit = nullptr;
        if (end - p < kScanned) {
            for (; p < end && hit == nullptr; ++p)
                if (*p == lower || *p == upper)
                    hit = p;
        } else {
            hit = static_cast<const char*>(std::memchr(p, lower, static_cast<std::size_t>(end - p)));
            if (upper != lower) {
                // The capital is looked for only in front of the small letter's hit, or over the
                // whole rest without one, so the earlier of the two is taken and no start is
                // skipped.
                const char* bound = hit != nullptr ? hit : end;
                if (const auto* up = static_cast<const char*>(std::memchr(p, upper, static_cast<std::size_t>(bound - p))))
                    hit = up;
            }
        }
        if (hit == nullptr)
            return false;
        // The first byte has matched in either case already. The needle must come folded, as only
        // the text's bytes are folded here.
        std::size_t k = 1;
        while (k < needle.size() && detail::asciiFold(hit[k]) == needle[k]) ++k;
        if (k == needle.size())
            return true;
        p = hit + 1;
    }
    return false;
}

} // namespace

JxSortFilterProxyModel::JxSortFilterProxyModel(JxObject* parent) : JxAbstractItemModel(parent) {}

// Null is allowed and leaves an empty proxy. The old source is disconnected first, so its later
// changes no longer reset this model.
void JxSortFilterProxyModel::setSourceModel(JxAbstractItemModel* model)
{
    if (model == source_)
        return;
    if (source_ != nullptr)
        JxObject::disconnect(source_, this);
    source_ = model;
    // Exactly the standard model: a subclass may answer data() its own way.
    standardSource_ = model != nullptr && typeid(*model) == typeid(JxStandardItemModel)
                          ? static_cast<const JxStandardItemModel*>(model)
                          : nullptr;
    sourceMap_.clear();
    sourceMapBuilt_ = false;
    for (auto& m : mappings_) {
        m->rows.clear();
        m->built = false;
    }
    if (source_ != nullptr) {
        JxObject::connect(source_, &JxAbstractItemModel::modelReset, this, [this] { invalidate(); });
        // One changed text can hide, show or move a row, so the mappings are dropped whole,
        // whatever cells the signal names.
        JxObject::connect(source_, &JxAbstractItemModel::dataChanged, this,
                          [this](const JxModelIndex&, const JxModelIndex&) { invalidate(); });
        // A source deleted first leaves an empty proxy, not a dangling pointer.
        JxObject::connect(source_, &JxObject::destroyed, this, [this] {
            // Both pointers go before invalidate(), whose modelReset may make a listener ask for
            // rows at once; with source_ null the answer is 0.
            source_ = nullptr;
            standardSource_ = nullptr;
            invalidate();
        });
    }
    invalidate();
}

void JxSortFilterProxyModel::setFilterText(const JxString& text)
{
    if (!patternMode_ && text == filterText_)
        return;
    JxString foldedText = folded(text);
    // A typed character: every row the longer text passes, the shorter one passed.
    const bool narrows = !patternMode_ && !filterText_.empty() &&
                         (filterCase_ == 1 ? text.find(filterText_) : foldedText.find(filterFolded_)) != JxString::npos;
    // From "al" to "ali" the old rows are reused if the top level was built; from "al" to "a" or
    // "bl" all rows are tested again.
    std::vector<int> previous;
    bool havePrevious = false;
    if (narrows && !mappings_.empty() && mappings_.front()->key == nullptr && mappings_.front()->built) {
        previous = std::move(mappings_.front()->rows);
        havePrevious = true;
    }
    patternMode_ = false;
    filterText_ = text;
    filterFolded_ = std::move(foldedText);
    sourceMapBuilt_ = false;
    sourceMap_.clear();
    mappings_.clear();
    // Set before modelReset, since a listener may ask for rows at once and use the list up.
    // invalidate() would not do here: it throws the list away.
    narrowFrom_ = std::move(previous);
    narrowing_ = havePrevious;
    modelReset();
}

// Text, validity and case flag decide whether two patterns are the same; the compiled expressions
// are not compared. The proxy stays in pattern mode until setFilterText is called.
void JxSortFilterProxyModel::setFilterPattern(const JxRegexPattern& pattern)
{
    if (patternMode_ && pattern.pattern() == filterPattern_.pattern() && pattern.isValid() == filterPattern_.isValid() &&
        pattern.caseInsensitive() == filterPattern_.caseInsensitive())
        return;
    patternMode_ = true;
    filterPattern_ = pattern;
    invalidate();
}

// 1 compares exact bytes, any other value folds ASCII letters. In pattern mode the value has no
// say, as the pattern carries its own case flag.
void JxSortFilterProxyModel::setFilterCaseSensitive(int value)
{
    if (value == filterCase_)
        return;
    filterCase_ = value;
    invalidate();
}

// A negative column tests all columns, and one past the last lets every row through.
void JxSortFilterProxyModel::setFilterColumn(int column)
{
    if (column == filterColumn_)
        return;
    filterColumn_ = column;
    invalidate();
}

void JxSortFilterProxyModel::setFilterRole(int role)
{
    if (role == filterRole_)
        return;
    filterRole_ = role;
    invalidate();
}

// A negative column brings back the source order. Nothing is compared first, so a repeated call
// resets the model again.
void JxSortFilterProxyModel::sort(int column, int order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    invalidate();
}

// The list kept for narrowing holds only while source data, column, role, case and order stay the
// same, so it is discarded and the next build tests every source row.
void JxSortFilterProxyModel::invalidate()
{
    narrowing_ = false;
    narrowFrom_ = {};
    resetMappings_();
}

void JxSortFilterProxyModel::resetMappings_()
{
    sourceMapBuilt_ = false;
    sourceMap_.clear();
    mappings_.clear();
    modelReset();
}

// --- Mapping ------------------------------------------------------------------------------

void JxSortFilterProxyModel::walkSourceMap_(const JxModelIndex& parent) const
{
    // The cells of one level are recorded first, then the walk goes down through the children of
    // column 0 only. A cell without a pointer is left out, and a pointer met twice keeps the last
    // cell written.
    const int rows = source_->rowCount(parent);
    const int columns = source_->columnCount(parent);
    if (rows <= 0 || columns <= 0)
        return;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const JxModelIndex i = source_->index(r, c, parent);
            if (i.isValid() && i.internalPointer() != nullptr)
                sourceMap_[i.internalPointer()] = i;
        }
    }
    for (int r = 0; r < rows; ++r) {
        const JxModelIndex p = source_->index(r, 0, parent);
        if (p.isValid() && source_->rowCount(p) > 0)
            walkSourceMap_(p);
    }
}

void JxSortFilterProxyModel::buildSourceMap_() const
{
    if (sourceMapBuilt_ || source_ == nullptr)
        return;
    sourceMap_.clear();
    walkSourceMap_({});
    sourceMapBuilt_ = true;
}

// The key is the parent's pointer, null for the top level. The search is linear, and a missing
// mapping is added unbuilt, so callers run buildMapping_ before they read its rows.
JxSortFilterProxyModel::Mapping& JxSortFilterProxyModel::mappingFor_(const JxModelIndex& sourceParent) const
{
    void* key = sourceParent.isValid() ? sourceParent.internalPointer() : nullptr;
    for (auto& m : mappings_)
        if (m->key == key)
            return *m;
    // Each mapping has its own allocation, so references handed out stay good while the vector
    // grows; a reset ends them.
    auto entry = std::make_unique<Mapping>();
    entry->key = key;
    entry->sourceParent = sourceParent;
    mappings_.push_back(std::move(entry));
    return *mappings_.back();
}

// The view points into the source item or into scratch, so it holds only until scratch is reused
// or the item changes.
std::string_view JxSortFilterProxyModel::sourceText_(const JxModelIndex& index, int role, JxString& scratch) const
{
    if (standardSource_ != nullptr && (role == 0 || role == 2 || role == 3)) {
        // The texts data() would copy into a JxAny, read where they are.
        const JxStandardItem* item = standardSource_->itemFromIndex(index);
        if (item == nullptr)
            return {};
        return role == 3 ? std::string_view(item->toolTip()) : std::string_view(item->text());
    }
    scratch = detail::anyText(source_->data(index, role));
    return scratch;
}

bool JxSortFilterProxyModel::textPasses_(std::string_view text) const
{
    if (patternMode_)
        return filterPattern_.search(text);
    if (filterCase_ == 1)
        return text.find(filterText_) != std::string_view::npos;
    return containsFolded(text, filterFolded_);
}

// An invalid pattern lets every row through here, though its search() matches nothing, so this
// test has to come before textPasses_. A filter column the source lacks, such as column 3 where
// there are 2, also lets everything through.
bool JxSortFilterProxyModel::filtersNothing_(int columns) const
{
    if (source_ == nullptr)
        return true;
    if (patternMode_ ? (!filterPattern_.isValid() || filterPattern_.pattern().empty()) : filterText_.empty())
        return true;
    return columns <= 0 || filterColumn_ >= columns;
}

bool JxSortFilterProxyModel::acceptsSourceRow_(int row, const JxModelIndex& sourceParent) const
{
    const int n = source_ != nullptr ? source_->columnCount(sourceParent) : 0;
    if (filtersNothing_(n))
        return true;
    // With filterColumn_ -1 and 3 columns this tests 0 to 2, with 1 only column 1. One matching
    // cell is enough, and an invalid index counts as no match.
    const int first = filterColumn_ < 0 ? 0 : filterColumn_;
    const int last = filterColumn_ < 0 ? n - 1 : filterColumn_;
    JxString scratch;
    for (int c = first; c <= last; ++c) {
        const JxModelIndex i = source_->index(row, c, sourceParent);
        if (i.isValid() && textPasses_(sourceText_(i, filterRole_, scratch)))
            return true;
    }
    return false;
}

// Filters first, then sorts what is left. The position in rows is the proxy row and the value the
// source row: texts "b", "a", "ab" filtered by "b" give {0, 2}, and sorting "ab" before "b" turns
// that into {2, 0}.
void JxSortFilterProxyModel::buildMapping_(Mapping& mapping) const
{
    if (mapping.built || source_ == nullptr)
        return;
    mapping.rows.clear();
    const int count = source_->rowCount(mapping.sourceParent);
    const int columns = source_->columnCount(mapping.sourceParent);
    const JxStandardItem* items = nullptr;
    if (standardSource_ != nullptr && (filterRole_ == 0 || filterRole_ == 2 || filterRole_ == 3))
        items = mapping.sourceParent.isValid() ? standardSource_->itemFromIndex(mapping.sourceParent)
                                               : standardSource_->invisibleRootItem();
    if (filtersNothing_(columns)) {
        // The narrowing list concerns the top level alone, so building a child level leaves it for
        // later.
        if (!mapping.sourceParent.isValid())
            narrowing_ = false, narrowFrom_ = {};
        mapping.rows.resize(static_cast<std::size_t>(std::max(count, 0)));
        for (int r = 0; r < count; ++r) mapping.rows[static_cast<std::size_t>(r)] = r;
    } else {
        // After a typed character only the last result's rows are tested, in its order.
        const bool narrow = narrowing_ && !mapping.sourceParent.isValid();
        std::vector<int> candidates;
        if (narrow) {
            // Used once. The order is still the wanted one, as sort() goes through invalidate(),
            // which would have dropped the list.
            candidates = std::move(narrowFrom_);
            narrowing_ = false;
            narrowFrom_ = {};
            std::erase_if(candidates, [count](int r) { return r >= count; });
        }
        // One allocation for the rows, given back below when the filter kept few.
        mapping.rows.reserve(narrow ? candidates.size() : static_cast<std::size_t>(std::max(count, 0)));
        const auto each = [&](auto&& test) {
            if (narrow) {
                for (const int r : candidates)
                    if (test(r))
                        mapping.rows.push_back(r);
            } else {
                for (int r = 0; r < count; ++r)
                    if (test(r))
                        mapping.rows.push_back(r);
            }
        };
        if (items != nullptr) {
            // The standard model's cells read in place: the same test as acceptsSourceRow_
            // without two virtual calls and a JxAny per cell.
            const int first = filterColumn_ < 0 ? 0 : filterColumn_;
            const int last = filterColumn_ < 0 ? columns - 1 : filterColumn_;
            const auto textOf = [this](const JxStandardItem* cell) -> const JxString& {
                return filterRole_ == 3 ? cell->toolTip() : cell->text();
            };
            const auto passes = [&](int r, const JxStandardItem* firstCell) {
                // The first cell comes in already fetched by the block, so the loop starts one
                // column on; with a single filter column it does not run.
                if (firstCell != nullptr && textPasses_(textOf(firstCell)))
                    return true;
                for (int c = first + 1; c <= last; ++c) {
                    const JxStandardItem* cell = items->child(r, c);
                    if (cell != nullptr && textPasses_(textOf(cell)))
                        return true;
                }
                return false;
            };
            // A million cells are a million items and texts apart in the heap: a block of
            // rows has its cells, then their texts, asked for before any is tested, so
            // that the misses overlap instead of coming one after the other.
            constexpr std::size_t kBlock = 32;
            const JxStandardItem* cells[kBlock];
            // Rows are tested in the order given, which keeps narrowed rows sorted. n must not
            // exceed kBlock, the size of cells.
            const auto testBlock = [&](const int* rows, std::size_t n) {
                for (std::size_t j = 0; j < n; ++j) {
                    cells[j] = items->child(rows[j], first);
                    __builtin_prefetch(cells[j]);
                }
                for (std::size_t j = 0; j < n; ++j)
                    if (cells[j] != nullptr)
                        __builtin_prefetch(textOf(cells[j]).data());
                for (std::size_t j = 0; j < n; ++j)
                    if (passes(rows[j], cells[j]))
                        mapping.rows.push_back(rows[j]);
            };
            if (narrow) {
                for (std::size_t b = 0; b < candidates.size(); b += kBlock)
                    testBlock(candidates.data() + b, std::min(kBlock, candidates.size() - b));
            } else {
                int rows[kBlock];
                for (int b = 0; b < count; b += int(kBlock)) {
                    // The last block may be short: 70 rows go as 32, 32 and 6.
                    const std::size_t n = std::min<std::size_t>(kBlock, std::size_t(count - b));
                    for (std::size_t j = 0; j < n; ++j)
                        rows[j] = b + int(j);
                    testBlock(rows, n);
                }
            }
        } else {
            each([&](int r) { return acceptsSourceRow_(r, mapping.sourceParent); });
        }
        if (mapping.rows.size() < mapping.rows.capacity() / 2)
            mapping.rows.shrink_to_fit();
        if (narrow) {
            // A subset of a stable sort's result, in its order, is that sort of the subset.
            mapping.built = true;
            return;
        }
    }
    if (sortColumn_ >= 0 && mapping.rows.size() >= 2) {
        // Keys as views: a standard model's texts where they are, any other model's in
        // one store filled before the views are taken.
        std::vector<std::string_view> keys;
        keys.reserve(mapping.rows.size());
        std::vector<JxString> owned;
        const JxStandardItem* parentItem = nullptr;
        if (standardSource_ != nullptr)
            parentItem = mapping.sourceParent.isValid() ? standardSource_->itemFromIndex(mapping.sourceParent)
                                                        : standardSource_->invisibleRootItem();
        if (parentItem != nullptr) {
            // Read in place, without two virtual calls per row: the cell index() would give.
            for (const int r : mapping.rows) {
                // A row without a cell in the sort column sorts by an empty text rather than
                // dropping out.
                const JxStandardItem* cell = sortColumn_ < columns ? parentItem->child(r, sortColumn_) : nullptr;
                keys.push_back(cell != nullptr ? std::string_view(cell->text()) : std::string_view());
            }
        } else {
            owned.reserve(mapping.rows.size());
            for (const int r : mapping.rows) {
                const JxModelIndex i = source_->index(r, sortColumn_, mapping.sourceParent);
                owned.push_back(i.isValid() ? detail::anyText(source_->data(i, 0)) : JxString());
            }
            keys.assign(owned.begin(), owned.end());
        }
        // The result holds positions in keys, not source rows, so it is looked up through
        // mapping.rows: rows {0, 2, 5} with order {2, 0, 1} become {5, 0, 2}.
        const std::vector<int> sorted = detail::foldedKeyOrder(keys, sortOrder_);
        std::vector<int> rows(sorted.size());
        for (std::size_t k = 0; k < sorted.size(); ++k)
            rows[k] = mapping.rows[static_cast<std::size_t>(sorted[k])];
        mapping.rows = std::move(rows);
    }
    mapping.built = true;
}

// An invalid index, or one of another model, maps to the invalid index, which also stands for the
// top level. index() and rowCount() therefore check the parent they were given to tell the two
// apart.
JxModelIndex JxSortFilterProxyModel::mapToSource(const JxModelIndex& proxyIndex) const
{
    if (source_ == nullptr || !proxyIndex.isValid() || proxyIndex.model() != this)
        return {};
    // The usual case without the walk over every source cell: a top-level row whose
    // source cell still carries the index's pointer.
    void* pointer = proxyIndex.internalPointer();
    if (pointer != nullptr && !mappings_.empty() && mappings_.front()->key == nullptr && mappings_.front()->built) {
        const Mapping& top = *mappings_.front();
        if (static_cast<std::size_t>(proxyIndex.row()) < top.rows.size()) {
            const JxModelIndex s =
                source_->index(top.rows[static_cast<std::size_t>(proxyIndex.row())], proxyIndex.column(), {});
            // The pointer has to agree, since a child cell can have the same row and column as a
            // top-level one; such an index goes on to the map.
            if (s.isValid() && s.internalPointer() == pointer)
                return s;
        }
    }
    buildSourceMap_();
    const auto it = sourceMap_.find(pointer);
    return it != sourceMap_.end() ? it->second : JxModelIndex();
}

JxModelIndex JxSortFilterProxyModel::mapFromSource(const JxModelIndex& sourceIndex) const
{
    if (source_ == nullptr || !sourceIndex.isValid())
        return {};
    // A row is reachable only if its ancestors pass the filter too, so the chain is checked upward
    // first; a match under a hidden parent stays hidden.
    const JxModelIndex sourceParent = source_->parent(sourceIndex);
    if (sourceParent.isValid() && !mapFromSource(sourceParent).isValid())
        return {};
    Mapping& m = mappingFor_(sourceParent);
    buildMapping_(m);
    // Filtered and sorted rows allow no direct lookup, so this takes time linear in the rows of
    // the level. With rows {5, 0, 2}, source row 0 gives proxy row 1.
    const auto it = std::find(m.rows.begin(), m.rows.end(), sourceIndex.row());
    if (it == m.rows.end())
        return {};
    return {static_cast<int>(it - m.rows.begin()), sourceIndex.column(), sourceIndex.internalPointer(), this};
}

// --- Model interface --------------------------------------------------------------------------

JxModelIndex JxSortFilterProxyModel::index(int row, int column, const JxModelIndex& parent) const
{
    if (source_ == nullptr || row < 0 || column < 0)
        return {};
    const JxModelIndex sourceParent = mapToSource(parent);
    if (parent.isValid() && !sourceParent.isValid())
        return {}; // a parent that maps to nothing is not the top level
    Mapping& m = mappingFor_(sourceParent);
    buildMapping_(m);
    if (static_cast<std::size_t>(row) >= m.rows.size())
        return {};
    const JxModelIndex s = source_->index(m.rows[static_cast<std::size_t>(row)], column, sourceParent);
    if (!s.isValid())
        return {};
    return {row, column, s.internalPointer(), this};
}

JxModelIndex JxSortFilterProxyModel::parent(const JxModelIndex& index) const
{
    if (source_ == nullptr || index.model() != this)
        return {};
    // The way up leads through the source: the child is mapped there, its parent taken, and that
    // mapped back. A parent the filter hides gives the invalid index.
    const JxModelIndex s = mapToSource(index);
    if (!s.isValid())
        return {};
    const JxModelIndex sp = source_->parent(s);
    return sp.isValid() ? mapFromSource(sp) : JxModelIndex();
}

int JxSortFilterProxyModel::rowCount(const JxModelIndex& parent) const
{
    if (source_ == nullptr)
        return 0;
    const JxModelIndex sourceParent = mapToSource(parent);
    if (parent.isValid() && !sourceParent.isValid())
        return 0;
    Mapping& m = mappingFor_(sourceParent);
    // The first count after a reset pays for the filter and sort of this level; later ones read
    // the finished list.
    buildMapping_(m);
    return static_cast<int>(m.rows.size());
}

int JxSortFilterProxyModel::columnCount(const JxModelIndex& parent) const
{
    if (source_ == nullptr)
        return 0;
    return std::max(source_->columnCount(mapToSource(parent)), 0);
}

JxAny JxSortFilterProxyModel::data(const JxModelIndex& index, int role) const
{
    if (source_ == nullptr)
        return {};
    const JxModelIndex s = mapToSource(index);
    return s.isValid() ? source_->data(s, role) : JxAny();
}

bool JxSortFilterProxyModel::setData(const JxModelIndex& index, const JxAny& value, int role)
{
    if (source_ == nullptr)
        return false;
    const JxModelIndex s = mapToSource(index);
    if (!s.isValid() || !source_->setData(s, value, role))
        return false;
    // The new value may move or hide the row, so the index passed in is stale once this returns
    // true.
    invalidate();
    return true;
}

JxAny JxSortFilterProxyModel::headerData(int section, int orientation, int role) const
{
    return source_ != nullptr ? source_->headerData(section, orientation, role) : JxAny();
}

int JxSortFilterProxyModel::flags(const JxModelIndex& index) const
{
    if (source_ == nullptr)
        return 0;
    const JxModelIndex s = mapToSource(index);
    // An index that no longer maps has no flags.
    return s.isValid() ? source_->flags(s) : 0;
}

} // namespace jx
