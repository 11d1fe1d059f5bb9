// JxBoxLayout.h: items in a line, left to right (JxHorizontalLayout) or top to bottom
// (JxVerticalLayout), sized by minimums, hints, stretch factors, fixed extents and size
// policies along the line, and centred across it.
//   auto* row = new JxHorizontalLayout(nullptr);
//   row->addWidget(caption, 0, 140);  row->addStretch(1);  row->addWidget(close, 0, -1);
// GUI thread only; nothing here suspends.
#pragma once
#include "core/gui/widgets/JxAbstractLayout.h"

#include <vector>

namespace jx {

class JxBoxLayout : public JxAbstractLayout {
    JX_OBJECT(JxBoxLayout, JxAbstractLayout)

public:
    struct BoxEntry {
        JxLayoutItem* item = nullptr; // owned
        int stretch = 0;
        int fixedExtent = -1; // >= 0 replaces the minimum and the hint along the line
    };

    explicit JxBoxLayout(JxWidget* parent) : JxAbstractLayout(parent) {}
    // Deletes the items, never their widgets.
    ~JxBoxLayout() override;

    // 1 horizontal, 2 vertical.
    virtual int orientation() const = 0;

    // Sums are taken in 64 bits and clamped to int.
    JxSize sizeHint() const override { return computeSize_(Mode::Hint); }
    JxSize minimumSize() const override { return computeSize_(Mode::Minimum); }
    void forEachWidget(const std::function<void(JxWidget*)>& fn) const override;
    void setGeometry(const JxRect& content) override;

    // Appends; an ordinary widget is added with stretch 0 and fixedExtent -1.
    void addWidget(JxWidget* widget, int stretch = 0, int fixedExtent = -1);
    // Ignores null and a widget already held; the index is clamped to 0..count, so -1
    // inserts first.
    void insertWidget(int index, JxWidget* widget, int stretch = 0, int fixedExtent = -1);
    // Takes ownership; ignores null; no duplicate test. Index clamped as above.
    void insertItem(int index, JxLayoutItem* item, int stretch = 0, int fixedExtent = -1);
    void addStretch(int stretch = 0);
    void insertStretch(int index, int stretch = 0);
    // A 0 x 0 spacer, Expanding along the line and Minimum across it.
    JxSpacerItem* createStretchSpacer() const;
    // The stretch of the entry at index (at least 0); an index outside the entries is
    // ignored.
    void setStretch(int index, int stretch);
    // Whether an entry's item holds this widget; false for null.
    bool containsWidget(const JxWidget* widget) const noexcept;

    int count() const noexcept { return static_cast<int>(entries_.size()); }
    const std::vector<BoxEntry>& entries() const noexcept { return entries_; }

private:
    enum class Mode { Hint, Minimum };
    // What a pass asks of each item, once.
    struct PassEntry {
        JxSize minimum;
        JxSize hint;
        int crossPolicy = 0;
        int min = 0;
        int size = 0;
    };
    JxSize computeSize_(Mode mode) const;
    // The receivers of spare space when no entry has a stretch factor.
    void pickReceivers_();
    // What the pass's sizes leave of available goes to the entries with a stretch, in
    // proportion (sumStretch their total), else evenly to the receivers.
    void growIntoExtra_(long long available, long long sumStretch);

    std::vector<BoxEntry> entries_;
    // Per-pass scratch, kept to avoid allocating on every resize.
    std::vector<PassEntry> pass_;
    std::vector<int> mainPolicies_;
    std::vector<int> receivers_;
};

class JxHorizontalLayout : public JxBoxLayout {
    JX_OBJECT(JxHorizontalLayout, JxBoxLayout)

public:
    explicit JxHorizontalLayout(JxWidget* parent = nullptr) : JxBoxLayout(parent) {}
    int orientation() const override { return 1; }
};

class JxVerticalLayout : public JxBoxLayout {
    JX_OBJECT(JxVerticalLayout, JxBoxLayout)

public:
    explicit JxVerticalLayout(JxWidget* parent = nullptr) : JxBoxLayout(parent) {}
    int orientation() const override { return 2; }
};

} // namespace jx
