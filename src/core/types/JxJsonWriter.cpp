// The JSON writer: compact or indented text of a value, keys in map order.
#include "core/types/JxJsonDocument.h"

#include "core/types/JxByteArray.h"
#include "core/types/JxCrypto.h"
#include "core/types/JxJsonText.h"
#include "core/types/JxJsonTextStream.h"

#include <array>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace jx {

namespace detail {

namespace {

// 0 = copy unchanged; otherwise the letter of a short escape, or 'u' for \u00XX.
constexpr std::array<char, 256> escapeTable = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[c] = 'u';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}();

// Where the writer's output goes: a text, or a byte array. makeRoom is asked before a
// long piece: growing by doubling would hold the whole output twice while it moves, so
// the target gets room for the piece and what usually follows at once.
class TextTarget {
public:
    explicit TextTarget(std::string& text) : text_(text) {}
    void append(const char* p, size_t n) { text_.append(p, n); }
    void makeRoom(size_t n)
    {
        if (text_.capacity() - text_.size() < n)
            text_.reserve(text_.size() + n + n / 8 + kSlack);
    }
    static constexpr size_t kSlack = 8192;

private:
    std::string& text_;
};

class BytesTarget {
public:
    explicit BytesTarget(JxByteArray& bytes) : bytes_(bytes) {}
    void append(const char* p, size_t n) { bytes_.append(p, n); }
    void makeRoom(size_t n)
    {
        if (reserved_ < bytes_.size() + n) {
            reserved_ = bytes_.size() + n + n / 8 + TextTarget::kSlack;
            bytes_.reserve(reserved_);
        }
    }

private:
    JxByteArray& bytes_;
    size_t reserved_ = 0; // what makeRoom asked for; the array's own growth may give more
};

// Collects output in a local block and hands it to the target in large appends: most
// pieces are a few bytes, and appending each costs more than writing it.
template <class Target>
class OutBuffer {
public:
    explicit OutBuffer(Target target) : target_(target) {}
    ~OutBuffer() { flush(); }
    OutBuffer(const OutBuffer&) = delete;
    OutBuffer& operator=(const OutBuffer&) = delete;

    void put(char c)
    {
        if (size_ == sizeof block_)
            flush();
        block_[size_++] = c;
    }
    void put(const char* p, size_t n)
    {
        if (n > sizeof block_ - size_) {
            flush();
            if (n > sizeof block_ / 2) {
                target_.makeRoom(n);
                target_.append(p, n);
                flushed_ += n;
                return;
            }
        }
        copySmall_(block_ + size_, p, n);
        size_ += n;
    }
    // Room for n bytes (at most kReserveMax) written in place, then handed in by commit.
    char* reserve(size_t n)
    {
        if (n > sizeof block_ - size_)
            flush();
        return block_ + size_;
    }
    void commit(size_t n) noexcept { size_ += n; }
    static constexpr size_t kReserveMax = 64;
    void put(std::string_view text) { put(text.data(), text.size()); }
    void fill(size_t n, char c)
    {
        while (n > 0) {
            if (size_ == sizeof block_)
                flush();
            const size_t k = std::min(n, sizeof block_ - size_);
            std::memset(block_ + size_, c, k);
            size_ += k;
            n -= k;
        }
    }
    void flush()
    {
        if (size_ > 0)
            target_.append(block_, size_);
        flushed_ += size_;
        size_ = 0;
    }
    // Bytes put so far, handed over or not.
    size_t written() const noexcept { return flushed_ + size_; }

private:
    // Most pieces are a few bytes (a key, a number, a separator): a call to memcpy for
    // each costs more than the copy. Fixed-size copies of the two ends cover them.
    static void copySmall_(char* to, const char* from, size_t n) noexcept
    {
        if (n >= 8 && n <= 16) {
            std::uint64_t head;
            std::uint64_t tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + n - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + n - 8, &tail, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + n - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + n - 4, &tail, 4);
        } else if (n < 4) {
            if (n > 0) {
                to[0] = from[0];
                to[n / 2] = from[n / 2];
                to[n - 1] = from[n - 1];
            }
        } else {
            std::memcpy(to, from, n);
        }
    }

    Target target_;
    size_t flushed_ = 0;
    size_t size_ = 0;
    char block_[8192];
};

template <class Out>
void escapeTo(Out& out, std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* run = p;
    while (p != end) {
        const char e = escapeTable[static_cast<unsigned char>(*p)];
        if (e == 0) {
            ++p;
            continue;
        }
        out.put(run, static_cast<size_t>(p - run));
        if (e == 'u') {
            static constexpr char hex[] = "0123456789ABCDEF";
            const auto c = static_cast<unsigned char>(*p);
            const char seq[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.put(seq, 6);
        } else {
            const char seq[2] = {'\\', e};
            out.put(seq, 2);
        }
        run = ++p;
    }
    out.put(run, static_cast<size_t>(end - run));
}

// The decimal digits of value, written backwards from end two at a time; returns where
// they begin.
template <class Unsigned>
inline char* digitsBefore(char* end, Unsigned value) noexcept
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    while (value >= 100) {
        const auto pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        end -= 2;
        end[0] = pairs[pair];
        end[1] = pairs[pair + 1];
    }
    if (value >= 10) {
        end -= 2;
        end[0] = pairs[value * 2];
        end[1] = pairs[value * 2 + 1];
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

inline int decimalLength(std::uint64_t value) noexcept
{
    int n = 1;
    for (;;) {
        if (value < 10)
            return n;
        if (value < 100)
            return n + 1;
        if (value < 1000)
            return n + 2;
        if (value < 10000)
            return n + 3;
        value /= 10000;
        n += 4;
    }
}

// Written in place: a number is the most common piece of a large document.
template <class Out>
void integerTo(Out& out, long long value)
{
    const bool negative = value < 0;
    // Negated as unsigned: the lowest value has no positive counterpart.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const size_t length = static_cast<size_t>(decimalLength(magnitude)) + (negative ? 1 : 0);
    char* const at = out.reserve(length);
    if (negative)
        at[0] = '-';
    // Most numbers fit 32 bits, whose divisions by constants are cheaper.
    if (magnitude <= UINT32_MAX)
        (void)digitsBefore(at + length, static_cast<std::uint32_t>(magnitude));
    else
        (void)digitsBefore(at + length, magnitude);
    out.commit(length);
}

template <class Out>
void numberTo(Out& out, double value)
{
    if (!std::isfinite(value)) {
        out.put("null", 4);
        return;
    }
    if (value == 0.0 && std::signbit(value)) {
        // "-0" would read back as the integer 0: the sign needs the double form.
        out.put("-0.0", 4);
        return;
    }
    double whole = 0;
    if (std::modf(value, &whole) == 0.0 && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        integerTo(out, static_cast<long long>(value));
        return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out.put(text);
    // An integral double beyond 64 bits can come out as bare digits, which would read
    // back as an integer out of range: mark it as a double.
    if (text.find_first_of(".e") == std::string_view::npos)
        out.put(".0", 2);
}

// std::string as an output of the helpers above.
struct StringOut {
    explicit StringOut(std::string& text) : s(text) {}
    std::string& s;
    void put(const char* p, size_t n) { s.append(p, n); }
    void put(std::string_view t) { s.append(t); }
    char* reserve(size_t n)
    {
        at_ = s.size();
        s.resize(at_ + n);
        return s.data() + at_;
    }
    void commit(size_t n) { s.resize(at_ + n); }
    size_t at_ = 0;
};

} // namespace

void appendJsonEscaped(std::string& out, std::string_view text)
{
    StringOut o(out);
    escapeTo(o, text);
}

std::size_t jsonEscapedSize(std::string_view text) noexcept
{
    std::size_t size = text.size();
    for (const char c : text)
        if (const char e = escapeTable[static_cast<unsigned char>(c)]; e != 0)
            size += e == 'u' ? 5 : 1;
    return size;
}

void appendJsonInteger(std::string& out, long long value)
{
    StringOut o(out);
    integerTo(o, value);
}

void appendJsonNumber(std::string& out, double value)
{
    StringOut o(out);
    numberTo(o, value);
}

} // namespace detail

namespace {

// A thread's text for its writes, kept from one write to the next up to keptTextBytes,
// as the parser keeps its stacks.
constexpr std::size_t keptTextBytes = std::size_t(4) << 20;
struct KeptText {
    std::string text;
    ~KeptText();
};
// Trivially destructible, so still readable while the thread's other objects go.
thread_local bool scratchTextGone = false;
thread_local bool scratchTextBusy = false;
thread_local KeptText keptText;
KeptText::~KeptText()
{
    scratchTextGone = true;
}

template <class Target>
class Writer {
public:
    Writer(Target out, bool indented, const JxString& key, const JxJsonValue& root)
        : out_(out), indented_(indented), key_(key), value_(&root)
    {
    }

    // Writes on until about budget more bytes have gone out (a long text is cut where
    // the budget ends) or the value is complete, and hands them to the target. True once
    // the value is complete. Walks the value with its own stack of open containers, so
    // deep models cost no call stack (writers run on 128 KiB fiber stacks).
    bool write_(size_t budget = SIZE_MAX)
    {
        const size_t limit = budget > SIZE_MAX - out_.written() ? SIZE_MAX : out_.written() + budget;
        while (value_ != nullptr) {
            if (!writeValue_(*value_, limit))
                break;
            value_ = next_();
            if (out_.written() >= limit)
                break;
        }
        out_.flush();
        return value_ == nullptr;
    }

private:
    struct Open {
        const JxJsonObject* object = nullptr;
        JxJsonObject::const_iterator member;
        const JxJsonArray* array = nullptr;
        size_t index = 0;
        bool first = true;
    };

    // Opens a container, or writes a scalar (also the empty containers); false when a
    // text was cut at the limit.
    bool writeValue_(const JxJsonValue& value, size_t limit)
    {
        if (value.isObject() && !value.asObject().empty()) {
            out_.put('{');
            Open& open = stack_.emplace_back();
            open.object = &value.asObject();
            open.member = open.object->begin();
        } else if (value.isArray() && !value.asArray().empty()) {
            out_.put('[');
            stack_.emplace_back().array = &value.asArray();
        } else if (value.isString() && key_.empty()) {
            return writeText_(value.stringRef(), limit);
        } else {
            writeScalarValue_(value);
        }
        return true;
    }

    // The next value to write, closing the containers that are done; null at the end.
    const JxJsonValue* next_()
    {
        while (!stack_.empty()) {
            Open& open = stack_.back();
            const int depth = static_cast<int>(stack_.size()) - 1;
            if (open.object ? open.member != open.object->end() : open.index < open.array->size()) {
                if (!open.first)
                    out_.put(',');
                open.first = false;
                if (open.object) {
                    writeKey_(open.member->first, 2 * depth + 2);
                    return &(open.member++)->second;
                }
                if (indented_)
                    newLine_(2 * depth + 2);
                return &(*open.array)[open.index++];
            }
            if (indented_)
                newLine_(2 * depth);
            out_.put(open.object ? '}' : ']');
            stack_.pop_back();
        }
        return nullptr;
    }

    // A text from where the last call cut it, up to the limit. It goes in steps, so that
    // escapes (up to six bytes for one) pass the limit by one step at most.
    bool writeText_(std::string_view text, size_t limit)
    {
        if (textAt_ == 0)
            out_.put('"');
        for (bool first = true; textAt_ < text.size(); first = false) {
            const size_t written = out_.written();
            if (written >= limit && !first)
                return false;
            const size_t room = limit > written ? limit - written : 1;
            const size_t n = std::min({text.size() - textAt_, room, kTextStep});
            detail::escapeTo(out_, text.substr(textAt_, n));
            textAt_ += n;
        }
        textAt_ = 0;
        out_.put('"');
        return true;
    }
    static constexpr size_t kTextStep = 16384;

private:
    void writeScalarValue_(const JxJsonValue& value)
    {
        switch (value.type()) {
        case JxJsonValue::Bool:
            writeBare_(value.toBool() ? "true" : "false");
            break;
        case JxJsonValue::Integer:
            if (key_.empty()) {
                detail::integerTo(out_, value.toLongLong());
            } else {
                JxString text;
                detail::appendJsonInteger(text, value.toLongLong());
                writeBare_(text);
            }
            break;
        case JxJsonValue::Double: {
            const double d = value.toDouble();
            if (key_.empty() || !std::isfinite(d)) {
                detail::numberTo(out_, d);
            } else {
                JxString text;
                detail::appendJsonNumber(text, d);
                writeBare_(text);
            }
            break;
        }
        case JxJsonValue::String: writeScalar_(value.stringRef()); break;
        case JxJsonValue::Object: out_.put("{}", 2); break;
        case JxJsonValue::Array: out_.put("[]", 2); break;
        default: out_.put("null", 4); break;
        }
    }

    void writeKey_(std::string_view name, int blanks)
    {
        if (indented_)
            newLine_(blanks);
        out_.put('"');
        detail::escapeTo(out_, name);
        out_.put("\": ", 3);
    }

    void writeBare_(std::string_view text)
    {
        if (key_.empty())
            out_.put(text);
        else
            out_.put(detail::encryptAESText(JxString(text.data(), text.size()), key_));
    }

    void writeScalar_(std::string_view text)
    {
        out_.put('"');
        if (key_.empty())
            detail::escapeTo(out_, text);
        else
            detail::escapeTo(out_, detail::encryptAESText(JxString(text), key_));
        out_.put('"');
    }

    void newLine_(int blanks)
    {
        out_.put('\n');
        out_.fill(static_cast<size_t>(blanks), ' ');
    }

    detail::OutBuffer<Target> out_;
    const bool indented_;
    const JxString& key_;
    const JxJsonValue* value_; // the next to write, or the text being written; null at the end
    size_t textAt_ = 0;        // how much of that text has gone out
    std::vector<Open> stack_;
};

} // namespace

JxString JxJsonDocument::toJson(int format, const JxString& key) const
{
    JxString out;
    toJson(root_, out, format, key);
    return out;
}

void JxJsonDocument::toJson(const JxJsonValue& value, JxString& out, int format, const JxString& key)
{
    // Written into the thread's kept text, then copied once at its final size: growing
    // the result by doubling copied it twice over and touched fresh pages at each step.
    if (scratchTextGone || scratchTextBusy) {
        (void)Writer<detail::TextTarget>(detail::TextTarget(out), format == Indented, key, value).write_();
        return;
    }
    std::string& scratch = keptText.text;
    scratchTextBusy = true; // taken: a write nested in this one goes straight to its text
    scratch.clear();
    (void)Writer<detail::TextTarget>(detail::TextTarget(scratch), format == Indented, key, value).write_();
    if (out.empty() && scratch.capacity() > keptTextBytes) {
        out.swap(scratch); // too large to keep: handed over, not copied
    } else {
        out.append(scratch);
        if (scratch.capacity() > keptTextBytes)
            std::string().swap(scratch);
    }
    scratch.clear();
    scratchTextBusy = false;
}

void JxJsonDocument::toJson(const JxJsonValue& value, JxByteArray& out, int format, const JxString& key)
{
    (void)Writer<detail::BytesTarget>(detail::BytesTarget(out), format == Indented, key, value).write_();
}

} // namespace jx

namespace jx {

namespace detail {
namespace {
// The piece being written by a JxJsonTextStream; it is handed out whole after each step.
class PieceTarget {
public:
    explicit PieceTarget(JxByteArray& piece) : piece_(piece) {}
    void append(const char* p, size_t n) { piece_.append(p, n); }
    void makeRoom(size_t n) { piece_.reserve(piece_.size() + n); }

private:
    JxByteArray& piece_;
};
} // namespace
} // namespace detail

struct JxJsonTextStream::Impl {
    Impl(JxJsonValue v, int format)
        : value(std::move(v)), writer(detail::PieceTarget(piece), format == JxJsonDocument::Indented, noKey, value)
    {
    }
    const JxString noKey;
    JxJsonValue value;
    JxByteArray piece;
    Writer<detail::PieceTarget> writer;
    bool done = false;
};

JxJsonTextStream::JxJsonTextStream(JxJsonValue value, int format)
    : impl_(std::make_unique<Impl>(std::move(value), format))
{
}

JxJsonTextStream::~JxJsonTextStream() = default;

JxByteArray JxJsonTextStream::next(std::size_t maxBytes)
{
    if (impl_->done)
        return JxByteArray();
    impl_->done = impl_->writer.write_(maxBytes > 0 ? maxBytes : 1);
    return std::move(impl_->piece);
}

bool JxJsonTextStream::atEnd() const noexcept
{
    return impl_->done;
}

} // namespace jx
