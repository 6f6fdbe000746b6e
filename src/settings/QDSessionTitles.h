// The user part of a remote session's title in a session choice: "long name (domain\user)", or
// "domain\user" when the long name is missing or the same as the user name. Shared by the
// connect-progress window's session list and the multi-viewer's.
#pragma once

#include "foundation/text/NString.h"

class NDictionary;

// `session` holds "domain", "username" and "longUsername" (each may be missing).
NRef<NString> qdSessionUserTitle(NDictionary* session);
