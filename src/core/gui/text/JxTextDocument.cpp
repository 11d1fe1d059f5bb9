#include "core/gui/text/JxTextDocument.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace jx {

namespace {

void requirePosition(int position)
{
    if (position < 0)
        throw std::out_of_range("Index out of range");
}

int cappedInt(std::int64_t value) noexcept
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

} // namespace

JxTextDocument::JxTextDocument(JxObject* parent) : JxObject(parent)
{
    blocks_.emplace_back();
}

JxTextDocument::~JxTextDocument() = default;

int JxTextDocument::blockCount() const noexcept
{
    return static_cast<int>(std::min<std::size_t>(blocks_.size(), INT_MAX));
}

std::int64_t JxTextDocument::blockStart_(std::size_t block) const
{
    if (starts_.size() <= block)
        starts_.resize(std::max(block + 1, blocks_.size() + 1));
    if (knownStarts_ == 0) {
        starts_[0] = 0;
        knownStarts_ = 1;
    }
    if (knownStarts_ <= block) {
        // Walked with an iterator: indexing a deque costs a division per step.
        auto b = blocks_.begin() + static_cast<std::ptrdiff_t>(knownStarts_ - 1);
        for (std::size_t i = knownStarts_; i <= block; ++i, ++b)
            starts_[i] = starts_[i - 1] + b->length() + 1;
        knownStarts_ = block + 1;
    }
    return starts_[block];
}

int JxTextDocument::characterCount() const
{
    if (blocks_.empty())
        return 0;
    return cappedInt(blockStart_(blocks_.size()) - 1);
}

JxTextBlockPosition JxTextDocument::findBlock(int position) const
{
    if (blocks_.empty())
        return {};
    // Block i holds the positions below the start of block i + 1.
    const std::size_t n = blocks_.size();
    blockStart_(n);
    const auto first = starts_.begin() + 1;
    const auto next = std::upper_bound(first, first + static_cast<std::ptrdiff_t>(n), static_cast<std::int64_t>(position));
    if (next == first + static_cast<std::ptrdiff_t>(n))
        return {blockCount() - 1, blocks_.back().length()};
    const std::size_t i = static_cast<std::size_t>(next - first);
    return {static_cast<int>(i), cappedInt(position - starts_[i])};
}

int JxTextDocument::positionOf(int blockIndex, int offset) const
{
    if (blockIndex <= 0)
        return offset;
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(blockIndex), blocks_.size());
    return cappedInt(blockStart_(end) + offset);
}

JxString JxTextDocument::toPlainText() const
{
    JxString out;
    for (const JxTextBlock& b : blocks_) {
        if (&b != &blocks_.front())
            out += '\n';
        out += b.text();
    }
    return out;
}

void JxTextDocument::setPlainText(const JxString& text)
{
    const int charsBefore = characterCount();
    const int blocksBefore = blockCount();
    blocks_.clear();
    knownStarts_ = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        const std::size_t stop = end == JxString::npos ? text.size() : end;
        JxTextBlock& b = blocks_.emplace_back();
        if (stop > from) {
            // Straight into the block's one fragment: a long line is not copied twice, and
            // it gets room for the typing that follows before its first move.
            const std::size_t n = stop - from;
            JxString line;
            if (n >= kRoomyLineBytes)
                line.reserve(n + kLineRoom);
            line.append(text.data() + from, n);
            b.fragments_.push_back({std::move(line), JxTextCharFormat()});
            b.textChanged_();
        }
        if (end == JxString::npos)
            break;
        from = end + 1;
    }
    ++revision_;
    // Every block is new: a hint left by an earlier edit must not point the highlighter
    // past block 0.
    firstChangedBlock_ = 0;
    if (blockCount() != blocksBefore)
        blockCountChanged();
    contentsChange(0, charsBefore, characterCount());
    contentsChanged();
}

void JxTextDocument::removeText(int position, int count)
{
    if (count <= 0)
        return;
    requirePosition(position);
    const int blocksBefore = blockCount();
    const JxTextBlockPosition at = findBlock(position);
    const std::size_t i = static_cast<std::size_t>(at.block);
    // Text before the position never changes, so it stays at (i, offset); merged blocks
    // are erased together at the end.
    std::size_t next = i + 1;
    int remaining = count;
    int removed = 0;
    while (remaining > 0) {
        JxTextBlock& b = blocks_[i];
        const int rest = b.length() - at.offset;
        if (rest <= 0) {
            if (next >= blocks_.size())
                break;
            // A block that goes whole with the boundary before it is dropped unread
            // rather than merged and then removed again: the same text, and a log that
            // cuts its oldest lines copies none of them.
            const int nextLength = blocks_[next].length();
            if (remaining - 1 >= nextLength) {
                ++next;
                remaining -= nextLength + 1;
                removed += nextLength + 1;
                // As the merge's removal would have left it.
                b.normalizeFragments_();
                continue;
            }
            b.appendFragments(blocks_[next]);
            ++next;
            --remaining;
            ++removed;
            continue;
        }
        const int n = std::min(rest, remaining);
        b.removeText(at.offset, n);
        remaining -= n;
        removed += n;
    }
    const std::size_t erased = next - i - 1;
    keepSpareBlocks_(i + 1, next);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  blocks_.begin() + static_cast<std::ptrdiff_t>(next));
    // The starts after the position move back by what went, so the known ones are kept.
    if (knownStarts_ > next) {
        starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                      starts_.begin() + static_cast<std::ptrdiff_t>(next));
        knownStarts_ -= erased;
        for (std::size_t j = i + 1; j < knownStarts_; ++j)
            starts_[j] -= removed;
    } else {
        invalidateStartsFrom_(i);
    }
    modified_ = true;
    ++revision_;
    if (inEditBlock_) {
        recordChange_(position, removed, 0, at.block);
        return;
    }
    // The hint must name this edit's block: a stale one from an earlier edit would send
    // the highlighter to the wrong block.
    firstChangedBlock_ = at.block;
    notify_(blocksBefore, position, removed, 0);
}

void JxTextDocument::insertTextInBlock(int blockIndex, int offset, const JxString& text,
                                       const JxTextCharFormat& format)
{
    if (text.empty() || blockIndex < 0 || blockIndex >= blockCount())
        return;
    requirePosition(offset);
    invalidateStartsFrom_(static_cast<std::size_t>(blockIndex));
    blocks_[static_cast<std::size_t>(blockIndex)].insertText(offset, text, format);
    ++revision_;
    modified_ = true;
    const int p = positionOf(blockIndex, offset);
    const int added = cappedInt(static_cast<std::int64_t>(text.size()));
    if (inEditBlock_) {
        recordChange_(p, 0, added, blockIndex);
        return;
    }
    firstChangedBlock_ = blockIndex;
    notify_(blockCount(), p, 0, added);
}

void JxTextDocument::removeTextInBlock(int blockIndex, int offset, int count)
{
    if (count <= 0 || blockIndex < 0 || blockIndex >= blockCount())
        return;
    requirePosition(offset);
    invalidateStartsFrom_(static_cast<std::size_t>(blockIndex));
    blocks_[static_cast<std::size_t>(blockIndex)].removeText(offset, count);
    ++revision_;
    modified_ = true;
    const int p = positionOf(blockIndex, offset);
    if (inEditBlock_) {
        recordChange_(p, count, 0, blockIndex);
        return;
    }
    firstChangedBlock_ = blockIndex;
    notify_(blockCount(), p, count, 0);
}

void JxTextDocument::splitBlock(int blockIndex, int offset, const JxTextBlockFormat& blockFormat)
{
    if (blockIndex < 0 || blockIndex >= blockCount())
        return;
    requirePosition(offset);
    const int blocksBefore = blockCount();
    JxTextBlock tail = takeSpareBlock_();
    tail.setFormat(blockFormat);
    invalidateStartsFrom_(static_cast<std::size_t>(blockIndex));
    blocks_[static_cast<std::size_t>(blockIndex)].splitInto(offset, tail);
    blocks_.insert(blocks_.begin() + blockIndex + 1, std::move(tail));
    modified_ = true;
    ++revision_;
    const int p = positionOf(blockIndex, offset);
    if (inEditBlock_) {
        recordChange_(p, 0, 1, blockIndex);
        return;
    }
    firstChangedBlock_ = blockIndex;
    notify_(blocksBefore, p, 0, 1);
}

void JxTextDocument::beginEditBlock()
{
    inEditBlock_ = true;
    firstChangedBlock_ = -1;
    blockCountAtEditStart_ = blockCount();
    pendingPosition_ = pendingRemoved_ = pendingAdded_ = 0;
    hasPendingChange_ = false;
}

void JxTextDocument::endEditBlock()
{
    if (!inEditBlock_)
        return;
    inEditBlock_ = false;
    if (blockCount() != blockCountAtEditStart_)
        blockCountChanged();
    if (hasPendingChange_) {
        contentsChange(pendingPosition_, pendingRemoved_, pendingAdded_);
        contentsChanged();
    }
}

void JxTextDocument::removeBlock_(int index)
{
    if (index < 0 || index >= blockCount())
        throw std::out_of_range("Index out of range");
    invalidateStartsFrom_(static_cast<std::size_t>(index));
    blocks_.erase(blocks_.begin() + index);
}

void JxTextDocument::keepSpareBlocks_(std::size_t from, std::size_t to) noexcept
{
    if (from >= to || spareBlocks_.size() >= kSpareBlocks)
        return;
    const std::size_t wanted = std::min(kSpareBlocks, spareBlocks_.size() + (to - from));
    if (spareBlocks_.capacity() < wanted) {
        try {
            spareBlocks_.reserve(wanted);
        } catch (const std::bad_alloc&) {
            // Spares only save work; the blocks are freed as without them.
        }
    }
    const std::size_t room = std::min(spareBlocks_.capacity(), kSpareBlocks) - spareBlocks_.size();
    const auto first = blocks_.begin() + static_cast<std::ptrdiff_t>(from);
    const auto last = first + static_cast<std::ptrdiff_t>(std::min(to - from, room));
    for (auto b = first; b != last; ++b) {
        b->resetKeepingBuffers_();
        spareBlocks_.push_back(std::move(*b));
    }
}

JxTextBlock JxTextDocument::takeSpareBlock_() noexcept
{
    if (spareBlocks_.empty())
        return JxTextBlock();
    JxTextBlock b = std::move(spareBlocks_.back());
    spareBlocks_.pop_back();
    return b;
}

void JxTextDocument::recordChange_(int position, int removed, int added, int block)
{
    pendingPosition_ = hasPendingChange_ ? std::min(pendingPosition_, position) : position;
    pendingRemoved_ = cappedInt(static_cast<std::int64_t>(pendingRemoved_) + removed);
    pendingAdded_ = cappedInt(static_cast<std::int64_t>(pendingAdded_) + added);
    hasPendingChange_ = true;
    if (block >= 0 && (firstChangedBlock_ == -1 || block < firstChangedBlock_))
        firstChangedBlock_ = block;
}

void JxTextDocument::notify_(int blockCountBefore, int position, int removed, int added)
{
    if (blockCount() != blockCountBefore)
        blockCountChanged();
    contentsChange(position, removed, added);
    contentsChanged();
}

void JxTextDocument::contentsChange(int position, int charsRemoved, int charsAdded)
{
    emitSignal_("contentsChange", &JxTextDocument::contentsChange, position, charsRemoved, charsAdded);
}

void JxTextDocument::contentsChanged() { emitSignal_("contentsChanged", &JxTextDocument::contentsChanged); }

void JxTextDocument::blockCountChanged() { emitSignal_("blockCountChanged", &JxTextDocument::blockCountChanged); }

} // namespace jx
