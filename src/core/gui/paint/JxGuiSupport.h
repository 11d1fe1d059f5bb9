// JxGuiSupport.h: small helpers the widgets and the console share: the style-sheet class
// alias, reading a bool out of item data, and the widget performance trace table.
//   frameworkStyleClassName("QPanel");   // "JxPanel"
//   bool on = boolFromAny(index.data(role));
// Pure functions on their arguments; the trace table is read and written only under the
// widget trace's mutex.
#pragma once
#include "core/types/Forward.h"
#include "core/types/JxString.h"

#include <cstdint>
#include <map>
#include <string>

namespace jx {

// A leading capital Q becomes the framework prefix "Jx"; any other name is unchanged.
JxString frameworkStyleClassName(const JxString& name);

// True only when the value holds a bool that is true; never converts and never throws.
bool boolFromAny(const JxAny& value);

namespace detail {

struct widgetPerfTraceStats {
    std::uint64_t count = 0;
    double totalMs = 0.0;
    double maxMs = 0.0;
};

// The process-wide table, created on first use. No lock of its own: callers hold the
// widget trace's mutex.
std::map<std::string, widgetPerfTraceStats>& widgetPerfTraceTable_();

} // namespace detail
} // namespace jx
