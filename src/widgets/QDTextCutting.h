// Widgets that fit a text to the room they are given. QDCheckBoxWithTextCutting and
// QDLabelWithTextCutting keep a full text and show as much of it as fits on one line, ending the shown
// part with "..." (qdCutText); QDElidedLabel wraps its text over the lines that fit its height, centres
// each line, shortens the last visible one and reports whether text was left out; QDLabelSeparator is
// a thin horizontal rule across its width. Labels show their text as plain text: the texts often come
// from remote computers or users, and markup in them must not be interpreted. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QString>

class QFontMetrics;

// The cut form of `text` for the width: the text itself when its advance is at most `width`, else the
// longest prefix p, taken unit by unit from the start, for which advance(p + next unit) + advance("...")
// stays within the width, followed by "...". A prefix never ends between the two units of a surrogate
// pair (the pair is taken or left whole).
QString qdCutText(const QFontMetrics& metrics, const QString& text, int width);

class QDCheckBoxWithTextCutting : public QCheckBox {
    Q_OBJECT
public:
    explicit QDCheckBoxWithTextCutting(QWidget* parent = nullptr);
    // Stores the whole text and shows its cut form at once.
    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cut();
    QString fullText_;
};

class QDLabelWithTextCutting : public QLabel {
    Q_OBJECT
public:
    explicit QDLabelWithTextCutting(QWidget* parent = nullptr);
    QDLabelWithTextCutting(const QString& text, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return fullText_; }
    // Cut to the parent widget's width instead of the label's own (its own without a parent).
    void setUsesParentWidth(bool usesParentWidth);
    bool usesParentWidth() const { return usesParentWidth_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cut();
    QString fullText_;
    bool usesParentWidth_ = false;
};

class QDElidedLabel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(bool isElided READ isElided)
public:
    explicit QDElidedLabel(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return content_; }
    // Whether the last paint left text out.
    bool isElided() const { return elided_; }

signals:
    void elisionChanged(bool elided);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool elided_ = false;
    QString content_;
};

class QDLabelSeparator : public QLabel {
    Q_OBJECT
public:
    explicit QDLabelSeparator(QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_ = Qt::black;
};
