#include "core/gui/text/JxSyntaxHighlighter.h"

#include "core/gui/text/JxTextDocument.h"

#include <algorithm>
#include <utility>

namespace jx {
namespace {

// What the per-block buffers keep between blocks.
constexpr std::size_t kKeptHighlightRanges = 4096;
constexpr std::size_t kKeptHighlightTextBytes = 64 * 1024;

} // namespace

JxSyntaxHighlighter::JxSyntaxHighlighter(JxObject* parent) : JxObject(parent) {}

JxSyntaxHighlighter::~JxSyntaxHighlighter() = default;

int JxSyntaxHighlighter::blockCount_() const noexcept { return document_ ? document_->blockCount() : 0; }

void JxSyntaxHighlighter::resetPendingBlock_() noexcept
{
    hasPendingBlock_ = false;
    pendingBlock_ = 0;
}

void JxSyntaxHighlighter::resetPending_() noexcept
{
    resetPendingBlock_();
    batchPending_ = false;
    batchNext_ = 0;
}

void JxSyntaxHighlighter::setDocument(JxTextDocument* document)
{
    if (document == document_)
        return;
    if (document_)
        JxObject::disconnect(document_, this);
    document_ = document;
    resetPending_();
    if (document) {
        if (!parent())
            setParent(document);
        JxObject::connect(document, &JxTextDocument::contentsChange, this,
                          [this](int position, int, int) { onContentsChange_(position); });
        JxObject::connect(document, &JxTextDocument::contentsChanged, this, [this] { onContentsChanged_(); });
    }
    if (document_ && !busy_) {
        resetPending_();
        rehighlightBlocks(0, blockCount_() - 1, false);
    }
}

void JxSyntaxHighlighter::rehighlight()
{
    if (!document_ || busy_)
        return;
    resetPending_();
    rehighlightBlocks(0, blockCount_() - 1, false);
}

void JxSyntaxHighlighter::rehighlightFrom(int block)
{
    if (!document_ || busy_)
        return;
    resetPending_();
    rehighlightBlocks(block, blockCount_() - 1, true);
}

void JxSyntaxHighlighter::onContentsChange_(int position)
{
    if (busy_ || !document_)
        return;
    int n = 0;
    if (document_->firstChangedBlock() >= 0) {
        n = document_->firstChangedBlock();
        document_->setFirstChangedBlock(-1);
    } else {
        const int count = blockCount_();
        n = std::max(count - 1, 0);
        long long sum = 0;
        for (int i = 0; i < count; ++i) {
            sum += document_->blockLength(i) + 1;
            if (position < sum) {
                n = i;
                break;
            }
        }
    }
    pendingBlock_ = hasPendingBlock_ ? std::min(pendingBlock_, n) : n;
    hasPendingBlock_ = true;
}

void JxSyntaxHighlighter::onContentsChanged_()
{
    if (busy_)
        return;
    const int start = hasPendingBlock_ ? pendingBlock_ : 0;
    resetPendingBlock_();
    if (!deferred_) {
        if (document_ && !busy_) {
            resetPending_();
            rehighlightBlocks(start, blockCount_() - 1, true);
        }
        return;
    }
    const int s = std::max(start, 0);
    batchNext_ = batchPending_ ? std::min(batchNext_, s) : s;
    batchPending_ = true;
}

void JxSyntaxHighlighter::rehighlightBlocks(int first, int last, bool stopWhenStateUnchanged)
{
    if (!document_ || busy_)
        return;
    const int count = blockCount_();
    if (count <= 0) {
        resetPendingBlock_();
        formattingChanged();
        return;
    }
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    if (first > last) {
        resetPendingBlock_();
        return;
    }
    {
        // A highlightBlock that throws must not leave the highlighter busy for good.
        struct Busy {
            bool& flag;
            ~Busy() { flag = false; }
        };
        busy_ = true;
        Busy guard{busy_};
        for (int j = first; j <= last; ++j) {
            const int old = document_->blockUserState(j);
            // A block highlighted before with its present text that ends in the state it
            // ended in then leaves the blocks after it as they are, also for a
            // highlighter that keeps no state. A block changed since is no such proof,
            // whatever state it still holds.
            const bool seen = document_->blockIsHighlighted(j);
            highlightOne_(j);
            if (stopWhenStateUnchanged && j > first && seen && document_->blockUserState(j) == old)
                break;
        }
    }
    resetPendingBlock_();
    formattingChanged();
}

void JxSyntaxHighlighter::highlightOne_(int i)
{
    if (!document_ || i < 0 || i >= blockCount_())
        return;
    currentBlock_ = i;
    // The block's own buffers take the new ranges: a long line's are not grown again
    // range by range for every change.
    currentFormats_.clear();
    document_->blockKeepingText(i).swapFormatRanges(currentFormats_);
    currentFormats_.clear();
    currentBlockState_ = std::as_const(*document_).block(i).userState();
    currentBlockUserData_ = nullptr;
    currentBlockStateSet_ = currentBlockUserDataSet_ = false;
    // A usual line goes into a buffer that keeps its capacity from block to block: no
    // allocation per block, and an edit made from highlightBlock cannot pull the text
    // from under it. A long one is read in place: a copy would cost a typed key more
    // than the highlighting, and hold the line twice while it runs.
    const JxString& text = std::as_const(*document_).block(i).text();
    if (text.size() >= kKeptHighlightTextBytes) {
        highlightBlock(text);
    } else {
        currentText_ = text;
        highlightBlock(currentText_);
    }
    JxTextBlock& block = document_->blockKeepingText(i);
    currentFormats_.shrinkToFitIfSparse();
    block.swapFormatRanges(currentFormats_);
    block.setHighlighted(true);
    // The buffers keep a usual line's capacity only: a huge line's would stay held beside
    // its block (its old ranges, a copy of its text) for as long as the highlighter lives.
    currentFormats_.clear(kKeptHighlightRanges);
    if (currentBlockStateSet_)
        block.setUserState(currentBlockState_);
    if (currentBlockUserDataSet_) {
        JxTextBlockUserData* data = currentBlockUserData_;
        currentBlockUserData_ = nullptr;
        block.setUserData(data);
    }
    currentBlock_ = -1;
}

void JxSyntaxHighlighter::rehighlightRange(int first, int last, int lookBack)
{
    if (!document_ || busy_)
        return;
    const int count = blockCount_();
    if (count <= 0)
        return;
    first = std::clamp(first, 0, count - 1);
    last = std::min(last, count - 1);
    if (last < first)
        last = first;
    for (int steps = 0; first > 0 && !document_->blockIsHighlighted(first - 1) &&
                        steps < std::max(lookBack, 0);
         ++steps)
        --first;
    rehighlightBlocks(first, last, false);
}

bool JxSyntaxHighlighter::highlightNextBatch(int maxBlocks)
{
    if (!document_ || !batchPending_ || maxBlocks <= 0)
        return false;
    const int count = blockCount_();
    if (count <= 0) {
        resetPending_();
        return false;
    }
    const int s = std::max(batchNext_, 0);
    const long long wanted = static_cast<long long>(s) + maxBlocks;
    const int end = wanted - 1 < count - 1 ? static_cast<int>(wanted) : count;
    rehighlightBlocks(s, end - 1, false);
    if (end - 1 < count - 1) {
        batchNext_ = end;
        return true;
    }
    resetPending_();
    return false;
}

void JxSyntaxHighlighter::setFormat(int start, int count, const JxTextCharFormat& format)
{
    if (start < 0 || count <= 0)
        return;
    currentFormats_.append(start, count, format);
}

int JxSyntaxHighlighter::previousBlockState() const
{
    if (!document_ || currentBlock_ <= 0 || currentBlock_ > blockCount_())
        return -1;
    return document_->blockUserState(currentBlock_ - 1);
}

void JxSyntaxHighlighter::setCurrentBlockState(int state) noexcept
{
    currentBlockState_ = state;
    currentBlockStateSet_ = true;
}

void JxSyntaxHighlighter::setCurrentBlockUserData(JxTextBlockUserData* data) noexcept
{
    // A second call in one block replaces the first object, which nobody owns yet.
    if (currentBlockUserDataSet_ && currentBlockUserData_ != data)
        delete currentBlockUserData_;
    currentBlockUserData_ = data;
    currentBlockUserDataSet_ = true;
}

JxTextBlockUserData* JxSyntaxHighlighter::currentBlockUserData() const
{
    if (currentBlockUserDataSet_)
        return currentBlockUserData_;
    if (document_ && currentBlock_ >= 0 && currentBlock_ < blockCount_())
        return std::as_const(*document_).block(currentBlock_).userData();
    return nullptr;
}

void JxSyntaxHighlighter::formattingChanged() { emitSignal_("formattingChanged", &JxSyntaxHighlighter::formattingChanged); }

} // namespace jx
