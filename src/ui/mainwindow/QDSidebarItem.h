// The small widgets of the main window's sidebar:
// - QDSidebarItem: one fixed entry (the cloud account, quick connect or the nearby computers), a flat
//   checkable button painted with its image (the account's round picture for the cloud entry when
//   there is one), its title, for the cloud entry a status line, and for the nearby entry the number of
//   computers found ("999+" above 999). A checked entry ignores presses; nothing can be dropped on it.
// - QDSidebarSectionLabel: the section title above the groups, in upper case.
// - QDSidebarTabOrder: the order in which the Up and Down keys move through the sidebar's parts.
//
// Owned by the sidebar's base widget (the tab order by the sidebar's controller). GUI thread only.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPushButton>
#include <QString>

class NData;

enum QDSidebarItemKind : int {
    kQDSidebarItemKindCloud = 0,
    kQDSidebarItemKindQuickConnect = 1,
    kQDSidebarItemKindNearby = 2,
};

// The largest account picture the cloud entry decodes: its bytes and its sides in pixels. The picture
// comes from the network; a bigger one keeps the previous picture.
constexpr int kQDSidebarPictureMaxBytes = 1024 * 1024;
constexpr int kQDSidebarPictureMaxSide = 1024;

class QDSidebarItem : public QPushButton {
    Q_OBJECT
public:
    explicit QDSidebarItem(int kind, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void setCount(quint64 count);
    // Decodes the image into the round picture; null data clears it, undecodable data keeps the old one.
    void setPicture(NData* image);

    int kind() const { return kind_; }
    QString title() const { return title_; }
    QString elidedTitle() const { return elidedTitle_; }
    QString subtitle() const { return subtitle_; }
    QString elidedSubtitle() const { return elidedSubtitle_; }
    quint64 count() const { return count_; }
    QPixmap picture() const { return picture_; }
    // The counter's text ("" without a count).
    QString counterText() const;
    QFont titleFont() const;
    QFont subtitleFont() const;
    // The rectangle the texts are elided to.
    QRect textRect() const;

signals:
    void contextMenuRequested(QPoint pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;

private:
    void elide();
    QFont counterFont() const;

    int kind_;
    QString title_;
    QString elidedTitle_;
    QString subtitle_;
    QString elidedSubtitle_;
    QPixmap picture_;
    quint64 count_ = 0;
    QIcon icon_;
    QIcon selectedIcon_;
};

class QDSidebarSectionLabel : public QLabel {
public:
    QDSidebarSectionLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
};

class QDSidebarTabOrder : public QObject {
    Q_OBJECT
public:
    explicit QDSidebarTabOrder(QObject* parent = nullptr) : QObject(parent) {}

    // Appends the object (one already listed moves to the end). The objects are not owned.
    void addObject(QObject* object);
    int indexOf(QObject* object) const { return objects_.indexOf(object); }
    // Emits selectObject with the object after (before) the given one; false when there is none.
    bool selectNext(QObject* object);
    bool selectPrevious(QObject* object);

signals:
    void selectObject(QObject* object);

private:
    QList<QObject*> objects_;
};
