// JxSyntaxHighlighter.h: the base of syntax highlighters. It follows one document's
// change signals and re-highlights the blocks a change touched, calling highlightBlock
// per block and storing the ranges it set as the block's format ranges.
//   class Keywords : public JxSyntaxHighlighter {
//       void highlightBlock(const JxString& text) override { setFormat(0, 3, keyword_); }
//   };
//   auto* h = new Keywords;  h->setDocument(doc);   // now doc's child; one full pass
// GUI thread only. A change made from inside highlightBlock is not highlighted (busy
// guard); highlightBlock gets a line of 64 KB or more in place, so it must not change
// the document while it reads one.
#pragma once
#include "core/gui/text/JxTextFormat.h"
#include "core/gui/text/JxTextFormatRanges.h"
#include "core/object/JxObject.h"

#include <vector>

namespace jx {

class JxTextBlockUserData;
class JxTextDocument;

class JxSyntaxHighlighter : public JxObject {
    JX_OBJECT(JxSyntaxHighlighter, JxObject)

public:
    explicit JxSyntaxHighlighter(JxObject* parent = nullptr);
    ~JxSyntaxHighlighter() override;

    // Called once per block being highlighted, with its plain text.
    virtual void highlightBlock(const JxString& text) = 0;

    // Attaches (null detaches; the old document's formats stay). A highlighter without a
    // parent becomes the document's child. Attaching highlights every block once.
    void setDocument(JxTextDocument* document);
    JxTextDocument* document() const noexcept { return document_; }

    void rehighlight();
    // From block to the end, stopping once block states settle.
    void rehighlightFrom(int block);
    // A clamped range, then "formattingChanged"; an empty range emits nothing. The early
    // stop comes after a block past the first that was highlighted before with its
    // present text and ends in the state it had: what follows it would not change.
    void rehighlightBlocks(int first, int last, bool stopWhenStateUnchanged);
    // First steps back over at most lookBack blocks not highlighted since they changed.
    void rehighlightRange(int first, int last, int lookBack);
    // Up to maxBlocks of the queued work; true while work remains.
    bool highlightNextBatch(int maxBlocks);
    // Deferred: changes only queue work for highlightNextBatch.
    void setDeferred(bool on) noexcept { deferred_ = on; }
    bool isDeferred() const noexcept { return deferred_; }
    bool hasBatchPending() const noexcept { return batchPending_; }

    void formattingChanged();

protected:
    // During highlightBlock: adds {start, count, format}; ignored for start < 0 or
    // count <= 0.
    void setFormat(int start, int count, const JxTextCharFormat& format);
    // The block being highlighted, -1 between blocks.
    int currentBlock() const noexcept { return currentBlock_; }
    // -1 when there is no previous block.
    int previousBlockState() const;
    int currentBlockState() const noexcept { return currentBlockState_; }
    void setCurrentBlockState(int state) noexcept;
    // The block takes ownership when its highlighting ends.
    void setCurrentBlockUserData(JxTextBlockUserData* data) noexcept;
    JxTextBlockUserData* currentBlockUserData() const;

private:
    void onContentsChange_(int position);
    void onContentsChanged_();
    void highlightOne_(int block);
    int blockCount_() const noexcept;
    void resetPending_() noexcept;
    void resetPendingBlock_() noexcept;

    JxTextDocument* document_ = nullptr;
    int currentBlock_ = -1;
    JxTextFormatRangeList currentFormats_;
    JxString currentText_;
    int currentBlockState_ = -1;
    JxTextBlockUserData* currentBlockUserData_ = nullptr;
    bool currentBlockStateSet_ = false;
    bool currentBlockUserDataSet_ = false;
    bool busy_ = false;
    int pendingBlock_ = 0;
    bool hasPendingBlock_ = false;
    bool deferred_ = false;
    int batchNext_ = 0;
    bool batchPending_ = false;
};

} // namespace jx
