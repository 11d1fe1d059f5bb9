// The JSON writer: compact or indented text of a value, keys in map order.
#include "core/types/JxJsonDocument.h"

#include "core/types/JxCrypto.h"
#include "core/types/JxJsonText.h"

#include <array>
#include <charconv>
#include <cmath>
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

} // namespace

void appendJsonEscaped(std::string& out, std::string_view text)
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
        out.append(run, p);
        if (e == 'u') {
            static constexpr char hex[] = "0123456789ABCDEF";
            const auto c = static_cast<unsigned char>(*p);
            const char seq[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(seq, 6);
        } else {
            const char seq[2] = {'\\', e};
            out.append(seq, 2);
        }
        run = ++p;
    }
    out.append(run, end);
}

void appendJsonInteger(std::string& out, long long value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendJsonNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    double whole = 0;
    if (std::modf(value, &whole) == 0.0 && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        appendJsonInteger(out, static_cast<long long>(value));
        return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
    // An integral double beyond 64 bits can come out as bare digits, which would read
    // back as an integer out of range: mark it as a double.
    if (std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)).find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

} // namespace detail

namespace {

class Writer {
public:
    Writer(std::string& out, bool indented, const JxString& key) : out_(out), indented_(indented), key_(key) {}

    // Walks the value with its own stack of open containers, so deep models cost no
    // call stack (writers run on 128 KiB fiber stacks).
    void write_(const JxJsonValue& root)
    {
        struct Open {
            const JxJsonObject* object = nullptr;
            JxJsonObject::const_iterator member;
            const JxJsonArray* array = nullptr;
            size_t index = 0;
            bool first = true;
        };
        std::vector<Open> stack;
        const JxJsonValue* value = &root;
        for (;;) {
            if (value->isObject() && !value->asObject().empty()) {
                out_ += '{';
                Open& open = stack.emplace_back();
                open.object = &value->asObject();
                open.member = open.object->begin();
            } else if (value->isArray() && !value->asArray().empty()) {
                out_ += '[';
                stack.emplace_back().array = &value->asArray();
            } else {
                writeScalarValue_(*value); // also the empty containers
            }
            // The next value to write, closing the containers that are done.
            for (;;) {
                if (stack.empty())
                    return;
                Open& open = stack.back();
                const int depth = static_cast<int>(stack.size()) - 1;
                if (open.object ? open.member != open.object->end() : open.index < open.array->size()) {
                    if (!open.first)
                        out_ += ',';
                    open.first = false;
                    if (open.object) {
                        writeKey_(open.member->first, 2 * depth + 2);
                        value = &open.member->second;
                        ++open.member;
                    } else {
                        if (indented_)
                            newLine_(2 * depth + 2);
                        value = &(*open.array)[open.index++];
                    }
                    break;
                }
                if (indented_)
                    newLine_(2 * depth);
                out_ += open.object ? '}' : ']';
                stack.pop_back();
            }
        }
    }

private:
    [[gnu::noinline]] void writeScalarValue_(const JxJsonValue& value)
    {
        switch (value.type()) {
        case JxJsonValue::Bool:
            writeBare_(value.toBool() ? "true" : "false");
            break;
        case JxJsonValue::Integer:
            if (key_.empty()) {
                detail::appendJsonInteger(out_, value.toLongLong());
            } else {
                JxString text;
                detail::appendJsonInteger(text, value.toLongLong());
                writeBare_(text);
            }
            break;
        case JxJsonValue::Double: {
            const double d = value.toDouble();
            if (key_.empty() || !std::isfinite(d)) {
                detail::appendJsonNumber(out_, d);
            } else {
                JxString text;
                detail::appendJsonNumber(text, d);
                writeBare_(text);
            }
            break;
        }
        case JxJsonValue::String: writeScalar_(value.stringRef()); break;
        case JxJsonValue::Object: out_ += "{}"; break;
        case JxJsonValue::Array: out_ += "[]"; break;
        default: out_ += "null"; break;
        }
    }

    [[gnu::noinline]] void writeKey_(const JxString& name, int blanks)
    {
        if (indented_)
            newLine_(blanks);
        out_ += '"';
        detail::appendJsonEscaped(out_, name);
        out_ += "\": ";
    }

    void writeBare_(std::string_view text)
    {
        if (key_.empty())
            out_ += text;
        else
            out_ += detail::encryptAESText(JxString(text.data(), text.size()), key_);
    }

    void writeScalar_(const JxString& text)
    {
        out_ += '"';
        if (key_.empty())
            detail::appendJsonEscaped(out_, text);
        else
            detail::appendJsonEscaped(out_, detail::encryptAESText(text, key_));
        out_ += '"';
    }

    [[gnu::noinline]] void newLine_(int blanks)
    {
        out_ += '\n';
        out_.append(static_cast<size_t>(blanks), ' ');
    }

    std::string& out_;
    const bool indented_;
    const JxString& key_;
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
    Writer(out, format == Indented, key).write_(value);
}

} // namespace jx
