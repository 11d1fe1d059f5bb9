// JxLogCapture.h: collects the lines the process logger writes, for tests that check a
// logged text. One sink serves the whole test binary; each capture starts empty.
//   jx::test::JxLogCapture log;  /* ... */  EXPECT_TRUE(log.contains("Cannot write"));
// Any thread may log while a test reads; the one copy of this helper for every test.
#pragma once
#include "core/log/JxLogger.h"

#include <mutex>
#include <string>
#include <vector>

namespace jx::test {

class JxLogCapture {
public:
    JxLogCapture()
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.lines.clear();
    }

    // Forgets what was collected so far.
    void clear()
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.lines.clear();
    }

    // Whole lines, "[HHMMSS.uuuuuu] [LEVEL] [category] message\n".
    std::vector<std::string> lines() const
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return s.lines;
    }

    // True when some line contains the text.
    bool contains(const std::string& text) const
    {
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Lines containing the text, in order.
    std::vector<std::string> matching(const std::string& text) const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }

    // The lines without their time stamps ("[LEVEL] [category] message"), newline kept,
    // one after the other.
    std::string text() const
    {
        std::string out;
        for (const std::string& line : lines()) {
            const std::size_t body = line.find("] ");
            out += body == std::string::npos ? line : line.substr(body + 2);
        }
        return out;
    }

    // The bodies of the lines containing the text, without stamp and newline.
    std::vector<std::string> bodies(const std::string& text) const
    {
        std::vector<std::string> out;
        for (const std::string& line : matching(text)) {
            const std::size_t body = line.find("] ");
            std::string kept = body == std::string::npos ? line : line.substr(body + 2);
            if (!kept.empty() && kept.back() == '\n')
                kept.pop_back();
            out.push_back(std::move(kept));
        }
        return out;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
        State()
        {
            JxLogger::instance().addSink([this](const std::string& line) {
                std::lock_guard lock(mutex);
                lines.push_back(line);
            });
        }
    };

    static State& state()
    {
        static State* s = new State; // the logger keeps calling the sink until exit
        return *s;
    }
};

} // namespace jx::test
