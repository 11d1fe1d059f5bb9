// JxSortFilterProxyModel.h: a filtered and optionally sorted view of another model.
//   JxSortFilterProxyModel proxy;   proxy.setSourceModel(&names);
//   proxy.setFilterPattern(JxRegexPattern(JxRegexPattern::anchoredLiteral("al")));
// GUI thread only. Whatever changes in the source or in the settings, the proxy drops its
// row mapping and emits "modelReset"; mappings are rebuilt lazily, per source parent, on
// the first lookup. The source must give every cell a distinct, non-null internal
// pointer; cells without one are counted but never mapped.
#pragma once
#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/itemviews/JxRegexPattern.h"

#include <unordered_map>
#include <vector>

namespace jx {

class JxStandardItemModel;

class JxSortFilterProxyModel : public JxAbstractItemModel {
    JX_OBJECT(JxSortFilterProxyModel, JxAbstractItemModel)

public:
    explicit JxSortFilterProxyModel(JxObject* parent = nullptr);

    // Not owned. Follows the source's "modelReset" and "dataChanged" with invalidate.
    void setSourceModel(JxAbstractItemModel* model);
    JxAbstractItemModel* sourceModel() const noexcept { return source_; }

    // Fixed-text filter: rows whose tested text contains it (exactly under case 1, else
    // ignoring ASCII case); the empty text shows every row.
    void setFilterText(const JxString& text);
    // Regular-expression filter: rows where it finds a match; an invalid or empty pattern
    // shows every row. The pattern's own case option decides; the filter case does not.
    void setFilterPattern(const JxRegexPattern& pattern);
    void setFilterCaseSensitive(int value);
    // Negative: every column.
    void setFilterColumn(int column);
    void setFilterRole(int role);
    const JxString& filterText() const noexcept { return filterText_; }
    const JxRegexPattern& filterPattern() const noexcept { return filterPattern_; }
    bool patternMode() const noexcept { return patternMode_; }
    int filterCaseSensitive() const noexcept { return filterCase_; }
    int filterColumn() const noexcept { return filterColumn_; }
    int filterRole() const noexcept { return filterRole_; }
    int sortColumn() const noexcept { return sortColumn_; }
    int sortOrder() const noexcept { return sortOrder_; }

    // Drops every mapping and emits "modelReset".
    void invalidate();

    JxModelIndex mapToSource(const JxModelIndex& proxyIndex) const;
    JxModelIndex mapFromSource(const JxModelIndex& sourceIndex) const;

    JxModelIndex index(int row, int column, const JxModelIndex& parent) const override;
    JxModelIndex parent(const JxModelIndex& index) const override;
    int rowCount(const JxModelIndex& parent) const override;
    int columnCount(const JxModelIndex& parent) const override;
    JxAny data(const JxModelIndex& index, int role) const override;
    // Through to the source; a success invalidates.
    [[nodiscard]] bool setData(const JxModelIndex& index, const JxAny& value, int role) override;
    JxAny headerData(int section, int orientation, int role) const override;
    // Stores both and invalidates, also when unchanged. Negative column: source order.
    void sort(int column, int order) override;
    int flags(const JxModelIndex& index) const override;

private:
    struct Mapping {
        void* key = nullptr; // the source parent's internal pointer; null: the top level
        JxModelIndex sourceParent;
        std::vector<int> rows;
        bool built = false;
    };

    void buildSourceMap_() const;
    void walkSourceMap_(const JxModelIndex& parent) const;
    Mapping& mappingFor_(const JxModelIndex& sourceParent) const;
    void buildMapping_(Mapping& mapping) const;
    // Drops every mapping and emits "modelReset".
    void resetMappings_();
    bool acceptsSourceRow_(int row, const JxModelIndex& sourceParent) const;
    // Every row passes: no source, an empty or invalid filter, no columns, or a filter
    // column beyond them.
    bool filtersNothing_(int columns) const;
    bool textPasses_(std::string_view text) const;
    // The text of a source cell under a role. A standard model's texts are read in place
    // (no JxAny per row); scratch holds any other model's.
    std::string_view sourceText_(const JxModelIndex& index, int role, JxString& scratch) const;

    JxAbstractItemModel* source_ = nullptr;
    const JxStandardItemModel* standardSource_ = nullptr;
    bool patternMode_ = false;
    JxString filterText_;
    JxString filterFolded_;
    JxRegexPattern filterPattern_;
    int filterCase_ = 0;
    int filterColumn_ = -1;
    int filterRole_ = 0;
    int sortColumn_ = -1;
    int sortOrder_ = 0;
    mutable bool sourceMapBuilt_ = false;
    mutable std::unordered_map<void*, JxModelIndex> sourceMap_;
    // Owned entries: a reference handed out stays put while others are appended.
    mutable std::vector<std::unique_ptr<Mapping>> mappings_;
    // The top level's rows under the last filter text, when the new text contains it: the
    // new result is among them, in their order (sorted already when sorting).
    mutable std::vector<int> narrowFrom_;
    mutable bool narrowing_ = false;
};

} // namespace jx
