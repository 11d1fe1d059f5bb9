// VpnJson.h: the console's reading of the agent's JSON payloads.
//   JxJsonObject session = parseJsonObject(payload);
//   JxString email = jsonObjectText(session, "email"); // core/types/JxJsonObject.h
// Payloads are foreign: nothing here throws on their content or reports it.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

namespace jx {

// The root object of the JSON text; an empty object when the text is not JSON or its
// root is another kind (the parser's message is dropped).
JxJsonObject parseJsonObject(const JxString& text);

} // namespace jx
