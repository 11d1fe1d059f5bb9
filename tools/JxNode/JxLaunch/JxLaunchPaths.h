// JxLaunchPaths.h: how unit entries find their programs and folders: lexical joins,
// resolution from the base directory, the ".exe" rules and the launcher-wide preference.
//   JxString program = jx::launch::resolveExecutable(baseDir, "bin/tool", preferExe);
// Any thread; the functions keep no state. Paths stay text: '\' counts as '/', and a
// drive letter counts as absolute, so documents written elsewhere still read.
#pragma once
#include "core/types/JxJsonObject.h"
#include "core/types/JxString.h"

namespace jx::launch {

// The text of a member, empty when the key is absent (a present null reads "null").
JxString memberText(const JxJsonObject& object, const char* key);
JxJsonObject jsonObjectOrEmpty(const JxJsonValue& value);
JxJsonArray jsonArrayOrEmpty(const JxJsonValue& value);

// Begins with '/' or '\', or its second character is ':'.
bool isAbsolutePath(const JxString& path);
// base + "/" + relative with '\' as '/', trailing '/' of base and leading '/' of relative
// removed; an empty base gives relative unchanged.
JxString joinPath(const JxString& base, const JxString& relative);
// Empty for an empty path; else absolute as is or joined to baseDir, then made absolute.
JxString resolvePath(const JxString& baseDir, const JxString& path);
// The last '.' lies after the last '/' and '\'.
bool hasFileExtension(const JxString& path);
// resolvePath when it names a regular file, else empty.
JxString existingFileOrEmpty(const JxString& baseDir, const JxString& path);
// The part before the last separator in '/' form ("/x" gives "/"); empty for a bare name.
JxString directoryOf(const JxString& path);
// An existing program file for the entry's "executable", or empty. A name with an
// extension never gains one; "x.exe" falls back to "x". Without an extension preferExe
// picks whether "x.exe" or "x" is tried first.
JxString resolveExecutable(const JxString& baseDir, const JxString& executable, bool preferExe);
// 1 when the entries lean to ".exe" names, -1 when to plain names, 0 undecided.
int exeSuffixVote(const JxString& baseDir, const JxJsonArray& entries);
// The containers' vote, else the nodes'; true unless the vote is -1.
bool detectPreferExe(const JxJsonObject& desiredState, const JxString& baseDir);

} // namespace jx::launch
