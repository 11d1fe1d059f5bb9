/*
 * Lays items out in one line and works out how much room that line needs. Widgets and stretches
 * all enter through insertItem, and a stored change ends in changed_, so a pass can follow at
 * once. The pass in setGeometry queries the items into pass_, settles their sizes along the line
 * by shrinking them or by growIntoExtra_, then places them one after another. mainOf and crossOf
 * hide the direction, so one algorithm serves rows and columns. The scratch vectors mean nothing
 * between passes.
 */
#include "core/gui/widgets/JxBoxLayout.h"

#include "core/gui/widgets/JxWidget.h"

#include <algorithm>

namespace jx {

namespace {

constexpr int kGrowOrIgnore = JxSizePolicy::GrowFlag | JxSizePolicy::IgnoreFlag;

int mainOf(const JxSize& s, bool horizontal) noexcept { return horizontal ? s.width : s.height; }
int crossOf(const JxSize& s, bool horizontal) noexcept { return horizontal ? s.height : s.width; }

} // namespace

JxBoxLayout::~JxBoxLayout()
{
    for (BoxEntry& e : entries_) {
        delete e.item;
    }
    entries_.clear();
}

// fn runs while entries_ is being iterated, so it must not add entries to this layout: an
// insertion can move the vector's storage.
void JxBoxLayout::forEachWidget(const std::function<void(JxWidget*)>& fn) const
{
    for (const BoxEntry& e : entries_) {
        if (JxWidget* w = e.item->widget()) {
            fn(w);
        }
    }
}

void JxBoxLayout::addWidget(JxWidget* widget, int stretch, int fixedExtent)
{
    insertWidget(count(), widget, stretch, fixedExtent);
}

void JxBoxLayout::insertWidget(int index, JxWidget* widget, int stretch, int fixedExtent)
{
    // Tested before the item is allocated, so a refused widget leaves nothing to free.
    if (widget == nullptr || containsWidget(widget)) {
        return;
    }
    insertItem(index, new JxWidgetItem(widget), stretch, fixedExtent);
}

void JxBoxLayout::insertItem(int index, JxLayoutItem* item, int stretch, int fixedExtent)
{
    if (item == nullptr) {
        return;
    }
    // The widget changes parent before its entry exists, and changed_ comes last, so the pass it
    // may start already sees the new entry.
    reparentToManagedWidget_(item->widget());
    const int at = std::clamp(index, 0, count());
    // Negative stretches are stored as 0. growIntoExtra_ divides by the stretch total and relies
    // on no entry lowering it.
    entries_.insert(entries_.begin() + at, BoxEntry{item, std::max(stretch, 0), fixedExtent});
    changed_();
}

void JxBoxLayout::addStretch(int stretch)
{
    insertStretch(count(), stretch);
}

void JxBoxLayout::insertStretch(int index, int stretch)
{
    // Even with stretch 0 the spacer takes spare space: when no entry has a stretch,
    // pickReceivers_ tries expanding spacers first.
    insertItem(index, createStretchSpacer(), stretch, -1);
}

JxSpacerItem* JxBoxLayout::createStretchSpacer() const
{
    using P = JxSizePolicy;
    return orientation() == 1 ? new JxSpacerItem(0, 0, P::Expanding, P::Minimum)
                              : new JxSpacerItem(0, 0, P::Minimum, P::Expanding);
}

void JxBoxLayout::setStretch(int index, int stretch)
{
    if (index < 0 || index >= count()) {
        return;
    }
    entries_[static_cast<std::size_t>(index)].stretch = std::max(stretch, 0);
    changed_();
}

bool JxBoxLayout::containsWidget(const JxWidget* widget) const noexcept
{
    if (widget == nullptr) {
        return false;
    }
    return std::any_of(entries_.begin(), entries_.end(),
                       [widget](const BoxEntry& e) { return e.item->widget() == widget; });
}

// Adds up the line and takes the largest entry across it. In Hint mode an entry's main size is at
// least its minimum, while its cross size is the hint's alone. A row with main sizes 20, 50 and
// 30, spacing 8 and side margins of 8 is 100 + 16 + 16 = 132 wide.
JxSize JxBoxLayout::computeSize_(Mode mode) const
{
    const bool horizontal = orientation() == 1;
    const long long marginsW = static_cast<long long>(leftMargin()) + rightMargin();
    const long long marginsH = static_cast<long long>(topMargin()) + bottomMargin();
    long long sum = 0;
    int largestCross = 0;
    long long counted = 0;
    for (const BoxEntry& e : entries_) {
        const JxSize minimum = e.item->minimumSize();
        const int min = e.fixedExtent >= 0 ? e.fixedExtent : std::max(0, mainOf(minimum, horizontal));
        int main = min;
        int cross = std::max(0, crossOf(minimum, horizontal));
        if (mode == Mode::Hint) {
            const JxSize hint = e.item->sizeHint();
            const int h = e.fixedExtent >= 0 ? e.fixedExtent : std::max(0, mainOf(hint, horizontal));
            main = std::max(min, h);
            cross = std::max(0, crossOf(hint, horizontal));
        }
        sum += main;
        largestCross = std::max(largestCross, cross);
        ++counted;
    }
    // Spacing lies between entries, so one entry adds none and three add two gaps.
    if (counted >= 2) {
        sum += (counted - 1) * spacing();
    }
    if (horizontal) {
        return {clampToInt_(marginsW + sum), clampToInt_(marginsH + largestCross)};
    }
    return {clampToInt_(marginsW + largestCross), clampToInt_(marginsH + sum)};
}

// Leaves the indices in receivers_, in line order. In a row with an addStretch(0) spacer and an
// expanding widget, rule 0 finds the spacer, the later rules are not tried and the widget gets no
// spare space.
void JxBoxLayout::pickReceivers_()
{
    const Axis axis = orientation() == 1 ? Axis::Horizontal : Axis::Vertical;
    receivers_.clear();
    // The policies along the line, read only now: most passes never need them.
    mainPolicies_.resize(entries_.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        mainPolicies_[k] = itemSizePolicy(entries_[k].item, axis);
    }
    // Expanding spacers, expanding widgets, growing spacers, growing widgets: the first
    // rule that finds any decides.
    for (int rule = 0; rule < 4 && receivers_.empty(); ++rule) {
        const bool spacers = rule % 2 == 0;
        const int flags = rule < 2 ? static_cast<int>(JxSizePolicy::ExpandFlag) : kGrowOrIgnore;
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            JxLayoutItem* item = entries_[k].item;
            // An item that is neither a spacer nor holds a widget matches no rule and never
            // receives space.
            const bool kind = spacers ? item->spacerItem() != nullptr
                                      : item->spacerItem() == nullptr && item->widget() != nullptr;
            if (kind && (mainPolicies_[k] & flags) != 0) {
                receivers_.push_back(static_cast<int>(k));
            }
        }
    }
}

// Does nothing when the sizes already fill or overflow available. fixedExtent is not looked at
// here: it sets the starting size, and an entry with a stretch still grows beyond it.
void JxBoxLayout::growIntoExtra_(long long available, long long sumStretch)
{
    long long total = 0;
    for (const PassEntry& p : pass_) {
        total += p.size;
    }
    long long extra = available - total;
    if (extra >= 1) {
        if (sumStretch > 0) {
            for (std::size_t k = 0; k < entries_.size() && extra > 0 && sumStretch > 0; ++k) {
                const long long s = entries_[k].stretch;
                if (s <= 0) {
                    continue;
                }
                // Dividing what is left by the stretch that is left loses no pixel to truncation.
                // With 10 spare and stretches 1, 1, 1 the adds are 10/3 = 3, 7/2 = 3, and the last
                // entry takes the remaining 4.
                const long long add = sumStretch == s ? extra : s * extra / sumStretch;
                pass_[k].size = clampToInt_(pass_[k].size + add);
                extra -= add;
                sumStretch -= s;
            }
        } else {
            pickReceivers_();
            if (!receivers_.empty()) {
                const long long k = static_cast<long long>(receivers_.size());
                const long long share = extra / k, rest = extra % k;
                for (long long i = 0; i < k; ++i) {
                    PassEntry& p = pass_[static_cast<std::size_t>(receivers_[static_cast<std::size_t>(i)])];
                    // The first rest receivers get one pixel more: 11 spare over 3 receivers gives
                    // 4, 4, 3. With no receivers the space stays empty at the end of the line.
                    p.size = clampToInt_(p.size + share + (i < rest ? 1 : 0));
                }
            }
        }
    }
}

void JxBoxLayout::setGeometry(const JxRect& content)
{
    if (entries_.empty()) {
        return;
    }
    const bool horizontal = orientation() == 1;
    const long long n = static_cast<long long>(entries_.size());
    const long long mainExtent = horizontal ? content.width : content.height;
    // What the items can share once the gaps are taken out: 300 with three items and spacing 8
    // leaves 284. Held at 0 when the gaps alone exceed the content.
    const long long available = std::max(0LL, mainExtent - (n - 1) * spacing());

    pass_.resize(entries_.size());
    long long sumMin = 0, sumWant = 0, sumStretch = 0;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const BoxEntry& e = entries_[k];
        PassEntry& p = pass_[k];
        p.minimum = e.item->minimumSize();
        p.hint = e.item->sizeHint();
        p.crossPolicy = itemSizePolicy(e.item, horizontal ? Axis::Vertical : Axis::Horizontal);
        p.min = e.fixedExtent >= 0 ? e.fixedExtent : std::max(0, mainOf(p.minimum, horizontal));
        const int hint = e.fixedExtent >= 0 ? e.fixedExtent : std::max(0, mainOf(p.hint, horizontal));
        p.size = std::max(p.min, hint);
        sumMin += p.min;
        sumWant += p.size;
        sumStretch += e.stretch;
    }

    if (available < sumMin && sumMin > 0) {
        // The minimums overflow the content; nothing shrinks below them.
        for (PassEntry& p : pass_) {
            p.size = p.min;
        }
    } else if (available < sumWant) {
        // The deficit is taken in proportion to what each entry may give up; the last
        // contributor absorbs what truncation left.
        long long deficit = sumWant - available;
        long long giveTotal = 0;
        for (const PassEntry& p : pass_) {
            giveTotal += std::max(p.size - p.min, 0);
        }
        for (PassEntry& p : pass_) {
            const long long give = std::max(p.size - p.min, 0);
            if (give <= 0 || deficit <= 0 || giveTotal <= 0) {
                continue;
            }
            // The cut never exceeds give, because this branch has available >= sumMin. Sizes 100
            // and 50 with minimums 40 and 30 in 120 have a deficit of 30: the first gives 60 * 30
            // / 80 = 22, the second the remaining 8, leaving 78 + 42 = 120.
            const long long cut = giveTotal == give ? deficit : give * deficit / giveTotal;
            p.size = static_cast<int>(std::max<long long>(p.min, p.size - cut));
            deficit -= cut;
            giveTotal -= give;
        }
    }

    growIntoExtra_(available, sumStretch);

    const int crossExtent = horizontal ? content.height : content.width;
    const int crossAvailable = std::max(0, crossExtent);
    long long pos = horizontal ? content.x : content.y;
    // Both bounds: a widget's resize handling may add entries to this layout mid-pass.
    for (std::size_t k = 0; k < entries_.size() && k < pass_.size(); ++k) {
        // A copy, not a reference: the setGeometry call below can lead to a nested pass that
        // resizes pass_, and p.size is still needed afterwards to advance pos.
        const PassEntry p = pass_[k];
        const int crossMin = std::max(0, crossOf(p.minimum, horizontal));
        const int crossWant = std::max(crossMin, std::max(0, crossOf(p.hint, horizontal)));
        // A growing or ignoring policy fills the cross extent; other items stop at their hint. The
        // minimum is applied last, so an item may stick out of content that is too small.
        int cross = (p.crossPolicy & kGrowOrIgnore) != 0 ? crossAvailable : std::min(crossAvailable, crossWant);
        cross = std::max(cross, crossMin);
        // Centres the item: 20 in an extent of 40 starts at 10. An item larger than the extent
        // starts at the content edge instead of before it.
        const int offset = std::max((crossExtent - cross) / 2, 0);
        const int at = clampToInt_(pos);
        if (horizontal) {
            entries_[k].item->setGeometry({at, clampToInt_(static_cast<long long>(content.y) + offset), p.size, cross});
        } else {
            entries_[k].item->setGeometry({clampToInt_(static_cast<long long>(content.x) + offset), at, cross, p.size});
        }
        pos += static_cast<long long>(p.size) + spacing();
    }
}

} // namespace jx
