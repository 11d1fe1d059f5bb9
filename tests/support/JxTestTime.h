// JxTestTime.h: the one setting that stretches every watchdog and test deadline, for
// busy machines. JX_TEST_TIME_SCALE is a positive number (default 1); each limit a test
// waits under is multiplied by it. Lower bounds a test checks (a timer waited at least
// 50 ms) are never scaled, only the limits of waiting.
//   jx::test::scaled(10s);  jx::test::scaledMs(10000);
// Any thread; the value is read once.
#pragma once
#include <chrono>
#include <cstdlib>

namespace jx::test {

// JX_TEST_TIME_SCALE, or 1 when unset, not a number or not positive.
inline double timeScale()
{
    static const double scale = [] {
        const char* text = std::getenv("JX_TEST_TIME_SCALE");
        if (text == nullptr || *text == '\0')
            return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        return *end == '\0' && value > 0 && value < 1e6 ? value : 1.0;
    }();
    return scale;
}

// A limit of waiting, stretched by the time scale.
template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> limit)
{
    const double ms = std::chrono::duration<double, std::milli>(limit).count() * timeScale();
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

// The same for a limit in milliseconds.
inline int scaledMs(int ms)
{
    const double value = ms * timeScale();
    return value > 2e9 ? 2'000'000'000 : static_cast<int>(value);
}

} // namespace jx::test
