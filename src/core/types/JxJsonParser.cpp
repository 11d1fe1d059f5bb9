// The strict JSON parser: one pass, recursive descent, the first error wins.
#include "core/types/JxJsonDocument.h"

#include "core/types/JxJsonBytes.h"
#include "core/types/JxJsonNode.h"

#include "core/types/JxAscii.h"
#include "core/types/JxCrypto.h"
#include "core/types/JxUtf.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace jx {

namespace {

enum CharClass : unsigned char { Plain = 0, Space = 1, Digit = 2, Letter = 4, StringStop = 8, TokenEnd = 16 };

constexpr std::array<unsigned char, 256> charClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'})
        t[c] |= Space | TokenEnd;
    for (int c = '0'; c <= '9'; ++c)
        t[c] |= Digit;
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] |= Letter;
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] |= Letter;
    for (int c = 0; c < 0x20; ++c)
        t[c] |= StringStop;
    t['"'] |= StringStop;
    t['\\'] |= StringStop;
    for (int c : {',', ']', '}'})
        t[c] |= TokenEnd;
    return t;
}();

inline bool is(char c, CharClass k) noexcept
{
    return (charClass[static_cast<unsigned char>(c)] & k) != 0;
}

inline int hexValue(char c) noexcept
{
    return detail::asciiHexValue(c);
}

// True when one of the 8 bytes is '"', '\\' or below 0x20.
inline bool hasStringStop(std::uint64_t w) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t q = w ^ (ones * '"');
    const std::uint64_t b = w ^ (ones * '\\');
    const std::uint64_t zq = (q - ones) & ~q;
    const std::uint64_t zb = (b - ones) & ~b;
    const std::uint64_t lt = (w - ones * 0x20) & ~w;
    return ((zq | zb | lt) & highs) != 0;
}

// The first byte from p on that is '"', '\\' or below 0x20, looked for 16 or 8 bytes at
// a time; where fewer remain, the byte loop of the caller goes on from the result.
inline const char* skipPlainStringBytes(const char* p, const char* end) noexcept
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, backslash)),
                                           _mm_cmpeq_epi8(_mm_min_epu8(w, control), w)); // w <= 0x1F
        const int mask = _mm_movemask_epi8(stops);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (hasStringStop(w))
            break;
        p += 8;
    }
    return p;
}

// The excerpt of text[from, to) for an error text. Excerpts end up in logs and replies,
// so they stay valid UTF-8: the window never cuts a character (one cut at either edge is
// left out), control bytes are shown escaped and bytes that are not UTF-8 as \xNN.
void appendExcerpt(std::string& out, std::string_view text, size_t from, size_t to)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // A character that starts before the window and reaches into it is left out.
    for (size_t back = 1; back <= 3 && back <= from; ++back) {
        const size_t n = detail::utf8SequenceLength(text.substr(from - back));
        if (n > back) {
            from += n - back;
            break;
        }
    }
    const std::string_view window = text.substr(0, to);
    size_t i = from;
    while (i < to) {
        const auto c = static_cast<unsigned char>(window[i]);
        if (c >= 0x80) {
            const size_t n = detail::utf8SequenceLength(window.substr(i));
            if (n > 0) {
                out.append(window.data() + i, n);
                i += n;
                continue;
            }
            // Ill-formed, or a character that the window's end cuts: a whole character
            // cut at the end is left out, anything else is shown byte by byte.
            if (detail::utf8SequenceLength(text.substr(i)) > 0)
                break;
            const char seq[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
            out.append(seq, 4);
            ++i;
            continue;
        }
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                const char seq[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(seq, 6);
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
}

// The scratch stacks of a thread's parses, kept from one parse to the next: a parse of
// a large document then finds them grown already instead of touching fresh pages (in a
// fresh heap, those page faults were most of the time of a wide document). A stack
// above keptScratchBytes goes with its parse.
constexpr std::size_t keptScratchBytes = std::size_t(4) << 20;

// A parse of bytes it took over keeps a text this long, and at least a quarter of them,
// where it is instead of copying it: a large body then holds its text once. A shorter
// one is copied, so that a small text does not keep a large body alive.
constexpr std::size_t viewedTextBytes = std::size_t(64) << 10;

// Where a string's unescaped bytes go: the scratch text, nowhere (counted only), or back
// into the bytes being parsed, behind the parse (never longer than the escaped form).
struct TextSink {
    JxString& text;
    void put(char c) { text += c; }
    void append(const char* p, size_t n) { text.append(p, n); }
};
struct CountSink {
    size_t size;
    void put(char) { ++size; }
    void append(const char*, size_t n) { size += n; }
};
struct PlaceSink {
    char* at;
    void put(char c) { *at++ = c; }
    void append(const char* p, size_t n)
    {
        std::memmove(at, p, n);
        at += n;
    }
};

struct ParserScratch {
    std::vector<JxJsonObject::value_type> members;
    JxJsonArray::Base elements;
    ~ParserScratch();
};

// Trivially destructible, so still readable while the thread's other objects go: a parse
// from a late destructor then builds its stacks afresh.
thread_local bool scratchGone = false;
thread_local ParserScratch keptScratch;

ParserScratch::~ParserScratch()
{
    scratchGone = true;
}

template <class Stack>
bool keepable(const Stack& stack) noexcept
{
    return stack.capacity() * sizeof(typename Stack::value_type) <= keptScratchBytes;
}

} // namespace

class JxJsonDocument::Parser {
public:
    // With bytes (their writable start is text's), long texts stay in them as views.
    Parser(std::string_view text, const JxString& key, JxString& error, detail::JsonBytes* bytes = nullptr,
           char* writable = nullptr)
        : begin_(text.data()), end_(text.data() + text.size()), p_(begin_), key_(key), error_(error),
          bytes_(writable != nullptr ? bytes : nullptr), writable_(writable),
          viewedBytes_(bytes_ != nullptr ? std::max(viewedTextBytes, text.size() / 4) : SIZE_MAX),
          arena_(JxJsonArena::create(text.size()))
    {
        if (!scratchGone) {
            // Taken, not shared: a parse nested in this one starts empty.
            members_.swap(keptScratch.members);
            elements_.swap(keptScratch.elements);
        }
    }
    // The document's containers stay where they are; growing one later uses the heap.
    ~Parser()
    {
        arena_.arena()->seal();
        if (scratchGone)
            return;
        members_.clear();
        elements_.clear();
        if (keepable(members_) && members_.capacity() > keptScratch.members.capacity())
            members_.swap(keptScratch.members);
        if (keepable(elements_) && elements_.capacity() > keptScratch.elements.capacity())
            elements_.swap(keptScratch.elements);
    }

    // The parsed tree is complete: it can go with its arena in one step, unless a piece
    // of it lives on the heap.
    void adoptRoot(const JxJsonValue& root) noexcept
    {
        if (heapPieces_)
            arena_.arena()->touch();
        else if (root.holdsContainer_())
            arena_.arena()->adoptRoot(root.node_);
    }

    bool failed() const noexcept { return failed_; }
    const char*& position() noexcept { return p_; }

    void skipWhitespace_() noexcept
    {
        while (p_ != end_ && is(*p_, Space))
            ++p_;
    }

    bool atEnd() const noexcept { return p_ == end_; }

    // One value with everything nested in it. Open containers are kept on a heap stack,
    // not the call stack: nesting costs no stack however deep the input, and maxDepth
    // bounds the model that later recursive walks see. The members and elements of open
    // containers wait on two scratch stacks and move into their container, sized once,
    // when it closes; an object is sorted then.
    JxJsonValue parseValue_()
    {
        std::vector<Frame> stack;
        stack.reserve(32); // real documents rarely nest deeper
        // Sized for a typical small document, so that it does not grow step by step,
        // and below glibc's large requests (1 KiB), which merge its free lists first.
        members_.reserve(12);
        JxJsonValue root;
        for (;;) {
            // A value starts here.
            skipWhitespace_();
            if (p_ == end_)
                return fail_("Unexpected end of JSON input", p_);
            const char c = *p_;
            if (c == '{' || c == '[') {
                if (stack.size() >= static_cast<size_t>(JxJsonDocument::maxDepth))
                    return fail_("Maximum JSON nesting depth exceeded", p_);
                ++p_;
                stack.push_back(Frame{c == '{', c == '{' ? members_.size() : elements_.size()});
            } else {
                if (!parseScalar_(c, slot_(stack, root)))
                    return JxJsonValue();
                if (!afterValue_(stack, root))
                    return failed_ ? JxJsonValue() : std::move(root);
            }
            // After an opening bracket or a comma: a member, an element or the close.
            for (;;) {
                const Frame& frame = stack.back();
                skipWhitespace_();
                if (p_ == end_)
                    return fail_(frame.object ? "Unterminated JSON object" : "Unterminated JSON array", p_);
                if (*p_ != (frame.object ? '}' : ']'))
                    break;
                ++p_; // an empty container, or a comma before the close
                close_(stack, root);
                if (!afterValue_(stack, root))
                    return failed_ ? JxJsonValue() : std::move(root);
            }
            if (stack.back().object) {
                if (*p_ != '"')
                    return fail_("Expected string key in object", p_);
                std::string_view key;
                if (!parseString_(key))
                    return JxJsonValue();
                members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
                heapPieces_ |= key.size() > JxJsonKey::inlineCapacity;
                skipWhitespace_();
                if (p_ == end_ || *p_ != ':')
                    return fail_("Expected ':' after object key", p_);
                ++p_;
            }
        }
    }

private:
    JxJsonValue fail_(const char* message, const char* at)
    {
        if (!failed_) {
            failed_ = true;
            errorText_(message, static_cast<size_t>(at - begin_));
        }
        return JxJsonValue();
    }

    bool refuse_(const char* message, const char* at)
    {
        (void)fail_(message, at);
        return false;
    }

    void errorText_(const char* message, size_t n)
    {
        if (!error_.empty())
            return;
        const size_t size = static_cast<size_t>(end_ - begin_);
        const size_t from = n > 20 ? n - 20 : 0;
        const size_t to = n + 20 < size ? n + 20 : size;
        error_ = message;
        error_ += " (index ";
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, n);
        error_.append(digits, r.ptr);
        error_ += ") near \"";
        appendExcerpt(error_, std::string_view(begin_, size), from, to);
        error_ += '"';
    }

    struct Frame {
        bool object;
        size_t start; // its first pending member or element on the scratch stack
    };

    // Where the next value of the innermost open container goes.
    JxJsonValue& slot_(const std::vector<Frame>& stack, JxJsonValue& root)
    {
        if (stack.empty())
            return root;
        if (stack.back().object)
            return members_.back().second; // its key is pending already
        if (elements_.capacity() == 0)
            elements_.reserve(16);
        return elements_.emplace_back();
    }

    // The innermost container is complete: build it from its pending members or
    // elements and put it in its place in the parent.
    void close_(std::vector<Frame>& stack, JxJsonValue& root)
    {
        const Frame frame = stack.back();
        stack.pop_back();
        if (frame.object) {
            detail::JsonNode* node = detail::newObjectNode(arena_);
            JxJsonObjectBuilder::adopt(detail::objectOf(node), members_.data() + frame.start,
                                       members_.data() + members_.size());
            members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(frame.start), members_.end());
            // Straight into its slot, a null value without payload.
            slot_(stack, root).setNode_(JxJsonValue::Object, node);
        } else {
            const size_t count = elements_.size() - frame.start;
            detail::JsonNode* node = detail::newArrayNode(arena_);
            JxJsonArray& array = detail::arrayOf(node);
            if (frame.start == 0 && !keepable(elements_)) {
                // A large outermost array takes the scratch stack itself, with its heap
                // memory: no second buffer and no copy (the slack of its growth is at
                // most the size). A smaller one is copied, and the stack kept.
                static_cast<JxJsonArray::Base&>(array) = std::move(elements_);
                elements_ = JxJsonArray::Base();
                heapPieces_ = true;
            } else {
                // Values move by their bytes: one copy of the block.
                array.reserve(count);
                for (size_t i = frame.start; i < elements_.size(); ++i)
                    array.push_back(std::move(elements_[i]));
                elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(frame.start), elements_.end());
            }
            slot_(stack, root).setNode_(JxJsonValue::Array, node);
        }
    }

    // After a value: a comma continues the innermost container, its bracket closes it
    // (and maybe its parents). False when parsing stops: at the top level (root is the
    // result) or on an error.
    bool afterValue_(std::vector<Frame>& stack, JxJsonValue& root)
    {
        for (;;) {
            if (stack.empty())
                return false;
            const bool object = stack.back().object;
            skipWhitespace_();
            if (p_ == end_) {
                fail_(object ? "Unterminated JSON object" : "Unterminated JSON array", p_);
                return false;
            }
            if (*p_ == ',') {
                ++p_;
                return true;
            }
            if (*p_ != (object ? '}' : ']')) {
                fail_(object ? "Expected ',' or '}' in object" : "Expected ',' or ']' in array", p_);
                return false;
            }
            ++p_;
            close_(stack, root);
        }
    }

    // A string, literal or number at c into value; false on an error.
    bool parseScalar_(char c, JxJsonValue& value)
    {
        if (c == '"') {
            // A quoted string is a string: its content is never retyped.
            std::string_view text;
            if (!parseString_(text))
                return false;
            if (!key_.empty())
                value.setString_(detail::decryptAESText(JxString(text), key_));
            else if (text.size() >= viewedBytes_ && text.data() >= begin_ && text.data() < end_)
                value.setTextView_(bytes_, text);
            else
                value.setString_(text);
            heapPieces_ |= !value.isShortString_();
            return true;
        }
        if (!key_.empty() && decryptBareToken_(value))
            return true;
        if (c == 't' || c == 'f') {
            const std::string_view word = readLiteral_();
            if (word == "true" || word == "false") {
                value.type_ = JxJsonValue::Bool;
                value.integer_ = word == "true" ? 1 : 0;
                return true;
            }
            fail_("Invalid boolean literal", p_);
            return false;
        }
        if (c == 'n') {
            const std::string_view word = readLiteral_();
            if (word == "null")
                return true; // the value is null already
            fail_("Invalid literal, expected 'null'", p_);
            return false;
        }
        if (c == '-' || is(c, Digit) || !key_.empty())
            return parseNumber_(value);
        fail_("Invalid JSON token", p_);
        return false;
    }

    // From the opening quote: the unescaped text, a view of the input where it holds no
    // escape, else of the scratch text (valid until the next string). False on an error.
    bool parseString_(std::string_view& out)
    {
        ++p_;
        const char* run = p_;
        // Fast path: find the first quote, backslash or control byte, 16 bytes at a time.
        p_ = skipPlainStringBytes(p_, end_);
        while (p_ != end_ && !is(*p_, StringStop))
            ++p_;
        if (p_ != end_ && *p_ == '"') {
            out = std::string_view(run, static_cast<size_t>(p_ - run));
            ++p_;
            return true;
        }
        const char* const stop = p_;
        const size_t plain = static_cast<size_t>(stop - run);
        if (bytes_ != nullptr && mayBeViewed_(stop, plain)) {
            // Measured first, so that an error still shows the bytes as they came. A
            // text to be viewed is unescaped where it is: the parse never reads it again.
            CountSink count{plain};
            if (!unescapeRest_(count))
                return false;
            p_ = stop;
            if (count.size >= viewedBytes_) {
                PlaceSink place{writable_ + (stop - begin_)};
                (void)unescapeRest_(place); // valid: measured
                out = std::string_view(run, static_cast<size_t>(place.at - (writable_ + (run - begin_))));
                return true;
            }
        }
        scratch_.assign(run, plain);
        TextSink text{scratch_};
        if (!unescapeRest_(text))
            return false;
        out = scratch_;
        return true;
    }

    // Whether a string with escapes, whose first `plain` bytes end at from, is long enough
    // in its escaped form to be viewed once unescaped; a short one is not measured twice.
    bool mayBeViewed_(const char* from, size_t plain) const noexcept
    {
        if (plain >= viewedBytes_)
            return true;
        const size_t rest = viewedBytes_ - plain;
        const char* q = from;
        while (q < end_ && static_cast<size_t>(q - from) < rest) {
            if (*q == '"')
                return false;
            q += *q == '\\' ? 2 : 1;
        }
        return q < end_;
    }

    // From the first escape or stop byte of a string to past its closing quote.
    template <class Sink>
    bool unescapeRest_(Sink& out)
    {
        for (;;) {
            if (p_ == end_) {
                fail_("Unterminated string literal", p_);
                return false;
            }
            const char c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!parseEscape_(out))
                    return false;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                fail_("Unescaped control character in string", p_);
                return false;
            }
            const char* const run = p_;
            p_ = skipPlainStringBytes(p_, end_);
            while (p_ != end_ && !is(*p_, StringStop))
                ++p_;
            out.append(run, static_cast<size_t>(p_ - run));
        }
    }

    // At the backslash; puts the escaped byte(s).
    template <class Sink>
    bool parseEscape_(Sink& text)
    {
        ++p_;
        if (p_ == end_) {
            fail_("Invalid escape sequence in string", p_);
            return false;
        }
        const char c = *p_;
        switch (c) {
        case '"': text.put('"'); break;
        case '/': text.put('/'); break;
        case '\\': text.put('\\'); break;
        case 'b': text.put('\b'); break;
        case 'f': text.put('\f'); break;
        case 'n': text.put('\n'); break;
        case 'r': text.put('\r'); break;
        case 't': text.put('\t'); break;
        case 'u': {
            ++p_;
            const char* const first = p_;
            int unit = 0;
            if (!parseUnicodeEscape_(unit))
                return false;
            std::uint32_t codePoint = static_cast<std::uint32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                    fail_("Missing low surrogate after high surrogate", p_);
                    return false;
                }
                p_ += 2;
                const char* const second = p_;
                int low = 0;
                if (!parseUnicodeEscape_(low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF) {
                    fail_("Invalid low surrogate in Unicode escape", second);
                    return false;
                }
                codePoint = (static_cast<std::uint32_t>(unit) - 0xD800) * 0x400 + (static_cast<std::uint32_t>(low) - 0xDC00) + 0x10000;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                fail_("Unexpected low surrogate without leading high surrogate", first);
                return false;
            }
            return appendUtf8_(text, codePoint, first);
        }
        default:
            fail_("Invalid escape character in string", p_);
            return false;
        }
        ++p_;
        return true;
    }

    // The four hex digits at the position.
    bool parseUnicodeEscape_(int& unit)
    {
        if (end_ - p_ < 4) {
            fail_("Incomplete Unicode escape sequence", p_);
            return false;
        }
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int v = hexValue(*p_);
            if (v < 0) {
                fail_("Invalid hex digit in Unicode escape", p_);
                return false;
            }
            unit = unit * 16 + v;
            ++p_;
        }
        return true;
    }

    template <class Sink>
    bool appendUtf8_(Sink& text, std::uint32_t cp, const char* at)
    {
        char buffer[4];
        size_t n = 0;
        if (cp < 0x80) {
            buffer[n++] = static_cast<char>(cp);
        } else if (cp < 0x800) {
            buffer[n++] = static_cast<char>(0xC0 | (cp >> 6));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buffer[n++] = static_cast<char>(0xE0 | (cp >> 12));
            buffer[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x110000) {
            buffer[n++] = static_cast<char>(0xF0 | (cp >> 18));
            buffer[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            fail_("Unicode code point out of range", at);
            return false;
        }
        text.append(buffer, n);
        return true;
    }

    // A number into value (a null one); false on an error.
    bool parseNumber_(JxJsonValue& out)
    {
        const char* const start = p_;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_ || !is(*p_, Digit))
            return refuse_("Expected digit in number literal", p_);
        if (*p_ == '0' && p_ + 1 != end_ && is(p_[1], Digit))
            return refuse_("Leading zeros are not allowed in JSON numbers", p_ + 1);
        const char* const digits = p_;
        while (p_ != end_ && is(*p_, Digit))
            ++p_;
        const size_t intDigits = static_cast<size_t>(p_ - digits);
        bool floating = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is(*p_, Digit))
                return refuse_("Expected digit after decimal point", p_);
            while (p_ != end_ && is(*p_, Digit))
                ++p_;
            floating = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || !is(*p_, Digit))
                return refuse_("Expected digit in exponent", p_);
            while (p_ != end_ && is(*p_, Digit))
                ++p_;
            floating = true;
        }
        if (floating) {
            double value = 0;
            if (exactDouble_(start, p_, value)) {
                out.type_ = JxJsonValue::Double;
                out.double_ = value;
                return true;
            }
            if (!toDouble_(start, p_, value))
                return refuse_("Invalid floating-point number", start);
            out.type_ = JxJsonValue::Double;
            out.double_ = value;
            return true;
        }
        if (intDigits <= 18) {
            // Cannot overflow: at most 18 digits.
            long long value = 0;
            for (const char* d = digits; d != p_; ++d)
                value = value * 10 + (*d - '0');
            out.type_ = JxJsonValue::Integer;
            out.integer_ = *start == '-' ? -value : value;
            return true;
        }
        long long value = 0;
        auto r = std::from_chars(start, p_, value);
        if (r.ec == std::errc::result_out_of_range && r.ptr == p_) {
            // Beyond 64 bits: the nearest double, as other readers take it, rather than
            // a document refused whole for one number.
            double wide = 0;
            if (!toDouble_(start, p_, wide))
                return refuse_("Invalid integer number", start);
            out.type_ = JxJsonValue::Double;
            out.double_ = wide;
            return true;
        }
        if (r.ec != std::errc() || r.ptr != p_)
            return refuse_("Invalid integer number", start);
        out.type_ = JxJsonValue::Integer;
        out.integer_ = value;
        return true;
    }

    // The correctly rounded double of a valid number text. A value too small for a double
    // is 0 (or the nearest subnormal), keeping its sign; false for one too large (there is
    // no JSON text for an infinity).
    static bool toDouble_(const char* begin, const char* end, double& value)
    {
        auto r = std::from_chars(begin, end, value);
        if (r.ec == std::errc() && r.ptr == end)
            return true;
        if (r.ec != std::errc::result_out_of_range || r.ptr != end)
            return false;
        // Out of range either way: strtod tells which, giving 0 below and infinity above.
        const std::string text(begin, end);
        const double near = std::strtod(text.c_str(), nullptr);
        if (std::isinf(near))
            return false;
        value = near;
        return true;
    }

    // The common short forms ("0.1234", "2.5e3") without the full conversion: at most 15
    // significant digits and a power of ten up to 22 are exact doubles, so one division
    // or multiplication gives the correctly rounded value, the one from_chars gives.
    // False for anything else. The text is a valid JSON number.
    static bool exactDouble_(const char* p, const char* end, double& value) noexcept
    {
        static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const bool negative = *p == '-';
        if (negative)
            ++p;
        std::uint64_t significand = 0;
        int digits = 0;
        int scale = 0;
        bool fraction = false;
        for (; p != end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                fraction = true;
                continue;
            }
            if (significand == 0 && *p == '0') {
                scale -= fraction ? 1 : 0; // leading zeros carry no digit
                continue;
            }
            if (++digits > 15)
                return false;
            significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
            scale -= fraction ? 1 : 0;
        }
        if (p != end) {
            ++p;
            const bool down = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            int exponent = 0;
            for (; p != end; ++p) {
                exponent = exponent * 10 + (*p - '0');
                if (exponent > 400)
                    return false;
            }
            scale += down ? -exponent : exponent;
        }
        if (significand == 0)
            value = 0.0;
        else if (scale < -22 || scale > 22)
            return false;
        else
            value = scale < 0 ? static_cast<double>(significand) / powers[-scale]
                              : static_cast<double>(significand) * powers[scale];
        if (negative)
            value = -value;
        return true;
    }

    std::string_view readLiteral_() noexcept
    {
        const char* const start = p_;
        while (p_ != end_ && is(*p_, Letter))
            ++p_;
        return std::string_view(start, static_cast<size_t>(p_ - start));
    }

    // Keyed mode: an unquoted encrypted token up to ',', ']', '}' or whitespace.
    bool decryptBareToken_(JxJsonValue& value)
    {
        const char* q = p_;
        while (q != end_ && !is(*q, TokenEnd))
            ++q;
        if (q == p_)
            return false;
        // The writer leaves null in clear, and no ciphertext reads "null": keep it null.
        if (std::string_view(p_, static_cast<size_t>(q - p_)) == "null") {
            value = JxJsonValue();
            p_ = q;
            return true;
        }
        const JxString plain = detail::decryptAESText(JxString(std::string_view(p_, static_cast<size_t>(q - p_))), key_);
        value = scalarFromText_(plain);
        heapPieces_ |= value.isString() && !value.isShortString_();
        p_ = q;
        return true;
    }

    static JxJsonValue scalarFromText_(const JxString& text)
    {
        if (text == "true")
            return JxJsonValue(true);
        if (text == "false")
            return JxJsonValue(false);
        if (text == "null")
            return JxJsonValue();
        const char* const b = text.data();
        const char* const e = b + text.size();
        if (!text.empty()) {
            if (text.find_first_of(".eE") == JxString::npos) {
                long long v = 0;
                auto r = std::from_chars(b, e, v);
                if (r.ec == std::errc() && r.ptr == e)
                    return JxJsonValue(v);
            } else {
                double v = 0;
                auto r = std::from_chars(b, e, v);
                if (r.ec == std::errc() && r.ptr == e)
                    return JxJsonValue(v);
            }
        }
        return JxJsonValue(text);
    }

    const char* const begin_;
    const char* const end_;
    const char* p_;
    const JxString& key_;
    JxString& error_;
    detail::JsonBytes* const bytes_; // held by the caller for the parse
    char* const writable_;           // the start of the bytes, which the parse may rewrite behind it
    const size_t viewedBytes_;       // a text at least this long is a view into the bytes
    bool failed_ = false;
    bool heapPieces_ = false; // a text or buffer of the tree lives on the heap
    // The containers of the document are built in its arena.
    JxJsonAllocator<char> arena_;
    JxString scratch_; // the unescaped text of a string with escapes
    std::vector<JxJsonObject::value_type> members_; // of the open objects, in text order
    JxJsonArray::Base elements_;                    // of the open arrays (heap)
};

bool JxJsonDocument::loadFromJson(const JxString& text, JxString& error, const JxString& key)
{
    return load_(text, key, error);
}

bool JxJsonDocument::loadFromJsonView(std::string_view text, JxString& error)
{
    return load_(text, JxString(), error);
}

bool JxJsonDocument::loadFromJsonBytes(JxByteArray bytes, JxString& error)
{
    detail::JsonBytes* held = detail::newJsonBytes(std::move(bytes));
    JxByteArray& data = held->bytes;
    char* const writable = data.isEmpty() ? nullptr : data.data();
    const bool loaded =
        load_(std::string_view(writable != nullptr ? writable : "", data.size()), JxString(), error, held, writable);
    // The texts viewed keep the bytes; without any they go now.
    detail::releaseJsonBytes(held);
    return loaded;
}

bool JxJsonDocument::load_(std::string_view text, const JxString& key, JxString& error, detail::JsonBytes* bytes,
                           char* writable)
{
    error.clear();
    Parser parser(text, key, error, bytes, writable);
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB
        && static_cast<unsigned char>(text[2]) == 0xBF)
        parser.position() += 3;
    root_ = parser.parseValue_();
    if (parser.failed()) {
        root_ = JxJsonValue();
        return false;
    }
    parser.adoptRoot(root_);
    parser.skipWhitespace_();
    if (!parser.atEnd()) {
        error = "Unexpected characters at the end of JSON.";
        return false;
    }
    return true;
}

JxJsonDocument JxJsonDocument::fromJson(const JxString& text)
{
    JxJsonDocument document;
    JxString error;
    (void)document.loadFromJson(text, error);
    return document;
}

JxJsonDocument JxJsonDocument::fromJsonWithKey(const JxString& text, const JxString& key)
{
    JxJsonDocument document;
    JxString error;
    (void)document.loadFromJson(text, error, key);
    return document;
}

JxJsonDocument JxJsonDocument::fromJson(const JxString& text, JxString& error)
{
    JxJsonDocument document;
    (void)document.loadFromJson(text, error);
    return document;
}

} // namespace jx
