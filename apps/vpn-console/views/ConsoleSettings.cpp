#include "vpn-console/views/ConsoleSettings.h"

#include "core/gui/itemviews/JxAbstractItemModel.h"
#include "core/gui/itemviews/JxCompleter.h"
#include "core/gui/widgets/JxWidget.h"

#include <string>

namespace jx {
namespace {

constexpr const char* kGroup = "login";

// A stored value as text: a string itself, another kind its text form, or empty.
JxString storedText(const JxSettings& store, const char* key)
{
    return detail::anyText(store.value(key));
}

} // namespace

JxSettings consoleSettings() { return JxSettings("TARNEL", "TarnelVpnConsole"); }

JxString normalizeBaseUrl(const JxString& baseUrl)
{
    JxString trimmed = baseUrl.trimmed();
    return trimmed.empty() ? JxString(kDefaultServerBaseUrl) : trimmed;
}

JxString loadLoginBaseUrl()
{
    JxSettings store = consoleSettings();
    store.beginGroup(kGroup);
    return normalizeBaseUrl(storedText(store, "baseUrl"));
}

JxString loadLastEmail()
{
    JxSettings store = consoleSettings();
    store.beginGroup(kGroup);
    return storedText(store, "lastEmail").trimmed();
}

std::vector<JxString> loadEmailHistory(const JxSettings& store)
{
    std::vector<JxString> list;
    for (const std::string& entry : store.emailHistory())
        list.emplace_back(entry);
    return list;
}

std::vector<JxString> loadKnownEmails()
{
    JxSettings store = consoleSettings();
    store.beginGroup(kGroup);
    return loadEmailHistory(store);
}

void saveLogin(const JxString& baseUrl, const JxString& email)
{
    const JxString trimmed = email.trimmed();
    if (trimmed.empty())
        return;
    JxSettings store = consoleSettings();
    store.beginGroup(kGroup);
    // Texts two levels down: the store refuses only what nests deeper than a file may.
    (void)store.setValue("baseUrl", JxAny(normalizeBaseUrl(baseUrl)));
    (void)store.setValue("lastEmail", JxAny(trimmed));
    // Newest first; a stored form of the same address in any letter case drops out.
    (void)store.rememberEmail(trimmed);
    store.endGroup();
    // Dropping the store writes the file; a failed write is logged there.
}

void rememberLogin(const JxString& baseUrl, const JxString& email, JxString& savedBaseUrl, JxString& lastEmail,
                   std::vector<JxString>& knownEmails, JxCompleter* completer)
{
    if (email.trimmed().empty())
        return;
    saveLogin(baseUrl, email);
    savedBaseUrl = loadLoginBaseUrl();
    lastEmail = loadLastEmail();
    knownEmails = loadKnownEmails();
    if (completer != nullptr)
        completer->setStringList(knownEmails);
}

} // namespace jx
