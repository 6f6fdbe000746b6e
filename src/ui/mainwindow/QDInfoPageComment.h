// The explanation below an info page's message: rich text with links in a column of fixed width.
// Its text is laid out once for that width, so its height is known from one layout (a word-wrapped
// label lays the same text out again for each size its layout asks about). It draws like a
// word-wrapped rich-text label: the widget's font, its foreground colour for the text, no margin.
//
// Links: the pointing hand over a link; a click (press and release on the same link) emits
// linkActivated; the context menu over a link copies its address. Its plain text is its accessible
// name.
//
// Owned by its Qt parent; GUI thread only.
#pragma once

#include <QString>
#include <QTextDocument>
#include <QWidget>

class QDInfoPageComment : public QWidget {
    Q_OBJECT
public:
    QDInfoPageComment(int width, QWidget* parent);

    void setText(const QString& html);
    QString text() const { return text_; }
    // The link's address at a point of the widget, or an empty text.
    QString linkAt(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void linkActivated(const QString& link);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layOut();
    void showLinkCursor(bool overLink);

    QTextDocument document_;
    QString text_;
    QString pressedLink_;  // the link under a press of the left button, until its release
    int height_ = 0;
};
