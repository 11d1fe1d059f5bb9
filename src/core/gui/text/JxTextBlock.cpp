/*
 * Edits one paragraph held as a vector of formatted fragments. Inserting, removing and splitting
 * walk the fragments, summing byte lengths in 64 bits until the offset falls inside one, and
 * change the text there. insertText and removeText then normalise, so that neighbours differ in
 * format; removeFragment, appendFragments and splitInto leave the fragments as they fall. An edit
 * marks the joined text stale and drops the highlighted mark, and text() joins again only when
 * asked.
 */
#include "core/gui/text/JxTextBlock.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace jx {

namespace {

// The callers check before their first write, so a throw leaves the block as it was.
void requireOffset(int offset)
{
    if (offset < 0)
        throw std::out_of_range("Index out of range");
}

} // namespace

JxTextBlockUserData::~JxTextBlockUserData() = default;

int JxTextBlock::length() const noexcept
{
    // Summed in 64 bits, since two fragments of 1.5 GB would overflow an int before the cap is
    // applied.
    std::int64_t sum = 0;
    for (const JxTextFragment& f : fragments_)
        sum += static_cast<std::int64_t>(f.text.size());
    return static_cast<int>(std::min<std::int64_t>(sum, INT_MAX));
}

const JxString& JxTextBlock::text() const
{
    // One fragment is the text already: a long line is not held twice.
    if (fragments_.size() == 1) {
        if (text_.capacity() > 0) {
            JxString().swap(text_);
            // The emptied cache must not pass for a finished join once there are several fragments
            // again.
            textDirty_ = true;
        }
        return fragments_.front().text;
    }
    if (textDirty_) {
        text_.clear();
        for (const JxTextFragment& f : fragments_)
            text_ += f.text;
        textDirty_ = false;
    }
    return text_;
}

void JxTextBlock::setUserData(JxTextBlockUserData* data)
{
    // If the shared_ptr cannot allocate its control block, the unique_ptr still owns the object
    // and deletes it, and userData_ keeps the previous data.
    std::unique_ptr<JxTextBlockUserData> owned(data);
    userData_ = std::shared_ptr<JxTextBlockUserData>(std::move(owned));
}

void JxTextBlock::insertText(int offset, const JxString& text, const JxTextCharFormat& format)
{
    requireOffset(offset);
    textChanged_();
    if (fragments_.empty()) {
        fragments_.push_back({text, format});
        return;
    }
    std::int64_t s = 0;
    for (std::size_t i = 0; i < fragments_.size(); ++i) {
        const std::int64_t len = static_cast<std::int64_t>(fragments_[i].text.size());
        // An offset on a boundary stops at the fragment to its left: with "abc" and "def", offset
        // 3 gives inside 3 in "abc", so typed text continues the format before it.
        if (s + len < offset) {
            s += len;
            continue;
        }
        const auto at = fragments_.begin() + static_cast<std::ptrdiff_t>(i);
        const std::size_t inside = static_cast<std::size_t>(offset - s);
        if (fragments_[i].format == format) {
            fragments_[i].text.insert(inside, text);
        } else if (offset == s) {
            // Only offset 0 gets here, because at a later boundary the loop has already stopped at
            // the fragment before it.
            fragments_.insert(at, {text, format});
        } else if (static_cast<std::int64_t>(inside) < len) {
            // The tail is copied out before the resize cuts it off; the new text then goes between
            // the two halves.
            JxTextFragment tail{fragments_[i].text.substr(inside), fragments_[i].format};
            fragments_[i].text.resize(inside);
            fragments_.insert(at + 1, {{text, format}, std::move(tail)});
        } else {
            fragments_.insert(at + 1, {text, format});
        }
        normalizeFragments_();
        return;
    }
    // The offset lies past the end: the text is appended without padding.
    if (fragments_.back().format == format)
        fragments_.back().text += text;
    else
        fragments_.push_back({text, format});
    normalizeFragments_();
}

void JxTextBlock::removeText(int offset, int count)
{
    if (count <= 0)
        return;
    requireOffset(offset);
    textChanged_();
    std::int64_t remaining = count;
    std::int64_t s = 0;
    std::size_t i = 0;
    while (remaining > 0 && i < fragments_.size()) {
        JxString& t = fragments_[i].text;
        const std::int64_t len = static_cast<std::int64_t>(t.size());
        // Unlike in insertText, a boundary belongs to the fragment on its right, which holds the
        // first byte to remove.
        if (offset >= s + len) {
            s += len;
            ++i;
            continue;
        }
        const std::int64_t n = std::min(s + len - offset, remaining);
        t.erase(static_cast<std::size_t>(offset - s), static_cast<std::size_t>(n));
        remaining -= n;
        // An emptied fragment goes and the next one slides to index i, starting at the same s; so
        // neither advances.
        if (t.empty()) {
            fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            // s counts the shortened text. Removing 4 bytes at 2 from "abcd" and "efgh" leaves
            // "ab", s becomes 2, and "ef" goes from the start of the next fragment.
            s += static_cast<std::int64_t>(t.size());
            ++i;
        }
    }
    normalizeFragments_();
}

void JxTextBlock::removeFragment(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= fragments_.size())
        throw std::out_of_range("Index out of range");
    fragments_.erase(fragments_.begin() + index);
    textChanged_();
}

void JxTextBlock::appendFragments(const JxTextBlock& other)
{
    if (other.fragments_.empty())
        return;
    fragments_.insert(fragments_.end(), other.fragments_.begin(), other.fragments_.end());
    textChanged_();
}

void JxTextBlock::splitInto(int offset, JxTextBlock& tail)
{
    requireOffset(offset);
    std::int64_t s = 0;
    // The tail is copied out in full before this block is cut, and goes after whatever fragments
    // tail already holds.
    for (const JxTextFragment& f : fragments_) {
        const std::int64_t len = static_cast<std::int64_t>(f.text.size());
        if (s >= offset)
            tail.fragments_.push_back(f);
        else if (offset < s + len)
            tail.fragments_.push_back({f.text.substr(static_cast<std::size_t>(offset - s)), f.format});
        s += len;
    }
    tail.textChanged_();
    std::size_t keep = 0;
    s = 0;
    // keep counts the fragments that start before offset. A split at or past the end cuts nothing,
    // so this block keeps its highlighted mark.
    for (; keep < fragments_.size() && s < offset; ++keep) {
        JxString& t = fragments_[keep].text;
        const std::int64_t len = static_cast<std::int64_t>(t.size());
        if (offset < s + len) {
            t.resize(static_cast<std::size_t>(offset - s));
            textChanged_();
        }
        s += len;
    }
    if (keep < fragments_.size()) {
        fragments_.resize(keep);
        textChanged_();
    }
}

void JxTextBlock::resetKeepingBuffers_() noexcept
{
    // A long line's buffers go: a reused block is most often a log line.
    constexpr std::size_t kKeptTextBytes = 1024;
    constexpr std::size_t kKeptItems = 64;
    // clear() would keep the capacity, so an oversized buffer is swapped away instead.
    if (fragments_.capacity() > kKeptItems)
        std::vector<JxTextFragment>().swap(fragments_);
    fragments_.clear();
    format_ = JxTextBlockFormat();
    number_ = -1;
    state_ = -1;
    userData_.reset();
    formatRanges_.clear(kKeptItems);
    if (text_.capacity() > kKeptTextBytes)
        JxString().swap(text_);
    text_.clear();
    textDirty_ = true;
    highlighted_ = false;
}

void JxTextBlock::normalizeFragments_()
{
    // Empty fragments go first, so that equal formats on both sides of one become neighbours for
    // the join below. Going backwards keeps the indices still to be visited valid.
    for (std::size_t i = fragments_.size(); i-- > 0;)
        if (fragments_[i].text.empty())
            fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(i));
    // Joining from the end gathers a run into its first fragment: "a", "b", "c" become "a", "bc"
    // and then "abc".
    for (std::size_t k = fragments_.size(); k-- > 1;) {
        if (fragments_[k - 1].format == fragments_[k].format) {
            fragments_[k - 1].text += fragments_[k].text;
            fragments_.erase(fragments_.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
}

} // namespace jx
