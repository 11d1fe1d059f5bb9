#include "core/gui/paint/JxGuiSupport.h"

#include "core/types/JxAny.h"

namespace jx {

JxString frameworkStyleClassName(const JxString& name)
{
    if (name.empty() || name[0] != 'Q')
        return name;
    JxString out = name;
    out.std::string::replace(0, 1, "Jx");
    return out;
}

bool boolFromAny(const JxAny& value)
{
    try {
        if (!value.canConvert<bool>())
            return false;
        return value.get<bool>();
    } catch (...) {
        // A convertible type other than bool (a text, say) is not a bool.
        return false;
    }
}

namespace detail {

std::map<std::string, widgetPerfTraceStats>& widgetPerfTraceTable_()
{
    static std::map<std::string, widgetPerfTraceStats> table;
    return table;
}

} // namespace detail
} // namespace jx
