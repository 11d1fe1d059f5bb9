// JxLogCapture.h: collects the lines the process logger writes, for tests that check a
// logged text. One sink serves the whole test binary; each capture starts empty.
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
