// JxAscii.h: byte classes, case mapping and trimming of the "C" locale for the value types
// and everything above them; the definitions live in jx::os so that the logger, below
// this library, shares them.
//   if (jx::detail::isAsciiSpace(c)) ...;   char l = jx::detail::asciiLower(c);
// Any thread.
#pragma once
#include "core/os/Ascii.h"

namespace jx::detail {

using jx::os::asciiHexValue;
using jx::os::asciiLower;
using jx::os::asciiUpper;
using jx::os::isAsciiBlank;
using jx::os::isAsciiDigit;
using jx::os::isAsciiHexDigit;
using jx::os::isAsciiSpace;
using jx::os::lowerAscii;
using jx::os::trimBlanks;
using jx::os::trimBlanksView;
using jx::os::trimSpacesView;

} // namespace jx::detail
