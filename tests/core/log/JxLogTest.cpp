/*
 * Checks the logging statements as a caller writes them: whether operands run when a statement is
 * off, how a statement behaves inside an if, what is written when an operand throws, and that
 * number formats do not leak from one statement or the global locale into another. Most tests send
 * lines through quietLogger into a Captured and compare its content. The process-wide macros are
 * used only where nothing is expected to be logged.
 */
#include "core/log/JxLog.h"

#include "core/log/JxLoggerForTests.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Captured {
    std::vector<std::string> lines;
};

// The sink keeps a reference to captured, so captured has to outlive the logger; the tests declare
// it first.
std::unique_ptr<jx::JxLogger> quietLogger(const std::string& rules, Captured& captured)
{
    auto logger = jx::detail::makeLoggerForTests(rules, "");
    logger->setConsoleEnabled(false);
    (void)logger->addSink([&captured](const std::string& line) { captured.lines.push_back(line); });
    return logger;
}

// The counter shows whether an operand was evaluated, which the output of a disabled statement
// cannot.
int countedValue(int& evaluations)
{
    ++evaluations;
    return 42;
}

TEST(JxLogTest, DisabledStatementEvaluatesNothing)
{
    Captured captured;
    // Debug is off by default and warnings by this rule, so of the three statements below only the
    // error one may evaluate its operand.
    const auto logger = quietLogger("jx.core.io.jxfile.warning=off", captured);
    int evaluations = 0;
    JX_LOG_TO(*logger, jx::JxLogLevel::Debug, "jx.core.io.jxfile") << countedValue(evaluations);
    JX_LOG_TO(*logger, jx::JxLogLevel::Warning, "jx.core.io.jxfile") << countedValue(evaluations);
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(captured.lines.empty());
    JX_LOG_TO(*logger, jx::JxLogLevel::Error, "jx.core.io.jxfile") << countedValue(evaluations);
    EXPECT_EQ(evaluations, 1);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].find("[ERROR] [jx.core.io.jxfile] 42\n"), std::string::npos);
}

TEST(JxLogTest, ProcessStatementsSkipDisabledMessages)
{
    // With no rules in the test environment, process debug statements are off, whatever
    // form their category takes; the decision stays put once cached.
    static constinit jx::JxLogCategory category("jx.test.jxlogtest");
    // Built at run time, so the macro gets a pointer to text that is no literal.
    const std::string computed = std::string("jx.test.") + "computed";
    int evaluations = 0;
    for (int pass = 0; pass < 2; ++pass) {
        JX_LOG_DEBUG("jx.test.jxlogtest") << countedValue(evaluations);
        JX_LOG_DEBUG(category) << countedValue(evaluations);
        JX_LOG_DEBUG(computed.c_str()) << countedValue(evaluations);
    }
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(category.isEnabled(jx::JxLogLevel::Warning));
    EXPECT_FALSE(category.isEnabled(jx::JxLogLevel::Debug));
}

TEST(JxLogTest, StatementPairsWithCallersElse)
{
    Captured captured;
    const auto logger = quietLogger("", captured);
    bool elseTaken = false;
    // Never true, so the else must run. If the macro expanded to a bare if, this else would attach
    // to that one and elseTaken would stay false. Braces would hide the difference.
    if (captured.lines.size() == 99)
        JX_LOG_TO(*logger, jx::JxLogLevel::Error, "") << "never";
    else
        elseTaken = true;
    EXPECT_TRUE(elseTaken);
    // The one statement here that writes, which is why a single line is expected at the end.
    if (captured.lines.empty())
        JX_LOG_TO(*logger, jx::JxLogLevel::Error, "") << "once";
    if (captured.lines.size() == 99)
        JX_LOG_WARNING("jx.test.jxlogtest") << "never";
    else
        elseTaken = false;
    EXPECT_FALSE(elseTaken);
    ASSERT_EQ(captured.lines.size(), 1u);
}

TEST(JxLogTest, ThrowingOperandStillWritesWhatCameBefore)
{
    Captured captured;
    const auto logger = quietLogger("", captured);
    const auto boom = []() -> int { throw std::runtime_error("boom"); };
    // The left side of << is evaluated first, so "before " is already in the line when boom()
    // throws.
    EXPECT_THROW(JX_LOG_TO(*logger, jx::JxLogLevel::Warning, "jx.a") << "before " << boom(),
                 std::runtime_error);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].find("[WARNING] [jx.a] before \n"), std::string::npos);
}

TEST(JxLogTest, StatementsShareNoFormatState)
{
    Captured captured;
    const auto logger = quietLogger("", captured);
    // 0xff takes four characters, so a width of 6 puts two blanks before it. The width resets
    // itself, but hex and showbase stay set on a stream; left over, they would turn the next
    // statement's 255 into 0xff.
    JX_LOG_TO(*logger, jx::JxLogLevel::Warning, "") << "x" << std::hex << std::showbase << std::setw(6) << 255;
    JX_LOG_TO(*logger, jx::JxLogLevel::Warning, "") << 255 << ' ' << 1.0 / 3;
    ASSERT_EQ(captured.lines.size(), 2u);
    EXPECT_NE(captured.lines[0].find("] [WARNING] x  0xff\n"), std::string::npos) << captured.lines[0];
    EXPECT_NE(captured.lines[1].find("] [WARNING] 255 0.333333\n"), std::string::npos) << captured.lines[1];
}

// Would print 1234567 as 1,234,567: the string "\3" asks for groups of three digits.
struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(JxLogTest, NumbersIgnoreTheGlobalLocale)
{
    Captured captured;
    const auto logger = quietLogger("", captured);
    // The locale takes ownership of the facet. The global locale belongs to the whole process, so
    // it is put back before the first assertion that could leave the test.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    // Nested statements draw streams the pool has not made yet.
    const auto nested = [&](int depth, auto& self) -> int {
        if (depth > 0)
            JX_LOG_TO(*logger, jx::JxLogLevel::Warning, "") << self(depth - 1, self) << 1234567;
        return depth;
    };
    // Each level from 6 to 1 evaluates the next one while its own line is still open, so six
    // statements are under way at once. The outermost line ends in "51234567", the returned 5
    // followed by the number.
    nested(6, nested);
    std::locale::global(previous);
    ASSERT_EQ(captured.lines.size(), 6u);
    for (const std::string& line : captured.lines)
        EXPECT_NE(line.find("1234567\n"), std::string::npos) << line;
}

} // namespace
