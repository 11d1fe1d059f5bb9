// textdoc_dump FILE: loads the file into a JxTextDocument, colours it with a small
// keyword highlighter and prints each block with the ranges it was given.
#include "core/gui/text/JxSyntaxHighlighter.h"
#include "core/gui/text/JxTextDocument.h"
#include "core/runtime/JxCoreApplication.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

namespace {

using namespace jx;

// Prints a text file's blocks with the highlighting each one received. main reads the whole file,
// hands the text to the document, attaches the highlighter and then walks the blocks.
// highlightBlock sees one line at a time, so the block state is what links the lines: each call
// stores 0 or 1, and the call for the next block reads it to know whether it starts inside a
// comment.
bool isWordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whole-word C++ keywords; a line holding "/*" without "*/" after it opens a comment
// that later blocks continue (block state 1).
class KeywordHighlighter : public JxSyntaxHighlighter {
public:
    KeywordHighlighter()
    {
        // Only this format gets a font weight. main tells keyword ranges from comment ranges by
        // it, so a weight on comment_ would make comments print as keywords.
        keyword_.setFontWeight(700);
        keyword_.setForeground({0, 0, 192});
        comment_.setForeground({0, 128, 0});
    }

    void highlightBlock(const JxString& text) override
    {
        static constexpr std::string_view kKeywords[] = {"int", "return", "if", "else", "for", "while",
                                                         "const", "auto", "class", "struct", "void"};
        const std::string_view line(text);
        for (std::string_view word : kKeywords) {
            // In "print int" the first hit at 2 fails because 'r' precedes it; the search resumes
            // at 5 and finds 6, which passes since the match ends the line.
            for (std::size_t at = line.find(word); at != line.npos; at = line.find(word, at + word.size())) {
                const std::size_t end = at + word.size();
                if ((at == 0 || !isWordByte(line[at - 1])) && (end == line.size() || !isWordByte(line[end])))
                    setFormat(static_cast<int>(at), static_cast<int>(word.size()), keyword_);
            }
        }
        std::size_t from = 0;
        bool inComment = previousBlockState() == 1;
        // An empty line still gets one pass, so inside a comment it finds no close and keeps state
        // 1.
        while (from <= line.size()) {
            if (inComment) {
                const std::size_t close = line.find("*/", from);
                const std::size_t end = close == line.npos ? line.size() : close + 2;
                setFormat(static_cast<int>(from), static_cast<int>(end - from), comment_);
                if (close == line.npos)
                    break;
                inComment = false;
                from = end;
            } else {
                const std::size_t open = line.find("/*", from);
                if (open == line.npos)
                    break;
                inComment = true;
                from = open;
            }
        }
        setCurrentBlockState(inComment ? 1 : 0);
    }

private:
    JxTextCharFormat keyword_;
    JxTextCharFormat comment_;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: textdoc_dump FILE\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "textdoc_dump: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();

    JxCoreApplication app;
    JxTextDocument document;
    document.setPlainText(bytes.str());
    auto* highlighter = new KeywordHighlighter; // the document's child from here on
    highlighter->setDocument(&document);

    std::cout << document.blockCount() << " blocks, " << document.characterCount() << " characters\n";
    for (int i = 0; i < document.blockCount(); ++i) {
        const JxTextBlock& block = document.block(i);
        std::cout << block.blockNumber() << " state " << block.userState() << ": " << block.text() << "\n";
        // The second number printed is a length, not an end: the keyword in "a int" shows as [2,
        // 3).
        for (const JxTextFormatRange& r : block.formatRanges())
            std::cout << "    [" << r.start << ", " << r.length << ") "
                      << (r.format.hasFontWeight() ? "keyword" : "comment") << " \""
                      << block.text().substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length))
                      << "\"\n";
    }
    return 0;
}
