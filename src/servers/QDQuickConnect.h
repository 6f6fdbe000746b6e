// Quick-connect strings: one connection of a cloud computer named by a short text, "<machine uid>
// <word>[ <port>]" with single blanks, the word "VNC", "RDP" or "TARN" (exactly, in capitals) and the
// port in decimal. The same text names the connection's subsetting, its subsetting file (without the
// escape of the file name) and the keychain service of its secrets, and it stands in the connection
// history for a cloud connection. The server list, the Dispatcher and the local HTTP API all read it
// through `qdParseQuickConnectText`, so there is one grammar.
//
// Reading, component by component (split at every blank, so two blanks in a row give an empty
// component):
// - fewer than two components: refused;
// - the first component is the machine uid (handed out even when a later step refuses the text); an
//   empty one names no computer and refuses the text;
// - the second must be one of the three words ("SSH", or a word in other capitals, is refused);
// - the third, when there is one, is the port: a text of decimal digits gives its value, any other
//   text gives 0; a value above 65535 is no port and refuses the text; components after it are
//   ignored. Without a third the port is the word's default: 5900, 3389, or 0 for TARN.
//
// Plain functions; no state, any thread.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "settings/QDServerInfo.h"

// The words and the highest port.
#define kQDQuickConnectWordVNC NSTR("VNC")
#define kQDQuickConnectWordRDP NSTR("RDP")
#define kQDQuickConnectWordTARN NSTR("TARN")
constexpr int64_t kQDQuickConnectMaxPort = 65535;

// 0 with the connection (its type and port) handed out; -1 (NResultFail) for a text that does not
// read, with the connection set to null. The machine uid is handed out as soon as the text has two
// components. Either out pointer may be null.
NResult qdParseQuickConnectText(NString* text, NRef<NString>* machineUID,
                                NRef<QDServerInfoConnection>* connection);
