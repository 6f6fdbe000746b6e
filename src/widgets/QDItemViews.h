// Thin subclasses of Qt's item and text views that each fix one behaviour. QDTableViewWithProperTab:
// Tab and Shift+Tab leave the table instead of moving its current cell. QDTextEditWithClickableURL:
// a rich-text view whose links report a click (press and release at the same spot).
// QDTextEditWithPlaceholder: a multi-line edit that shows a grey placeholder while it is empty and unfocused.
// GUI thread only.
#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QTableView>
#include <QTextEdit>

class QDTableViewWithProperTab : public QTableView {
    Q_OBJECT
public:
    explicit QDTableViewWithProperTab(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class QDTextEditWithClickableURL : public QTextEdit {
    Q_OBJECT
public:
    QDTextEditWithClickableURL(const QString& text, QWidget* parent = nullptr);

signals:
    void urlClicked(const QString& url);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint pressPosition_{-1, -1};
};

class QDTextEditWithPlaceholder : public QTextEdit {
    Q_OBJECT
public:
    explicit QDTextEditWithPlaceholder(QWidget* parent = nullptr);
    // Shown at once when the edit is empty and has no focus.
    void setPlaceholderText(const QString& text);
    QString placeholderText() const { return placeholderText_; }
    bool isEmpty() const { return isEmpty_; }
    bool isShowingPlaceholder() const { return placeholderShown_; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private slots:
    void textChangedSlot();

private:
    void showPlaceholder();
    void hidePlaceholder();

    QColor savedTextColor_;
    QString placeholderText_;
    bool isEmpty_ = true;
    bool updating_ = false;
    bool placeholderShown_ = false;
};
