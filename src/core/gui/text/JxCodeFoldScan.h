// JxCodeFoldScan.h: the code editor's brace scan, resumable at a line start, with the
// scan state kept every so many lines, so that a refresh after an edit rescans only from
// the state before the edit until the state is again what it was there before.
//   detail::CodeFoldScan scan;
//   auto regions = scan.scanAll(readLines, lineCount);   // and the kept states
//   scan.noteEdit(firstLine, lastLine, lineCount);       // for each edit since
//   regions = scan.rescan(readLines, lineCount, regions); // what scanAll would give
// readLines(first, count) gives the text of lines [first, first + count), each with its
// line feed but the text's last. GUI thread only. Private to the text library.
#pragma once
#include "core/gui/text/JxCodeFoldMap.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace jx::detail {

// Where the brace lexer is: in code, a comment, a string or a character literal, and on
// which line.
struct BraceLexState {
    enum Lex : std::uint8_t { kNormal, kLineComment, kBlockComment, kString, kChar };
    std::uint8_t lex = kNormal;
    bool escape = false;
    int line = 0;
    friend bool operator==(const BraceLexState&, const BraceLexState&) = default;
};

// The lexical rules braces are found by: comments, strings and character literals hide
// them. onOpen(position, line) and onClose(position, line) see the others. A text fed in
// pieces gives what it gives whole when each piece but the last ends with a line feed.
template <class Open, class Close>
void scanBraces(const char* data, std::size_t size, BraceLexState& st, Open&& onOpen, Close&& onClose)
{
    using S = BraceLexState;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n')
            ++st.line;
        switch (st.lex) {
        case S::kNormal:
            if (c == '"') {
                st.lex = S::kString, st.escape = false;
            } else if (c == '\'') {
                st.lex = S::kChar, st.escape = false;
            } else if (c == '/' && i + 1 < size && (data[i + 1] == '/' || data[i + 1] == '*')) {
                st.lex = data[i + 1] == '/' ? S::kLineComment : S::kBlockComment;
                ++i;
            } else if (c == '{') {
                onOpen(i, st.line);
            } else if (c == '}') {
                onClose(i, st.line);
            }
            break;
        case S::kLineComment:
            if (c == '\n')
                st.lex = S::kNormal;
            break;
        case S::kBlockComment:
            if (c == '*' && i + 1 < size && data[i + 1] == '/') {
                st.lex = S::kNormal;
                ++i;
            }
            break;
        case S::kString:
        case S::kChar:
            if (st.escape)
                st.escape = false;
            else if (c == '\\')
                st.escape = true;
            else if (c == (st.lex == S::kString ? '"' : '\''))
                st.lex = S::kNormal;
            break;
        }
    }
}

class CodeFoldScan {
public:
    using ReadLines = std::function<JxString(int first, int count)>;

    // Lines between kept states; a refresh rescans at most about two of these stretches
    // for an edit that does not change what follows it.
    static constexpr int kStateLines = 1024;
    // A state whose open-brace stack is deeper is not kept: a text of unmatched braces
    // would hold a stack per state.
    static constexpr std::size_t kMaxKeptDepth = 256;

    // The regions of one text, sorted by start line, the outer of a shared start first.
    static std::vector<JxCodeFoldRegion> scanText(std::string_view text);

    [[nodiscard]] std::vector<JxCodeFoldRegion> scanAll(const ReadLines& read, int lineCount);
    // Lines [first, last] of the text as it is now changed by an edit that left the text
    // before first and after last as it was; the text now has lineCount lines.
    void noteEdit(int first, int last, int lineCount) noexcept;
    // Whether edits were noted since the last scan.
    bool dirty() const noexcept { return dirtyFirst_ != kClean; }
    // The regions after the noted edits, given those of the last scan (their folded flags
    // aside), scanning from the kept state before the first edit until the scan is back
    // in a state it had before them. The caller keeps the regions, the scan only states.
    [[nodiscard]] std::vector<JxCodeFoldRegion> rescan(const ReadLines& read, int lineCount,
                                                       const std::vector<JxCodeFoldRegion>& old);
    void clear() noexcept;

    // Lines read by the last scanAll or rescan: a count for tests that bound the work.
    long long linesScanned() const noexcept { return linesScanned_; }

private:
    static constexpr int kClean = -1;

    // Where the lexer is at a line start: in a comment, string or character literal, and
    // the lines of the braces still open.
    // From a kept state to the next, the scan pops only its top entries down to
    // minDepth, and underflow says a closing brace found the stack empty. A later scan in
    // the same lexer state whose stack has those top entries, and as many below them (or
    // exactly these when one underflowed), finds the same regions from there on.
    struct State {
        BraceLexState lex;
        std::vector<int> stack;
        std::size_t minDepth = 0;
        bool underflow = false;
    };
    // Feeds text to the lexer of state, adding the regions it closes to out and noting
    // the depth and underflow in stretch.
    static void feed_(State& state, State& stretch, std::string_view text, std::vector<JxCodeFoldRegion>& out);
    static void sortRegions_(std::vector<JxCodeFoldRegion>& regions);
    // Keeps state (when not too deep) as the next kept one, closing the stretch of the
    // last kept one.
    static void keep_(std::vector<State>& states, const State& state);

    std::vector<State> states_; // by line, the first at line 0
    int lineCount_ = 0;
    int dirtyFirst_ = kClean;
    int dirtyTail_ = 0; // lines at the end no edit touched
    long long linesScanned_ = 0;
};

} // namespace jx::detail
