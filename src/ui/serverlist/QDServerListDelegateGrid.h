// The painter of the computer list's grid mode: one tile per computer with a thumbnail of its screen
// (or a grey placeholder with its system's picture), its name with the favourite star of a discovered
// computer that is also stored, the address with the cloud mark, the protocol labels and the online
// dot, and the busy spinner over the thumbnail while a connection is made. It draws the cell
// dictionary the list model hands out, as it is; the texts arrive already fitted, and the insets this
// painter reports to the model make the fitting match the drawing.
//
// It also runs the tile's buttons (the star): the hover, press and release steps compute the cell's
// "_entireCell" and "_buttonsState" values, which the view stores through the model; a press and a
// release on the same hovered star make the model report the star action.
//
// Made once by the server table view and kept for its lifetime; icons are loaded at construction.
// GUI thread only.
#pragma once

#include <QIcon>
#include <QList>
#include <QMap>

#include "ui/serverlist/QDServerListStarDelegate.h"

class QDServerListModel;

class QDServerListDelegateGrid : public QDServerListStarDelegate {
    Q_OBJECT
public:
    explicit QDServerListDelegateGrid(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QSize cellSize() const { return QSize(cellWidth_, cellHeight_); }
    static QFont nameFont();
    static QFont addressFont();

    // The widths the model's text fitting leaves free.
    int nameInset(bool withStar) const;
    int statusInset(bool online, bool cloud) const;
    static int protocolSpacing() { return 6; }
    static int protocolsMargin() { return 10; }

    QIcon iconForId(int id) const { return icons_.value(id); }
    QSize iconSize(int id) const;
    static QSize logicalIconSize(const QIcon& icon);
    QPixmap pixmapForId(int id) const;
    static QPixmap scaledPixmap(const QIcon& icon, const QSize& size);
    static QPixmap thumbnailPixmap(const QByteArray& bytes);

private:
    // The tile's inner rectangle (the tile less its margins, paddings and 10 pixels a side).
    static QRect innerRect(const QRect& cellRect, const QVariantMap& cell);
    QRect starRect(const QRect& cellRect, const QVariantMap& cell) const;
    QRect starButtonRect(const QRect& cellRect, const QVariantMap& cell) const override;
    int lineHeight() const;

    QMap<int, QIcon> icons_;
    QList<QIcon> spinnerFrames_;
    int32_t cellWidth_ = 190;
    int32_t cellHeight_ = 195;
};
