// JxCodeEditorTestAccess.h: the text library's inner geometry and line maps for its tests
// and benchmarks: the code editor's viewport, gutter and fold geometry, its line and row
// maps and measures, and the document's raw block removal.
//   const JxCodeEditor::Layout l = JxCodeEditorTestAccess::viewportLayout(editor);
// GUI thread only.
#pragma once
#include "core/gui/text/JxCodeEditor.h"
#include "core/gui/text/JxTextBlock.h"
#include "core/gui/text/JxTextDocument.h"

#include <cstdint>

namespace jx {

// Stateless forwarders: each hands its arguments unchanged to one member of the editor and returns
// what that gives, so tests check the editor's own calculations rather than a copy of them. A
// renamed member needs its change here, not in the tests that call through.
struct JxCodeEditorTestAccess {
    // The geometry calls and measures take a mutable editor, the line and row maps a const one.
    static JxCodeEditor::Layout viewportLayout(JxCodeEditor& e) { return e.viewportLayout_(); }
    static int foldColumnWidth(JxCodeEditor& e) { return e.foldColumnWidth_(); }
    static int gutterWidth(JxCodeEditor& e) { return e.gutterWidth_(); }
    static JxRect gutterRect(JxCodeEditor& e) { return e.gutterRect_(); }
    static JxRect gutterBackgroundRect(JxCodeEditor& e) { return e.gutterBackgroundRect_(); }
    static JxRect textAreaRect(JxCodeEditor& e) { return e.textAreaRect_(); }
    static JxRect foldMarkerRect(JxCodeEditor& e, int row) { return e.foldMarkerRect_(row); }
    static JxRect cursorRect(JxCodeEditor& e) { return e.cursorRect_(); }
    static int lineCount(const JxCodeEditor& e) { return e.lineCount_(); }
    // Starts and lengths are 64-bit while line numbers are int, so keep the wide type when adding
    // them up.
    static std::uint64_t lineStart(const JxCodeEditor& e, int line) { return e.lineStart_(line); }
    static std::uint64_t lineLength(const JxCodeEditor& e, int line) { return e.lineLength_(line); }
    static int visualLineCount(const JxCodeEditor& e) { return e.visualLineCount_(); }
    // Takes a row, where the maps below take a line; both are plain int, so the compiler won't
    // notice a swap.
    static int documentLineAt(const JxCodeEditor& e, int row) { return e.documentLineAt_(row); }
    static int mappedLine(const JxCodeEditor& e, int line) { return e.mappedLine_(line); }
    static int visualLineOf(const JxCodeEditor& e, int line) { return e.visualLineOf_(line); }
    static int visibleLineFor(const JxCodeEditor& e, int line) { return e.visibleLineFor_(line); }
    // Gives an int, not a bool, passed on as the editor returns it.
    static int hiddenByFold(const JxCodeEditor& e, int line) { return e.hiddenByFold_(line); }
    static int foldRegionAt(const JxCodeEditor& e, int line) { return e.foldRegionAt_(line); }
    static JxString foldToolTipAt(JxCodeEditor& e, int x, int y) { return e.foldToolTipAt_(x, y); }
    static int visibleRows(JxCodeEditor& e) { return e.visibleRows_(); }
    static int maxLineWidth(JxCodeEditor& e) { return e.maxLineWidth_(); }
    // Returns nothing: it is called for its effect on the editor, unlike the queries above.
    static void updateCharWidth(JxCodeEditor& e) { e.updateCharWidth_(); }
};

// Both calls work on the caller's own object through a mutable reference, and add no step before
// or after the member they call.
struct JxTextDocumentTestAccess {
    // The index is not checked here; it reaches the document as given.
    static void removeBlock(JxTextDocument& document, int index) { document.removeBlock_(index); }
    static void normalizeFragments(JxTextBlock& block) { block.normalizeFragments_(); }
};

} // namespace jx
