// What the computer list's painters share: the theme elements they draw with, the icon ids of their
// icon tables, the loading and scaling of their icons for the screen's pixel ratio, the decoding of a
// thumbnail, and the hover, press and release steps of a cell's buttons (the clickable icons drawn in
// a cell, whose states the cell dictionary keeps under "_buttonsState"). Free functions without state;
// GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include "widgets/QDTheme.h"

class QDServerListModel;
class QModelIndex;
class QRect;
class QPoint;

// Theme colour elements (QDTheme.h holds the table) and their states.
using QDServerListThemeColor = QDThemeColor;
enum QDServerListThemeState : uint8_t {
    kQDThemeStateNormal = 0,
    kQDThemeStateSelected = 1,
    kQDThemeStateSelectedInactive = 3,
};
// Theme metrics.
using QDServerListThemeMetric = QDThemeMetric;

// The painters' icon ids.
enum QDServerListIconId : int {
    kQDServerListIconStar = 1,
    kQDServerListIconStarHovered = 2,
    kQDServerListIconStarPressed = 3,
    kQDServerListIconCloud = 8,
    kQDServerListIconPreviewOther = 15,
    kQDServerListIconPreviewLinux = 16,
    kQDServerListIconPreviewMac = 17,
    kQDServerListIconPreviewWin = 18,
};

// The cell state keys and the cell buttons' states.
inline const QString kQDServerListCellEntireCell = QStringLiteral("_entireCell");
inline const QString kQDServerListCellButtonsState = QStringLiteral("_buttonsState");
inline const QString kQDServerListStarButton = QStringLiteral("star");
enum QDServerListElementState : int {
    kQDServerListElementIdle = 0,
    kQDServerListElementHovered = 1,
    kQDServerListElementPressed = 2,
};

namespace qdserverlistpaint {

// The placeholder thumbnail (4:3, grey), the frame around a thumbnail, the name's and the address's
// ink, the big spinner's size and the gap between marks and labels.
constexpr int kPlaceholderWidth = 320;
constexpr int kPlaceholderHeight = 240;
constexpr int kSpinnerSize = 38;
constexpr int kMarkSpacing = 6;
inline const QColor kPlaceholderColor{0x68, 0x68, 0x68};
inline const QColor kFrameColor{0xc9, 0xc9, 0xc9};
inline const QColor kNameColor{0x34, 0x34, 0x34};
inline const QColor kAddressColor{0x64, 0x64, 0x64};

// A value rounded half up to an integer.
int roundHalfUp(double value);
// The font's height less its leading.
int textHeight(const QFont& font);

QColor themeColor(uint16_t element, uint8_t state);
int themeMetric(uint16_t element);
// The application font with the pixel size of the metric.
QFont fontWithMetric(uint16_t element);

// The icons every painter loads (cloud, the systems' pictures) and the 36 frames of the big spinner.
void loadCommonIcons(QMap<int, QIcon>* icons, QList<QIcon>* spinnerFrames);
// The placeholder picture's icon id for a "serverOS" value.
int osIconId(const QString& serverOS);

// (-1, -1) for a null icon; else the first available size over the high-resolution factor (2 on a
// high-density screen, else the application's pixel ratio), rounded.
QSize logicalIconSize(const QIcon& icon);
// The icon's pixmap at size × the application's pixel ratio, with that ratio set.
QPixmap scaledPixmap(const QIcon& icon, const QSize& size);
// The pixmap of the bytes (format from the data); null for empty or undecodable bytes.
QPixmap thumbnailPixmap(const QByteArray& bytes);
// The icon's pixmap fitting the box (mode Normal, state Off), scaled to it keeping the aspect ratio.
QPixmap fittedPixmap(const QPixmap& source, const QSize& box, bool scaleUp);

// The cell button steps, over the painter's hit test and its button-pressed flag.
using ButtonsHitTest = QMap<QString, bool>;
QVariantMap hoverCellData(const ButtonsHitTest& hits);
QVariantMap pressCellData(const ButtonsHitTest& hits, const QVariantMap& cell, bool* isStar,
                          bool* buttonPressed);
QVariantMap releaseCellData(const ButtonsHitTest& hits, const QVariantMap& cell, QDServerListModel* model,
                            const QModelIndex& index, bool* buttonPressed);
// The star's state in the cell (0 when absent).
int starState(const QVariantMap& cell);

}  // namespace qdserverlistpaint
