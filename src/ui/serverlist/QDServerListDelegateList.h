// The painter of the computer list's list mode: one row per computer, as high as the theme's list row
// (80 pixels), with a framed thumbnail at the left (or a grey placeholder with its system's picture),
// the name, the address with the cloud mark, a bar of protocol badges (led by the online badge) and,
// at the right, the busy spinner while a connection is made or else the star of a discovered computer
// that is also stored. It draws the cell dictionary as the list model hands it out and runs the row's
// star button with the same hover, press and release steps as the grid painter.
//
// Badges are drawn once per (text, first, last) into a process-wide cache (GUI thread only) and copied
// from it afterwards; the labels come from a small fixed set of protocol names.
//
// Made once by the server table view and kept for its lifetime. GUI thread only.
#pragma once

#include <QFont>
#include <QIcon>
#include <QList>
#include <QMap>

#include "ui/serverlist/QDServerListStarDelegate.h"

class QDServerListModel;

class QDServerListDelegateList : public QDServerListStarDelegate {
    Q_OBJECT
public:
    explicit QDServerListDelegateList(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static QSize rowSize();
    QFont nameFont() const { return nameFont_; }
    QFont addressFont() const { return addressFont_; }

    // The widths the model's text fitting leaves free.
    int nameInset(bool withStar) const;
    int starColumnWidth() const;

    QIcon iconForId(int id) const { return icons_.value(id); }
    QSize iconSize(int id) const;
    static QSize logicalIconSize(const QIcon& icon);
    QPixmap pixmapForId(int id) const;
    static QPixmap scaledPixmap(const QIcon& icon, const QSize& size);
    static QPixmap thumbnailPixmap(const QByteArray& bytes);

    // Badges: the online badge has the text "__isonline__" and is square.
    int badgeWidth(const QString& text) const;
    int badgeHeight() const;
    QPixmap badgePixmap(const QString& text, bool first, bool last) const;
    // Draws the badge at the position; answers its width in logical pixels.
    int drawBadge(QPainter* painter, const QPoint& position, const QString& text, bool first,
                  bool last) const;
    // How many badges the process-wide cache holds.
    static int badgeCacheSize();

private:
    void loadIcons();
    void drawThumbnail(QPainter* painter, const QRect& r, const QVariantMap& cell) const;
    QRect starRect(const QRect& cellRect) const;
    QRect starButtonRect(const QRect& cellRect, const QVariantMap& cell) const override;

    QMap<int, QIcon> icons_;
    QList<QIcon> spinnerFrames_;
    QFont nameFont_;
    QFont addressFont_;
    QFont badgeFont_;
};
