// Import of ".vncloc" files: an XML property list whose root dictionary names a VNC server by its
// "URL" (such as vnc://host:5901). Makes new VNC settings (not saved) with the caller's name, the
// URL's host as the address and its port when it has one; every other entry is ignored, and so are
// the URL's user, password, path and query. A binary property list is refused.
//
// Stateless; log tag "VNCLocationImport".
#pragma once

#include "foundation/containers/NData.h"
#include "security/NKeychain.h"
#include "settings/RFBSettings.h"

// NResultOK with the new settings; NResultFail when the data is not an XML property list with a
// dictionary root, has no text "URL", or the URL does not parse or names no host. No settings then.
NResult importVNCLocation(NString* name, NData* data, NKeychain* keychain, NRef<RFBSettings>* settings);
