// The keys of a server list cell: the dictionary (QVariantMap) the list model builds for each listed
// computer and the grid and list painters draw from. Keys that begin with "_" hold the painters' own
// state of a cell's elements (0 normal, 1 hovered, 2 pressed); the model keeps them and never reads
// them. An absent key reads as an invalid QVariant (false, 0, empty).
//
// Also the keys of the action-data dictionary the model hands to the action pane and the menus.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include "foundation/text/NString.h"

// The computer's "serverUid" (QString).
inline const QString kQDServerListCellDataUID = QStringLiteral("uid");
// "name", and the name fitted to the cell (list and grid modes).
inline const QString kQDServerListCellDataName = QStringLiteral("name");
inline const QString kQDServerListCellDataNameTruncated = QStringLiteral("nameTruncated");
// The address line, and the address fitted to the cell (list and grid modes).
inline const QString kQDServerListCellDataAddress = QStringLiteral("address");
inline const QString kQDServerListCellDataAddressTruncated = QStringLiteral("addressTruncated");
// The protocol user name, "-" when there is none.
inline const QString kQDServerListCellDataUsername = QStringLiteral("username");
// "macosx", "windows", "linux", "other", and the system's title.
inline const QString kQDServerListCellDataServerOS = QStringLiteral("serverOS");
inline const QString kQDServerListCellDataServerOSString = QStringLiteral("serverOSString");
// The protocol labels (QStringList as a list of QString variants; fitted in grid mode) and their
// title.
inline const QString kQDServerListCellDataProtocols = QStringLiteral("protocols");
inline const QString kQDServerListCellDataProtocolsString = QStringLiteral("protocolsString");
// The stored thumbnail file's contents (QByteArray); absent without a file.
inline const QString kQDServerListCellDataThumbnail = QStringLiteral("thumbnail");
// Online (absent without scanned server info) and cloud flags.
inline const QString kQDServerListCellDataIsOnline = QStringLiteral("isOnline");
inline const QString kQDServerListCellDataIsCloud = QStringLiteral("isCloud");
// 0 none, 1 establishing, 2 active, 3 error.
inline const QString kQDServerListCellDataConnectionState = QStringLiteral("connectionState");
// The spinner frame, 0 to 35.
inline const QString kQDServerListCellDataSpinnerState = QStringLiteral("spinnerState");
// A discovered computer that matches a stored one.
inline const QString kQDServerListCellDataMatchingStored = QStringLiteral("matchingStored");
inline const QString kQDServerListCellDataIsSelected = QStringLiteral("isSelected");
inline const QString kQDServerListCellDataIsMultipleSelection = QStringLiteral("isMultipleSelection");
// Grid margins and paddings of the tile.
inline const QString kQDServerListCellDataLeftMargin = QStringLiteral("leftMargin");
inline const QString kQDServerListCellDataRightMargin = QStringLiteral("rightMargin");
inline const QString kQDServerListCellDataLeftPadding = QStringLiteral("leftPadding");
inline const QString kQDServerListCellDataRightPadding = QStringLiteral("rightPadding");
inline const QString kQDServerListCellDataTopPadding = QStringLiteral("topPadding");
// The shown scanner is a stored list (not the network scanner).
inline const QString kQDServerListCellDataUsePaddingOnNameCell = QStringLiteral("usePaddingOnNameCell");

// A cell as the list and grid modes' display role hands it out: it reads as its dictionary
// (`QVariant::toMap`) and as its computer's name (`QVariant::toString`).
struct QDServerListCell {
    QVariantMap values;
};
Q_DECLARE_METATYPE(QDServerListCell)

// The connection states of a cell.
enum QDServerListConnectionState : int {
    kQDServerListConnectionNone = 0,
    kQDServerListConnectionEstablishing = 1,
    kQDServerListConnectionActive = 2,
    kQDServerListConnectionError = 3,
};

// The action-data dictionary (NString keys).
#define kQDActionDataActions NSTR("actions")
#define kQDActionDataHeader NSTR("header")
#define kQDActionDataEmptyMessage NSTR("emptyMessage")
#define kQDActionDataProtocols NSTR("protocols")
#define kQDActionDataIsOnline NSTR("isOnline")
