/*
 * Checks reading and writing JxObject properties by name, through bare addresses and through
 * JxAny. Overlay registers a setter and an address getter for BoxRadius, so a write by name ends
 * in setBoxRadius, with its change check, hook and signal. A name that is not registered becomes a
 * dynamic value when given to setProperty, while setPropertyFromAddress refuses it.
 */
#include "core/object/JxObject.h"

#include "core/types/JxAny.h"
#include "core/types/JxTypeName.h"

#include <gtest/gtest.h>

using jx::JxObject;
using jx::JxString;

namespace {

// A class following the accessor pattern: value member, setter, hook, change signal.
class Overlay : public JxObject {
    JX_OBJECT(Overlay, JxObject)
public:
    Overlay()
    {
        // Values pass as bare addresses and the cast is unchecked, so a caller must supply an int;
        // the registered type name is what tells it so. The getter hands out the member's own
        // address, and a write through that would bypass hook and signal.
        registerProperty(
            "BoxRadius", [this](void* v) { setBoxRadius(*static_cast<int*>(v)); }, [this] { return &boxRadius_; },
            JxString(jx::detail::typeName<int>()), staticClassName());
    }
    void setBoxRadius(int r)
    {
        // An equal value ends here. Starting from 26, setting 30 twice gives one hook and one
        // signal.
        if (r == boxRadius_)
            return;
        // Stored before the hook and the signal, so that whoever reads the property from either
        // sees the new radius.
        boxRadius_ = r;
        onBoxRadiusChanged(r);
        BoxRadiusChanged(r);
    }
    virtual void onBoxRadiusChanged(int r) { events.push_back("hook " + std::to_string(r)); }
    // The member pointer passed on is the same one that connect() is given, which is how the
    // emission finds its slots.
    void BoxRadiusChanged(const int& r) { emitSignal_("BoxRadiusChanged", &Overlay::BoxRadiusChanged, r); }

    std::vector<std::string> events;

private:
    int boxRadius_ = 26;
};

} // namespace

TEST(JxObjectPropertyTest, ObjectNameIsBuiltIn)
{
    JxObject o;
    EXPECT_TRUE(o.hasProperty("ObjectName"));
    EXPECT_EQ(o.propertyTypeName("ObjectName"), jx::detail::typeName<JxString>());
    EXPECT_EQ(o.propertyClassName("ObjectName"), "JxObject");
    // Points at the live name, not at a copy: the same pointer reads "box" after the writes below.
    auto* name = static_cast<JxString*>(o.propertyAddress("ObjectName"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->empty());
    int changes = 0;
    JxObject::connect(&o, &JxObject::ObjectNameChanged, [&](JxString) { ++changes; });
    const JxString value("box");
    EXPECT_TRUE(o.setPropertyFromAddress("ObjectName", &value));
    // The repeated write still returns true, because the property exists; only the change signal
    // is held back, so changes stays at 1.
    EXPECT_TRUE(o.setPropertyFromAddress("ObjectName", &value));
    EXPECT_EQ(o.objectName(), "box");
    EXPECT_EQ(*name, "box");
    EXPECT_EQ(changes, 1);
}

TEST(JxObjectPropertyTest, RegisteredSetterRunsHookThenSignalOnlyOnChange)
{
    Overlay overlay;
    JxObject::connect(&overlay, &Overlay::BoxRadiusChanged,
                      [&](int r) { overlay.events.push_back("signal " + std::to_string(r)); });
    int thirty = 30;
    EXPECT_TRUE(overlay.setPropertyFromAddress("BoxRadius", &thirty));
    EXPECT_TRUE(overlay.setPropertyFromAddress("BoxRadius", &thirty));
    EXPECT_EQ(overlay.events, (std::vector<std::string>{"hook 30", "signal 30"}));
    EXPECT_EQ(*static_cast<int*>(overlay.propertyAddress("BoxRadius")), 30);
    EXPECT_EQ(overlay.propertyClassName("BoxRadius"), "Overlay");
    EXPECT_EQ(overlay.propertyTypeName("BoxRadius"), jx::detail::typeName<int>());
}

TEST(JxObjectPropertyTest, UnknownNamesAreNoProperty)
{
    Overlay overlay;
    int v = 1;
    EXPECT_FALSE(overlay.hasProperty("boxradius")); // names are case-sensitive
    EXPECT_FALSE(overlay.setPropertyFromAddress("Missing", &v));
    EXPECT_EQ(overlay.propertyAddress("Missing"), nullptr);
    EXPECT_TRUE(overlay.propertyTypeName("Missing").empty());
}

TEST(JxObjectPropertyTest, ReadsRegisteredAndDynamicValuesAsJxAny)
{
    Overlay overlay;
    jx::JxAny name = overlay.property("ObjectName");
    EXPECT_EQ(name.typeName(), jx::detail::typeName<JxString>());
    EXPECT_TRUE(name.get<JxString>().empty());
    EXPECT_EQ(overlay.property("BoxRadius").get<int>(), 26);

    // No such property is registered, so this creates a dynamic one.
    EXPECT_TRUE(overlay.setProperty("HorizontalPolicy", jx::JxAny(3)));
    EXPECT_TRUE(overlay.hasProperty("HorizontalPolicy"));
    EXPECT_EQ(overlay.property("HorizontalPolicy").get<int>(), 3);
    EXPECT_EQ(overlay.dynamicPropertyNames(), (std::vector<JxString>{"HorizontalPolicy"}));
    // An empty JxAny removes the dynamic property, and that counts as success.
    EXPECT_TRUE(overlay.setProperty("HorizontalPolicy", jx::JxAny()));
    EXPECT_FALSE(overlay.hasProperty("HorizontalPolicy"));
}

TEST(JxObjectPropertyTest, SettingByNameRunsTheRegisteredSetter)
{
    Overlay overlay;
    // The JxAny is unpacked for the registered setter, so the equal second write is stopped by the
    // same check as a direct call.
    EXPECT_TRUE(overlay.setProperty("BoxRadius", jx::JxAny(30)));
    EXPECT_TRUE(overlay.setProperty("BoxRadius", jx::JxAny(30)));
    EXPECT_EQ(overlay.events, (std::vector<std::string>{"hook 30"}));
    EXPECT_EQ(overlay.property("BoxRadius").get<int>(), 30);
    EXPECT_TRUE(overlay.dynamicPropertyNames().empty()); // registered wins, no dynamic copy

    EXPECT_TRUE(overlay.setProperty("ObjectName", jx::JxAny(JxString("box"))));
    EXPECT_EQ(overlay.objectName(), "box");
}

TEST(JxObjectPropertyTest, AMissingNameWarnsOnceAndGivesEmpty)
{
    Overlay overlay;
    ::testing::internal::CaptureStderr();
    // Asking whether a name exists must stay quiet; only reading a missing value warns.
    EXPECT_FALSE(overlay.hasProperty("Nope"));
    // Ends the first capture, which has to happen before the next one starts: googletest allows
    // one stderr capture at a time.
    const std::string quiet = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(quiet.empty());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(overlay.property("Nope").isEmpty());
    const std::string warned = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warned.find("Property not found: Nope"), std::string::npos) << warned;
}
