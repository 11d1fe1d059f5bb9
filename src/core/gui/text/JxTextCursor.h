// JxTextCursor.h: a position and an anchor over a JxTextDocument; the selection lies
// between them.
//   JxTextCursor cursor(doc);
//   cursor.movePosition(JxTextCursor::End);
//   cursor.movePosition(JxTextCursor::WordLeft, JxTextCursor::KeepAnchor);
//   cursor.removeSelectedText();
// A value; it does not own its document. GUI thread only.
#pragma once
#include "core/gui/text/JxTextFormat.h"

namespace jx {

class JxTextDocument;

class JxTextCursor {
public:
    enum MoveOperation {
        NoMove = 0, Start, End, Left, Right, Up, Down, StartOfLine, EndOfLine, StartOfBlock,
        EndOfBlock, NextBlock, PreviousBlock, WordLeft, WordRight
    };
    // Any mode other than MoveAnchor keeps the anchor.
    enum MoveMode { MoveAnchor = 0, KeepAnchor = 1 };

    JxTextCursor() = default;
    explicit JxTextCursor(JxTextDocument* document) : document_(document) {}

    JxTextDocument* document() const noexcept { return document_; }
    int position() const noexcept { return position_; }
    int anchor() const noexcept { return anchor_; }
    int selectionStart() const noexcept { return position_ < anchor_ ? position_ : anchor_; }
    int selectionEnd() const noexcept { return position_ < anchor_ ? anchor_ : position_; }
    bool hasSelection() const noexcept { return position_ != anchor_; }
    // Clamped to [0, characterCount] (0 without a document).
    void setPosition(int position, int mode = MoveAnchor);

    // False without a document. White space is the C locale's, byte by byte; lines are
    // blocks; a move to a block that does not exist leaves the position.
    bool movePosition(int operation, int mode = MoveAnchor, int count = 1);
    // Removes the selection from the document (its change signals follow) and collapses
    // both ends at its start.
    void removeSelectedText();

    const JxTextCharFormat& charFormat() const noexcept { return charFormat_; }
    void setCharFormat(const JxTextCharFormat& format) { charFormat_ = format; }
    const JxTextBlockFormat& blockFormat() const noexcept { return blockFormat_; }
    void setBlockFormat(const JxTextBlockFormat& format) { blockFormat_ = format; }

private:
    int clamp_(int position) const;

    JxTextDocument* document_ = nullptr;
    int position_ = 0;
    int anchor_ = 0;
    JxTextCharFormat charFormat_;
    JxTextBlockFormat blockFormat_;
};

} // namespace jx
