/*
 * Checks the class names and root-first hierarchies that objects report, both for classes that use
 * JX_OBJECT and for classes that do not. A small tree of classes feeds a table of cases, and each
 * object is queried through a JxObject pointer, so the answer has to come from its dynamic type.
 * The other tests cover the static names, changes made to returned values, first use from two
 * threads, and the conversion of typeid names.
 */
#include "core/object/JxClassName.h"

#include "core/object/JxObject.h"

#include <gtest/gtest.h>

#include <thread>

using jx::JxObject;
using jx::JxString;

namespace jx {
// Stand-ins shaped like the framework's tree, one of them nested.
class JxWidgetInterface : public JxObject {
public:
    using JxObject::JxObject;
};
class JxWidget : public JxWidgetInterface {
    JX_OBJECT(JxWidget, JxWidgetInterface)
};
class JxSpinBox : public JxWidget {
    JX_OBJECT(JxSpinBox, JxWidget)
public:
    class ArrowButton;
};
// Nested in JxSpinBox but derived from JxWidget, so its hierarchy has no JxSpinBox entry.
class JxSpinBox::ArrowButton : public JxWidget {
    JX_OBJECT(JxSpinBox::ArrowButton, JxWidget)
};
class JxMainWindow : public JxWidget {
    JX_OBJECT(JxMainWindow, JxWidget)
};
} // namespace jx

namespace {
// Without JX_OBJECT it reports the nearest base that has it, JxMainWindow, while its typeid name
// still converts to TrayWindow_.
class TrayWindow_ : public jx::JxMainWindow {};
} // namespace

struct HierarchyCase {
    const char* name;
    // Returns a new object that the caller owns; the loop hands it to a unique_ptr.
    std::function<JxObject*()> make;
    const char* className;
    std::vector<JxString> hierarchy;
};

TEST(JxObjectClassNameTest, NamesAndHierarchiesRootFirst)
{
    const HierarchyCase cases[] = {
        {"plain", [] { return new JxObject; }, "JxObject", {"JxObject"}},
        {"undeclared", [] { return new jx::JxWidgetInterface; }, "JxObject", {"JxObject"}},
        {"widget", [] { return new jx::JxWidget; }, "JxWidget", {"JxObject", "JxWidget"}},
        {"nested", [] { return new jx::JxSpinBox::ArrowButton; }, "JxSpinBox::ArrowButton",
         {"JxObject", "JxWidget", "JxSpinBox::ArrowButton"}},
        {"inheriting", [] { return new TrayWindow_; }, "JxMainWindow", {"JxObject", "JxWidget", "JxMainWindow"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<JxObject> o(c.make());
        EXPECT_EQ(o->className(), c.className);
        EXPECT_EQ(o->classHierarchy(), c.hierarchy);
    }
}

TEST(JxObjectClassNameTest, StaticNameAndAnswersAreCopies)
{
    EXPECT_EQ(jx::JxSpinBox::staticClassName(), "JxSpinBox");
    EXPECT_EQ(JxObject::staticClassName(), "JxObject");
    jx::JxSpinBox box;
    auto name = box.className();
    name += "changed";
    auto list = box.classHierarchy();
    list.clear();
    EXPECT_EQ(box.className(), "JxSpinBox");
    EXPECT_EQ(box.classHierarchy().size(), 3u);
}

TEST(JxObjectClassNameTest, FirstCallsFromTwoThreadsAgree)
{
    struct Fresh : JxObject {
        JX_OBJECT(Fresh, JxObject)
    };
    JxString a, b;
    // Each thread writes its own string, and both are read only after the joins, so the test adds
    // no race of its own.
    std::thread t1([&] { a = Fresh::staticClassName(); });
    std::thread t2([&] { b = Fresh::staticClassName(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.empty());
    // Compares addresses, not text: repeated calls must return a reference to the same cached
    // object.
    EXPECT_EQ(&jx::detail::cachedClassName<Fresh>(), &jx::detail::cachedClassName<Fresh>());
}

TEST(JxObjectClassNameTest, TypeNamesLoseOnlyTheFrameworkNamespace)
{
    EXPECT_EQ(jx::detail::objectClassName(typeid(jx::JxSpinBox::ArrowButton).name()), "JxSpinBox::ArrowButton");
    // Only the prefix is compared, because the rest of the type name behind std::string differs
    // between standard libraries.
    EXPECT_EQ(jx::detail::objectClassName(typeid(std::string).name()).substr(0, 5), "std::");
    EXPECT_EQ(jx::detail::objectClassName(typeid(TrayWindow_).name()), "TrayWindow_");
}
