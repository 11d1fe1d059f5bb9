// JxJsonDocument.h: a JSON root value with the strict parser, the writer and path lookup.
//   JxString error;
//   JxJsonDocument doc = JxJsonDocument::fromJson(text, error); // error empty on success
//   JxString compact = doc.toJson(JxJsonDocument::Compact);
// A document belongs to one thread at a time; any number of threads may parse at once.
// Parsing is bounded in depth (maxDepth) so that it runs safely on small fiber stacks.
// The parser takes RFC 8259 JSON, and beyond it exactly this (kept for the files and
// peers that rely on it):
// - a comma before the closing ']' or '}' ([1,2,] and {"a":1,});
// - vertical tab (0x0B) and form feed (0x0C) as white space, besides blank, tab, CR, LF;
// - a UTF-8 byte-order mark (EF BB BF) at the very start;
// - string bytes from 0x80 up as they are, without a UTF-8 check.
// A repeated member name keeps the last value. Numbers: an integer within 64 bits is an
// integer; beyond them, or with a fraction or exponent, the nearest double; one below a
// double's range is 0 with its sign, one above it is refused. It refuses what RFC 8259
// lets an implementation refuse: a lone surrogate escape, nesting beyond maxDepth.
// A thread keeps the parser's two scratch stacks (up to 4 MiB each) from one parse to the
// next, and the writer's text (up to 4 MiB) from one toJson into a text to the next, so
// that parsing or writing a large document again touches no fresh pages.
// The containers of a parsed document share one arena (JxJsonArena.h), freed when the
// last of them goes: a value moved out of the document, or a shared handle, keeps it
// alive and valid; a copy owns its own memory.
#pragma once
#include "core/types/JxJsonObject.h"

#include <string_view>

namespace jx {

class JxByteArray;

class JxJsonDocument {
public:
    enum JsonFormat { Compact = 0, Indented = 1 };
    // Deepest nesting of objects and arrays that the parser accepts.
    static constexpr int maxDepth = 128;

    JxJsonDocument() = default;
    explicit JxJsonDocument(const JxJsonObject& object) : root_(object) {}
    explicit JxJsonDocument(const JxJsonArray& array) : root_(array) {}
    explicit JxJsonDocument(JxJsonValue root) noexcept : root_(std::move(root)) {}

    bool isObject() const noexcept { return root_.isObject(); }
    void setObject(const JxJsonObject& object);
    // A copy of the root object; logs "Root is not a JSON object." for another kind.
    JxJsonObject object() const;
    const JxJsonValue& root() const noexcept { return root_; }
    JxJsonValue& root() noexcept { return root_; }

    // The value at a slash path ('\' counts as '/'); an empty path is the root. A missing
    // step is logged and gives a shared null value that must only be read.
    const JxJsonValue& find(const JxString& path) const;
    // The same, creating missing objects on the way (a created leaf is an empty object)
    // and turning non-objects on the way into objects.
    JxJsonValue& findOrCreate(const JxString& path);

    // Parses text into this document. False with the message in error on failure: a
    // parse error leaves the root null; trailing characters ("Unexpected characters at
    // the end of JSON.") leave the parsed value in place. A non-empty key expects the
    // scalars encrypted as toJson writes them with that key.
    [[nodiscard]] bool loadFromJson(const JxString& text, JxString& error, const JxString& key = JxString());
    // The same for bytes held elsewhere (no key), read where they are: a large request
    // body is parsed without a copy.
    [[nodiscard]] bool loadFromJsonView(std::string_view text, JxString& error);
    // The same for bytes it takes over: a long text of the value (64 KiB and a quarter of
    // the bytes or more) stays in them, unescaped in place, instead of being copied; the
    // bytes go with the last such text, or when the parse ends if it keeps none.
    [[nodiscard]] bool loadFromJsonBytes(JxByteArray bytes, JxString& error);
    // A new document; the error text is dropped.
    static JxJsonDocument fromJson(const JxString& text);
    static JxJsonDocument fromJsonWithKey(const JxString& text, const JxString& key);
    // A new document; error receives the parser's message (empty on success).
    static JxJsonDocument fromJson(const JxString& text, JxString& error);

    // Compact (any format but Indented) or indented by two blanks per level; no final
    // line break. A non-empty key encrypts every bool, number and string.
    JxString toJson(int format = Compact, const JxString& key = JxString()) const;
    // Appends the text of one value to out.
    static void toJson(const JxJsonValue& value, JxString& out, int format = Compact,
                       const JxString& key = JxString());
    // The same into bytes, for a body that goes out as it is written: no text between.
    static void toJson(const JxJsonValue& value, JxByteArray& out, int format = Compact,
                       const JxString& key = JxString());

    bool operator==(const JxJsonDocument& other) const { return root_ == other.root_; }

private:
    class Parser; // builds values in place (JxJsonParser.cpp)
    bool load_(std::string_view text, const JxString& key, JxString& error, detail::JsonBytes* bytes = nullptr,
               char* writable = nullptr);
    JxJsonValue root_;
};

} // namespace jx
