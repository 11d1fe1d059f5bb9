// ConsoleSettings.h: what the console keeps between runs, all about signing in: the
// server base URL, the last e-mail and the e-mail history of the sign-in completer, in
// the group "login" of $XDG_CONFIG_HOME/TARNEL/TarnelVpnConsole/settings.json.
//   saveLogin(baseUrlEdit->text(), emailEdit->text());
//   JxString url = loadLoginBaseUrl(); // never empty
// GUI thread only. Every call opens a fresh store (reading the file) and drops it (writing
// it when a value was set); a missing or broken file reads as the defaults, and a failed
// write is only logged.
#pragma once
#include "core/fs/JxSettings.h"
#include "core/types/JxString.h"

#include <vector>

namespace jx {

class JxCompleter;

// The server used when none was typed; also the sign-in field's placeholder.
inline constexpr const char* kDefaultServerBaseUrl = "https://vpn.tarnel.example";
// The placeholder of the sign-in dialog's e-mail field.
inline constexpr const char* kEmailPlaceholder = "name@tarnel.example";

// The console's store, path resolved and file loaded.
JxSettings consoleSettings();
// The trimmed text; the default server base URL when that is empty.
JxString normalizeBaseUrl(const JxString& baseUrl);

// "login/baseUrl" normalised; a stored value of another kind counts as its text form.
JxString loadLoginBaseUrl();
// "login/lastEmail", trimmed; empty when missing.
JxString loadLastEmail();
// "emailHistory" of the store's current group, split at line feeds and normalised.
std::vector<JxString> loadEmailHistory(const JxSettings& store);
// The "login" group's history, from a fresh store.
std::vector<JxString> loadKnownEmails();

// Stores the base URL (normalised), the trimmed e-mail as the last one and as the newest
// of the history. A blank e-mail does nothing: the file is not even opened.
void saveLogin(const JxString& baseUrl, const JxString& email);
// saveLogin, then reads the three values back into the outs and hands the known
// e-mails to the completer when there is one. A blank e-mail does nothing at all.
void rememberLogin(const JxString& baseUrl, const JxString& email, JxString& savedBaseUrl, JxString& lastEmail,
                   std::vector<JxString>& knownEmails, JxCompleter* completer);

} // namespace jx
