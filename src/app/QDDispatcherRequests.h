// The readers of connection requests that come from outside the program: command-line arguments
// (from this start or handed over by a later one), connection links, quick-connect texts and what
// the user types into the main window's quick-connect field. They
// only read and classify; the Dispatcher (QDDispatcher.h) acts on what they answer. Kept apart so
// that every reader can be tested and fuzzed on its own.
//
// Links and arguments may carry passwords, access codes and tokens, so whatever is logged of them
// goes through `qdRedactedRequestText` first.
//
// Stateless; any thread.
#pragma once

#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NResult.h"
#include "foundation/io/NFileManager.h"
#include "settings/QDServerInfo.h"

// What one command-line argument asks for.
enum class QDArgumentKind {
    kSwitch,   // begins with "-" (after trimming): read by the start-up and the logger
    kFile,     // names an existing file: a recording or a connection file
    kURL,      // parses as a link
    kIgnored,  // none of these
};

// The kind of one argument; a null file manager treats every path as missing.
QDArgumentKind qdArgumentKind(NString* argument, NFileManager* files);

// The Bonjour service part that is removed from every link before it is parsed, so that a VNC
// server's service name can stand as its host.
#define kQDDispatcherBonjourServicePart NSTR("_rfb._tcp.")
// The host of links that name a stored computer, and its parameter.
#define kQDDispatcherStoredHost NSTR("stored")
#define kQDDispatcherByNameParameter NSTR("byName")
#define kQDDispatcherFullscreenParameter NSTR("fullscreen")

// One link, read.
struct QDURLRequest {
    NRef<NURL> url;                // null: the text did not parse
    NRef<NDictionary> parameters;  // the query's and fragment's parameters (never null when url is set)
    bool fullscreen = false;       // "fullscreen" is "yes" in any letter case
    bool stored = false;           // the host is "stored" in any letter case
    NRef<NString> byName;          // the stored form's name, null when missing or not a text
};

QDURLRequest qdReadURLRequest(NString* text);

// The text with the values of secret parameters (names holding "password", "accesscode", "token" or
// "ticket" in any letter case, percent escapes decoded) and every link's user password replaced by
// "<REDACTED>": also those of links inside the text (a parameter's value), plain or percent-encoded
// (up to three times). Anything else is kept as it is, and a redacted text is its own redaction.
std::string qdRedactedRequestText(const std::string& text);
NRef<NString> qdRedactedRequestText(NString* text);
// The arguments redacted one by one, as "[a, b, ...]".
NRef<NString> qdRedactedArguments(NArray* arguments);

// A quick-connect text, read by the server list's grammar (servers/QDQuickConnect.h): "<machine uid>
// <VNC|RDP|TARN>[ <port>]" with single blanks. Status 0 with the address and a connection of the
// protocol's type and port (5900 for VNC, 3389 for RDP, 0 for TARN when none is given; a port text
// that is no number gives 0); NResultFail (nothing else set) for any other text, among them a port
// above 65535.
struct QDQuickConnectText {
    NResult status = NResultFail;
    NRef<NString> address;
    NRef<QDServerInfoConnection> connection;
};

QDQuickConnectText qdParseQuickConnectString(NString* text);

// A text typed into the main window's quick-connect field in the forms users of other viewers type,
// written as the quick-connect grammar reads it: the protocol word in any letter case and any run of
// blanks between the words ("host vnc  5902" is "host VNC 5902"), and a VNC viewer's "host::port" and
// "host:N" (N below 100 a display number, port 5900 + N; else the port), also with an IPv6 address in
// brackets, as "host VNC port". Any other text is answered as it is.
NRef<NString> qdTypedQuickConnectText(NString* text);

// What a text typed into the main window's quick-connect field asks for. The text is taken as it is
// given (the caller trims it). An existing file wins, then a VNC viewer's colon form, then a link (as
// on the command line), then a quick-connect text (`qdTypedQuickConnectText`).
enum class QDTypedAddressKind {
    kEmpty,         // nothing to open
    kFile,          // names an existing file: a recording or a connection file
    kURL,           // parses as a link
    kQuickConnect,  // a quick-connect text (qdParseQuickConnectString)
    kBadLink,       // written as a link ("<scheme>://...") but does not parse: a port above 65535 or
                    // not a number, an IPv6 host without brackets, a broken escape
    kUnreadable,    // none of these (a switch, "host:99999", a bare host, ...)
};

// The kind of a typed text; a null file manager treats every path as missing.
QDTypedAddressKind qdTypedAddressKind(NString* text, NFileManager* files);
