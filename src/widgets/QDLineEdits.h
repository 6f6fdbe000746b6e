// Two line edits with painted decorations. QDLineEditWithClearButton is the search field: a magnifier
// at the left, the text in the middle and, while there is text, a clear button at the right that
// empties the field when clicked (the release of Escape empties it too). Its looks come from a proxy
// style of its own, QDSearchFieldStyle, which keeps copies of what it paints. QDLineEditWithErrorSign
// can show an error state: a thin red frame and an error sign inside its right edge, with the
// placeholder cut to the room that is left. GUI thread only.
//
// Lifetimes: the search field's style is a child of the field and goes with it. It runs over a base
// style of its own kind, made from the widget's style at construction, never over the application's
// style object, so destroying a field never destroys the application's style. The search field sets an
// arrow override cursor over its icons and restores only an override cursor it set itself (also when
// it is destroyed).
#pragma once

#include <QIcon>
#include <QLineEdit>
#include <QMap>
#include <QPixmap>
#include <QProxyStyle>
#include <QRect>
#include <QSize>

class QDSearchFieldStyle : public QProxyStyle {
public:
    // Over a new style of the named kind (Qt's default kind when there is none of that name).
    explicit QDSearchFieldStyle(const QString& baseStyleName);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;

    // The copies of the field's values (the field writes them whenever it changes its own).
    QMap<int, QPixmap> pixmaps;
    QRect searchIconRect;
    QRect clearButtonRect;
    int searchIconLeftMargin = 0;
    int clearButtonRightMargin = 0;
    int textLeftPadding = 0;
    int textRightPadding = 0;
    bool hasText = false;
    bool clearHovered = false;
    bool clearPressed = false;
};

class QDLineEditWithClearButton : public QLineEdit {
    Q_OBJECT
public:
    // The pixmap states.
    enum { kClearNormal = 0, kClearHovered = 1, kClearPressed = 2, kSearchIcon = 3 };

    explicit QDLineEditWithClearButton(QWidget* parent = nullptr);
    ~QDLineEditWithClearButton() override;

    void setIconMargins(int left, int right);
    void setTextPaddings(int left, int right);

    // What the tests and owners may look at.
    QRect searchIconRect() const { return searchIconRect_; }
    QRect clearButtonRect() const { return clearButtonRect_; }
    bool isClearButtonShown() const { return hasText_; }
    bool isClearHovered() const { return clearHovered_; }
    bool isClearPressed() const { return clearPressed_; }
    bool hasArrowCursor() const { return overrideCursorSet_; }
    QDSearchFieldStyle* searchFieldStyle() const { return style_; }
    const QMap<int, QPixmap>& pixmaps() const { return pixmaps_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void textChangedSlot(const QString& text);

private:
    void loadPixmaps();
    void layOut();
    void copyFlagsToStyle();
    void applyCursorRule();
    void setClearHovered(bool hovered);
    void setClearPressed(bool pressed);
    void setOverSearchIcon(bool over);

    QMap<int, QPixmap> pixmaps_;
    QDSearchFieldStyle* style_ = nullptr;
    int searchIconLeftMargin_ = 0;
    int clearButtonRightMargin_ = 0;
    int textLeftPadding_ = 0;
    int textRightPadding_ = 0;
    QRect searchIconRect_;
    QRect clearButtonRect_;
    bool clearHovered_ = false;
    bool clearPressed_ = false;
    bool overSearchIcon_ = false;
    bool hasText_ = false;
    bool overrideCursorSet_ = false;  // this field's arrow is on the application's cursor stack
};

class QDLineEditWithErrorSign : public QLineEdit {
    Q_OBJECT
public:
    explicit QDLineEditWithErrorSign(QWidget* parent = nullptr);

    // Stores the whole placeholder and shows its cut form (stands in front of QLineEdit's).
    void setPlaceholderText(const QString& text);
    QString fullPlaceholderText() const { return fullPlaceholderText_; }

    void showErrorSign();
    void hideErrorSign();
    bool isErrorSignShown() const { return errorSignShown_; }

    void setErrorIcon(const QIcon& icon);
    void setErrorIconSize(const QSize& size);
    QSize errorIconSize() const { return errorIconSize_; }
    const QPixmap& errorPixmap() const { return errorPixmap_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void renderErrorSign();
    void cutPlaceholder();

    bool errorSignShown_ = false;
    QIcon errorIcon_;
    QPixmap errorPixmap_;
    QSize errorIconSize_{16, 16};
    QString fullPlaceholderText_;
};
