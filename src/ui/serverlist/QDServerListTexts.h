// What the list model reads of any computer-like item (a stored or discovered computer, or a cloud
// computer entry), whichever class it is: the scanned server record and connection, the system's
// title and the protocols' title.
//
// GUI thread only; no state.
#pragma once

#include <QString>

#include "foundation/core/NObject.h"

// The list model's log tag.
constexpr char kQDServerListModelTag[] = "ServerListModel";

class QDCommonSettings;
class QDServerInfo;
class QDServerInfoConnection;

// The item's "scannedServerInfo" / "scannedServerInfoConnection", or null.
NRef<QDServerInfo> qdServerListScannedInfo(QDCommonSettings* settings);
NRef<QDServerInfoConnection> qdServerListScannedConnection(QDCommonSettings* settings);
// "Windows 10", "macOS 14", "Linux" or empty, as a computer's settings show it.
QString qdServerListHostOSTitle(QDCommonSettings* settings);
