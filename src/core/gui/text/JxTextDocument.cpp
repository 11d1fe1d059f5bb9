#include "core/gui/text/JxTextDocument.h"

#include <algorithm>
#include <climits>
#include <cstdint>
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
    blocks_.back().setBlockNumber(0);
}

JxTextDocument::~JxTextDocument() = default;

int JxTextDocument::blockCount() const noexcept
{
    return static_cast<int>(std::min<std::size_t>(blocks_.size(), INT_MAX));
}

int JxTextDocument::characterCount() const
{
    if (blocks_.empty())
        return 0;
    std::int64_t sum = static_cast<std::int64_t>(blocks_.size()) - 1;
    for (const JxTextBlock& b : blocks_)
        sum += b.length();
    return cappedInt(sum);
}

JxTextBlockPosition JxTextDocument::findBlock(int position) const
{
    std::int64_t s = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        const int length = blocks_[i].length();
        if (position <= s + length)
            return {static_cast<int>(i), cappedInt(position - s)};
        s += length + 1;
    }
    if (blocks_.empty())
        return {};
    return {blockCount() - 1, blocks_.back().length()};
}

int JxTextDocument::positionOf(int blockIndex, int offset) const
{
    if (blockIndex <= 0)
        return offset;
    const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(blockIndex), blocks_.size());
    std::int64_t sum = offset;
    for (std::size_t i = 0; i < end; ++i)
        sum += blocks_[i].length() + 1;
    return cappedInt(sum);
}

JxString JxTextDocument::toPlainText() const
{
    JxString out;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += blocks_[i].text();
    }
    return out;
}

void JxTextDocument::setPlainText(const JxString& text)
{
    const int charsBefore = characterCount();
    const int blocksBefore = blockCount();
    blocks_.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find('\n', from);
        const std::size_t stop = end == JxString::npos ? text.size() : end;
        JxTextBlock& b = blocks_.emplace_back();
        b.setBlockNumber(static_cast<int>(std::min<std::size_t>(blocks_.size() - 1, INT_MAX)));
        if (stop > from)
            b.insertText(0, JxString(text.data() + from, static_cast<int>(stop - from)), JxTextCharFormat());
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
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  blocks_.begin() + static_cast<std::ptrdiff_t>(next));
    renumberBlocks_(0);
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
    JxTextBlock tail;
    tail.setFormat(blockFormat);
    blocks_[static_cast<std::size_t>(blockIndex)].splitInto(offset, tail);
    blocks_.insert(blocks_.begin() + blockIndex + 1, std::move(tail));
    modified_ = true;
    ++revision_;
    const int p = positionOf(blockIndex, offset);
    if (inEditBlock_) {
        recordChange_(p, 0, 1, blockIndex);
        return;
    }
    renumberBlocks_(blockIndex + 1);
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
    renumberBlocks_(0);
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
    blocks_.erase(blocks_.begin() + index);
}

void JxTextDocument::renumberBlocks_(int from)
{
    for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < blocks_.size(); ++i)
        blocks_[i].setBlockNumber(static_cast<int>(std::min<std::size_t>(i, INT_MAX)));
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
