// JxXvfb.h: a private Xvfb for the window tests, started once on a free display number
// (Xvfb picks it: -displayfd) and killed by its pid when the test program ends.
//   if (!jx::test::startXvfb()) GTEST_SKIP() << "no Xvfb";
#pragma once
#include <string>

namespace jx::test {

// Sets DISPLAY to the private server; false (and DISPLAY untouched) when Xvfb cannot be
// found or does not come up within 10 s.
bool startXvfb();
// The DISPLAY value of the private server, empty before startXvfb succeeded.
const std::string& xvfbDisplay();

} // namespace jx::test
