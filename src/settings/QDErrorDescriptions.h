// The user message of every negative result code a connection, a login, a session end or a proxy check
// can report.
//
// One fixed table: each code with its English source text and translator comment; the text goes
// through the localisation call. A few codes use the detail text the failing session supplies (the
// VNC server's own reason, the RDP control's description, the QDP server's refusal). The function
// keeps no state and may be called on any thread the localisation call may run on.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

// The address appended to the message of the display-capture failure on a remote Mac.
constexpr char kQDHelpURLMacDisplayCapture[] = "https://help.quendal.net/agent/mac-permissions";
// The address appended to the message asking to update the Remote Desktop control.
constexpr char kQDHelpURLRemoteDesktopControl[] =
    "https://learn.microsoft.com/windows-server/remote/remote-desktop-services/clients/"
    "remote-desktop-clients";

// One row of the table. A null message: the code has no text of its own (only its detail text).
struct QDErrorDescription {
    int32_t code;
    const char* message;
    const char* comment;
};

// The table, ordered as the codes' areas; `count` receives the number of rows.
const QDErrorDescription* qdErrorDescriptions(uint64_t* count);

// The message of the code (never null): the row's translated text; the detail text itself for the
// codes whose messages are the failing side's own (-1, -2003, -2050, -2062, -3203); "RD gateway
// error: " with the detail for -3034; a help address after the texts of -10133 and -3201; the
// translated "Unknown error", a blank and the code for a code without a row. An empty detail text
// counts as none.
NRef<NString> errorDescriptionForCode(int32_t code, NString* detail);
