// JxClassName.h: class identity of objects: className and classHierarchy.
//   class JxTimer : public JxObject {
//       JX_OBJECT(JxTimer, JxObject)
//   public: ...
// Any thread. A class's name is demangled once, on first use, and kept for the process.
#pragma once
#include "core/types/JxString.h"

#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace jx::detail {

// The source name of a class from its mangled type name: demangled, with the
// framework's own namespace and an anonymous namespace in front removed
// ("jx::JxSpinBox::ArrowButton" gives "JxSpinBox::ArrowButton"), so that names read
// the same on every platform.
JxString objectClassName(std::string_view mangled);

// The cached name of class T; computed once (thread-safe) and never destroyed, so it
// stays usable from static destructors.
template <class T>
const JxString& cachedClassName()
{
    static const JxString* name = new JxString(objectClassName(typeid(T).name()));
    return *name;
}

} // namespace jx::detail

// Declares a class's identity: staticClassName, className and classHierarchy (root
// first). Put it first in the class body; it leaves the access at private.
#define JX_OBJECT(Class, Base)                                                           \
public:                                                                                  \
    static ::jx::JxString staticClassName() { return ::jx::detail::cachedClassName<Class>(); } \
    ::jx::JxString className() const override { return staticClassName(); }                  \
    std::vector<::jx::JxString> classHierarchy() const override                             \
    {                                                                                    \
        auto list = Base::classHierarchy();                                              \
        list.push_back(staticClassName());                                               \
        return list;                                                                     \
    }                                                                                    \
                                                                                         \
private:
