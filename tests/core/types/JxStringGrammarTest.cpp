// Differential checks of the number grammar against the C library in the "C" locale:
// wherever the C readers take the whole text, JxString must agree with them, and
// wherever they leave something over, JxString must fail.
#include "core/types/JxString.h"

#include "core/log/JxLogger.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

using jx::JxString;

namespace {

std::string referencePrepared(const std::string& text)
{
    const std::string t = JxString(text).trimmed();
    std::string out;
    for (char c : t)
        if (c != '_') out.push_back(c);
    return out;
}

// The C readers skip white space in front, which JxString does not: only the blanks that
// trimmed removes are allowed, at either end alike.
bool startsWithSpace(const std::string& t) { return !t.empty() && std::isspace(static_cast<unsigned char>(t[0])); }

bool referenceStrtoll(const std::string& t, long long* out)
{
    if (t.empty() || startsWithSpace(t)) return false;
    const std::size_t s = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (s == t.size()) return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 0);
    if (end == t.c_str() || errno != 0 || end != t.c_str() + t.size()) return false;
    *out = v;
    return true;
}

bool referenceStrtod(const std::string& t, double* out)
{
    if (startsWithSpace(t)) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || errno != 0 || end != t.c_str() + t.size()) return false;
    *out = v;
    return true;
}

bool referenceDouble(const std::string& text, double* out)
{
    const std::string t = referencePrepared(text);
    if (t.empty()) return false;
    const bool looksFloating = t.find_first_of(".eE") != std::string::npos;
    if (looksFloating && referenceStrtod(t, out)) return true;
    long long i = 0;
    if (referenceStrtoll(t, &i)) {
        *out = i == 0 && t[0] == '-' ? -0.0 : static_cast<double>(i); // "-0" keeps its sign
        return true;
    }
    return referenceStrtod(t, out);
}

// Thousands of expected failures log; keep them off the console.
class QuietConsole {
public:
    QuietConsole() { jx::JxLogger::instance().setConsoleEnabled(false); }
    ~QuietConsole() { jx::JxLogger::instance().setConsoleEnabled(true); }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
};

std::string randomText(std::mt19937& rng, const std::string& alphabet)
{
    std::uniform_int_distribution<std::size_t> len(0, 10);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s(len(rng), ' ');
    for (char& c : s) c = alphabet[pick(rng)];
    return s;
}

TEST(JxStringGrammarTest, IntegerAgreesWithWholeTextStrtoll)
{
    // No 'b': the binary form is ours alone and has its own table of cases.
    const std::string alphabet = "0000111789aAfFxX+-_ \t\v";
    std::mt19937 rng(1234);
    for (int i = 0; i < 200000; ++i) {
        const std::string text = randomText(rng, alphabet);
        long long expected = 0;
        const bool expectedOk = referenceStrtoll(referencePrepared(text), &expected);
        bool ok = !expectedOk;
        const long long value = JxString(text).toLongLong(&ok);
        ASSERT_EQ(ok, expectedOk) << '"' << text << '"';
        ASSERT_EQ(value, expectedOk ? expected : 0) << '"' << text << '"';
    }
}

TEST(JxStringGrammarTest, FloatingAgreesWithWholeTextStrtod)
{
    // Digits and '-' often enough for exponents such as "e-320" (subnormal values).
    const std::string alphabet = "00011123589..eEpPxXaAfFinINtyT+--_ \v";
    const QuietConsole quiet;
    std::mt19937 rng(99);
    int successes = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string text = randomText(rng, alphabet);
        double expected = 0;
        const bool expectedOk = referenceDouble(text, &expected);
        bool ok = !expectedOk;
        const double value = JxString(text).toDouble(&ok);
        ASSERT_EQ(ok, expectedOk) << '"' << text << '"';
        if (!expectedOk) {
            ASSERT_EQ(value, 0.0) << '"' << text << '"';
            continue;
        }
        ++successes;
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(value)) << '"' << text << '"';
        } else {
            ASSERT_EQ(value, expected) << '"' << text << '"';
            ASSERT_EQ(std::signbit(value), std::signbit(expected)) << '"' << text << '"';
        }
    }
    EXPECT_GT(successes, 1000);   // the alphabet must produce real numbers too
}

} // namespace
