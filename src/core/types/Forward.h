// Forward.h: forward declarations of the value types, for headers that only name them.
// Any thread.
#pragma once

namespace jx {
class JxString;
enum class JxCaseSensitivity : int;
class JxAny;
template <typename T>
class JxBadge;
class JxCrypto;
class JxJsonArray;
class JxJsonDocument;
class JxJsonKey;
class JxJsonObject;
class JxJsonValue;
template <class Enum>
class JxFlagSet;
template <class T>
class JxVector;
template <class T>
class JxList;
enum class CursorType : int;
enum class EchoModeEnum : int;
enum class FocusPolicyEnum : int;
enum class DrawTextFormat : unsigned int;
enum class WindowFlag : unsigned int;
enum class EntryType : unsigned int;
} // namespace jx
