#include "core/object/JxObject.h"
#include "core/object/JxProperties.h"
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
    auto& entry = properties_->registered[name];
    entry = {std::move(setter), std::move(getter), typeName, declaringClass};
}

bool JxObject::hasProperty(std::string_view name) const
{
    if (properties_ && properties_->registered.find(name) != properties_->registered.end())
        return true;
    return name == ObjectNameProperty;
}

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
    if (name == ObjectNameProperty)
        return const_cast<JxString*>(&objectName_);
    return nullptr;
}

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
