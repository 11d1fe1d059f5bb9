// JxJsonPath.h: flat slash keys ('login/baseUrl') over nested JSON objects, as the
// settings store keeps them.
//   jx::detail::insertJsonPath("login/baseUrl", JxJsonValue("u"), root);
//   std::map<JxString, JxJsonValue> flat; jx::detail::flattenJson("", JxJsonValue(root), flat);
// The caller's thread; the containers are changed in place.
#pragma once
#include "core/types/JxJsonObject.h"

#include <map>

namespace jx::detail {

// Puts a copy of value at the path ('\' counts as '/') inside root, creating objects on
// the way and replacing scalars on the way by objects. Empty pieces are skipped; a path
// whose last piece is empty stores nothing.
void insertJsonPath(const JxString& path, const JxJsonValue& value, JxJsonObject& root);
// Adds one entry per leaf of value under prefix ("a/b"); arrays are leaves, empty objects
// add nothing.
void flattenJson(const JxString& prefix, const JxJsonValue& value, std::map<JxString, JxJsonValue>& flat);
// How deep insertJsonPath(path, value, root) nests root's document: the root object, one
// object per piece of the path but the last, and the objects and arrays of value (a path
// ending in a separator: one object per piece, no value). 0 for a path of no piece. Any
// count above limit stands for "deeper": a deep value costs at most limit steps down.
int jsonPathDepth(const JxString& path, const JxJsonValue& value, int limit);

} // namespace jx::detail
