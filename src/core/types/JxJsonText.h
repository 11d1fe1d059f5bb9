// JxJsonText.h: the JSON text pieces shared by the writer and JxJsonValue::toJsonText.
//   jx::detail::appendJsonEscaped(out, "a\"b"); // a\"b
// Any thread; pure functions.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace jx::detail {

// Appends the JSON escape of text (no quotes): \b \t \n \f \r \" \\, other bytes below
// 0x20 as \u00XX in upper case; every other byte unchanged.
void appendJsonEscaped(std::string& out, std::string_view text);
// The size of that escape, without making it.
std::size_t jsonEscapedSize(std::string_view text) noexcept;
// Appends a double: the integral path (64-bit decimal) when finite, integral and within
// 64 bits, else the shortest text that reads back to the same double (with ".0" where it
// would read as an integer, so -0.0 gives "-0.0"); non-finite: null.
void appendJsonNumber(std::string& out, double value);
void appendJsonInteger(std::string& out, long long value);

} // namespace jx::detail
