/*
 * Gives objects properties that are looked up by name at run time. A name is resolved in a fixed
 * order: first the registered table, where values are reached through setter and getter callbacks
 * that work on untyped addresses, then the built-in object name, and last the dynamic table, which
 * stores JxAny values directly. The table object is created on the first registration or first
 * stored dynamic value, so every lookup allows for its absence. setProperty checks and converts
 * types before it calls a setter, whereas the address-based calls leave the type to the caller.
 */
#include "core/object/JxObject.h"
#include "core/object/JxProperties.h"
#include "core/log/JxLog.h"
#include "core/types/JxAny.h"
#include "core/types/JxTypeName.h"

namespace jx {

namespace {

constexpr std::string_view ObjectNameProperty = "ObjectName";

} // namespace

void JxObject::registerProperty(const JxString& name, std::function<void(void*)> setter,
                                std::function<void*()> getter, const JxString& typeName,
                                const JxString& declaringClass)
{
    if (!properties_)
        properties_ = std::make_unique<detail::PropertyTable>();
    // Registering a name again replaces its callbacks. A dynamic value of the same name stays
    // stored, but property() then finds the registered entry first.
    auto& entry = properties_->registered[name];
    entry = {std::move(setter), std::move(getter), typeName, declaringClass};
}

bool JxObject::hasProperty(std::string_view name) const
{
    if (properties_ && (properties_->registered.find(name) != properties_->registered.end() ||
                        properties_->dynamic.find(name) != properties_->dynamic.end()))
        return true;
    return name == ObjectNameProperty;
}

JxAny JxObject::property(std::string_view name) const
{
    JxAny::ensureBuiltinTypes_({});
    if (properties_) {
        auto it = properties_->registered.find(name);
        if (it != properties_->registered.end()) {
            // The getter yields the address of the value, and the registered type name tells
            // fromVoidPtr how to read it. Without a getter the address is null.
            void* address = it->second.getter ? it->second.getter() : nullptr;
            return JxAny::fromVoidPtr(address, it->second.typeName);
        }
    }
    if (name == ObjectNameProperty)
        return JxAny(objectName_);
    if (properties_) {
        auto it = properties_->dynamic.find(name);
        if (it != properties_->dynamic.end())
            return it->second;
    }
    JX_LOG_WARNING("jx.core.object.jxobject") << "Property not found: " << name;
    // An unknown name gives an empty JxAny, so callers that must tell it from an empty value
    // should ask hasProperty first.
    return JxAny();
}

bool JxObject::setProperty(std::string_view name, const JxAny& value)
{
    auto setRegistered = [&](const std::function<void(void*)>& setter, const std::string& typeName) {
        if (!setter)
            return false;
        // On an exact type match the setter reads straight from the caller's value, with no
        // conversion.
        if (value.typeName() == typeName) {
            setter(value.data());
            return true;
        }
        JxAny converted = value.isEmpty() ? JxAny() : value.convert(typeName);
        // The setter casts its pointer without checking, so a result of any other type has to be
        // rejected here. An empty value ends here as well and is not written.
        if (converted.isEmpty() || converted.typeName() != typeName)
            return false;
        setter(converted.data());
        return true;
    };
    if (properties_) {
        auto it = properties_->registered.find(name);
        // A failed registered write is final: it returns false and does not fall through to create
        // a dynamic property that lookups would hide.
        if (it != properties_->registered.end())
            return setRegistered(it->second.setter, it->second.typeName);
    }
    if (name == ObjectNameProperty) {
        return setRegistered([this](void* v) { setObjectName(*static_cast<const JxString*>(v)); },
                             std::string(detail::typeName<JxString>()));
    }
    // Storing an empty value is how a dynamic property is removed. The result is true even if none
    // existed.
    if (value.isEmpty()) {
        if (properties_)
            properties_->dynamic.erase(std::string(name));
        return true;
    }
    if (!properties_)
        properties_ = std::make_unique<detail::PropertyTable>();
    properties_->dynamic.insert_or_assign(std::string(name), value);
    return true;
}

// Registered properties and the built-in object name are left out.
std::vector<JxString> JxObject::dynamicPropertyNames() const
{
    std::vector<JxString> names;
    if (properties_) {
        for (const auto& [name, value] : properties_->dynamic)
            names.emplace_back(name);
    }
    return names;
}

// Dynamic properties give an empty string here, the same as unknown names.
JxString JxObject::propertyTypeName(std::string_view name) const
{
    if (properties_) {
        auto it = properties_->registered.find(name);
        if (it != properties_->registered.end())
            return JxString(it->second.typeName);
    }
    if (name == ObjectNameProperty)
        return JxString(detail::typeName<JxString>());
    return {};
}

JxString JxObject::propertyClassName(std::string_view name) const
{
    if (properties_) {
        auto it = properties_->registered.find(name);
        if (it != properties_->registered.end())
            return JxString(it->second.declaringClass);
    }
    if (name == ObjectNameProperty)
        return staticClassName();
    return {};
}

void* JxObject::propertyAddress(std::string_view name) const
{
    if (properties_) {
        auto it = properties_->registered.find(name);
        if (it != properties_->registered.end())
            return it->second.getter ? it->second.getter() : nullptr;
    }
    // This is the member itself, so a write through the address bypasses setObjectName.
    if (name == ObjectNameProperty)
        return const_cast<JxString*>(&objectName_);
    return nullptr;
}

// No type is checked: `value` must point to an object of the type that propertyTypeName reports.
// Dynamic properties cannot be set this way and return false.
bool JxObject::setPropertyFromAddress(std::string_view name, const void* value)
{
    if (value == nullptr)
        return false;
    if (properties_) {
        auto it = properties_->registered.find(name);
        if (it != properties_->registered.end()) {
            if (!it->second.setter)
                return false;
            it->second.setter(const_cast<void*>(value));
            return true;
        }
    }
    if (name == ObjectNameProperty) {
        setObjectName(*static_cast<const JxString*>(value));
        return true;
    }
    return false;
}

} // namespace jx
