// File names of stored items. An item's file in the items folder is named after its uid, and uids
// come from files and from the cloud, so a uid never names a file as it is: every UTF-16 unit that
// could leave the folder, hide the file or confuse the escape itself becomes "%" and exactly four
// lower-case hexadecimal digits. Escaped are "%", "/", "\", NUL and the other control characters
// (below 0x20, and 0x7f), and a "." at the start (so ".", ".." and ".name" stay plain file names in the
// folder). Every other unit stands for itself, so the GUID uids the program makes, and the files of
// older folders named after them, keep their names. The fixed width makes the escape reversible:
// `uidFromEscapedName` gives back exactly the uid. An empty or missing uid names no file.
//
// Plain functions; no state, any thread.
#pragma once

#include "foundation/text/NString.h"

namespace qdserverfiles {

// The escaped uid, or null for a null or empty uid.
NRef<NString> escapedUid(NString* uid);
// The uid an escaped name stands for, or null when the name is no escape's result (a unit that
// should have been escaped, or a "%" not followed by four hexadecimal digits).
NRef<NString> uidFromEscapedName(NString* name);
// The escaped uid, ".", and the extension; null for a null or empty uid.
NRef<NString> fileNameForUid(NString* uid, NString* extension);
// The uid of a file name with the extension (exactly that extension after the last "."), or null.
NRef<NString> uidOfFileName(NString* name, NString* extension);

}  // namespace qdserverfiles
