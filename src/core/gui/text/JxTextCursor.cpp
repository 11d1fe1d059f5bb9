/*
 * Moves a position and an anchor through a document, in byte positions where the boundary between
 * two blocks counts as one. Each step looks up the block at the position and asks the document
 * where the target lies; word moves scan a plain copy of the whole text instead. Nothing here
 * follows edits made elsewhere, so a stored position can lie past the end until the next move
 * clamps it.
 */
#include "core/gui/text/JxTextCursor.h"

#include "core/gui/text/JxTextDocument.h"

#include <algorithm>

namespace jx {

namespace {

// The C locale's white space, never the process locale's.
bool isSpace(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int JxTextCursor::clamp_(int position) const
{
    if (!document_)
        return 0;
    return std::clamp(position, 0, document_->characterCount());
}

void JxTextCursor::setPosition(int position, int mode)
{
    position_ = clamp_(position);
    if (mode == MoveAnchor)
        anchor_ = position_;
}

bool JxTextCursor::movePosition(int operation, int mode, int count)
{
    if (!document_)
        return false;
    const JxTextDocument& doc = *document_;
    int p = position_;
    const int length = doc.characterCount();
    // Repeating these stays at the same place, so one step is enough; a count of zero or less
    // still makes none.
    if (operation == StartOfLine || operation == EndOfLine)
        count = std::min(count, 1);
    JxString plain;
    // Copied once for all steps. Blocks are joined by line feeds, which are white space, so word
    // moves cross from block to block.
    if (operation == WordLeft || operation == WordRight)
        plain = doc.toPlainText();
    const int plainSize = static_cast<int>(std::min<std::size_t>(plain.size(), static_cast<std::size_t>(length)));
    for (int step = 0; step < count; ++step) {
        const JxTextBlockPosition at = doc.findBlock(p);
        const bool hasNext = at.block + 1 < doc.blockCount();
        switch (operation) {
        case Start: p = 0; break;
        case End: p = length; break;
        case Left: if (p > 0) --p; break;
        case Right: if (p < length) ++p; break;
        case Up:
            // The column is taken anew at each step: going from offset 10 through a 3-byte line
            // continues at offset 3.
            if (at.block > 0)
                p = doc.positionOf(at.block - 1, std::min(at.offset, doc.blockLength(at.block - 1)));
            break;
        case Down:
            if (hasNext)
                p = doc.positionOf(at.block + 1, std::min(at.offset, doc.blockLength(at.block + 1)));
            break;
        case StartOfLine:
        case StartOfBlock: p = doc.positionOf(at.block, 0); break;
        case EndOfLine:
        case EndOfBlock: p = doc.positionOf(at.block, doc.blockLength(at.block)); break;
        case NextBlock: if (hasNext) p = doc.positionOf(at.block + 1, 0); break;
        case PreviousBlock: if (at.block > 0) p = doc.positionOf(at.block - 1, 0); break;
        case WordLeft:
            // The text may have shrunk since the position was set, and the scan indexes the copy
            // directly.
            p = std::clamp(p, 0, plainSize);
            // White space first, then the word: from 9 in "foo bar  " this goes to 7 and then to
            // 4, the start of "bar".
            while (p > 0 && isSpace(plain[static_cast<std::size_t>(p - 1)]))
                --p;
            while (p > 0 && !isSpace(plain[static_cast<std::size_t>(p - 1)]))
                --p;
            break;
        case WordRight:
            p = std::clamp(p, 0, plainSize);
            // The word first, then the space after it: from 0 in "foo bar" this goes to 3 and then
            // to 4.
            while (p < plainSize && !isSpace(plain[static_cast<std::size_t>(p)]))
                ++p;
            while (p < plainSize && isSpace(plain[static_cast<std::size_t>(p)]))
                ++p;
            break;
        default: break;
        }
    }
    position_ = std::clamp(p, 0, length);
    if (mode == MoveAnchor)
        anchor_ = position_;
    return true;
}

void JxTextCursor::removeSelectedText()
{
    if (!document_ || position_ == anchor_)
        return;
    const int low = selectionStart();
    const int high = selectionEnd();
    document_->removeText(low, high - low);
    // The removal leaves the text before low alone, so low still names the same place.
    position_ = anchor_ = low;
}

} // namespace jx
