// The page shown in place of the computer list when the chosen group has nothing to list: a centred
// message (for example "We did not find computers matching '...'." while a search is active) and below
// it a rich-text explanation with links (how to find computers, how to create an account, how to
// install the agent). The server view controller fills it from the scanner's empty-list form; other
// pages reuse it as a message view with an optional button.
//
// Links open in the desktop's browser. Owned by its Qt parent; GUI thread only.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

class QDInfoPageComment;
class QDNetScannerForm;
class QDNetScannerView;
class QPushButton;
class QTextEdit;

// The message view's height when its document has none (an empty text).
constexpr int kQDInfoPageScannerEmptyHeaderHeight = 29;
// The width of the page's centred column.
constexpr int kQDInfoPageColumnWidth = 400;

class QDInfoPageScanner : public QFrame {
    Q_OBJECT
public:
    explicit QDInfoPageScanner(QWidget* parent = nullptr);

    // Shows the title and the explanation of the view's scanner's form for the view's search text and
    // number of items.
    void updateForScanner(QDNetScannerView* view);
    void setTexts(const QString& message, const QString& comment);
    // The button is shown exactly when show is set and the title is not empty.
    void setButton(bool show, const QString& title);

    // The centred message of a form (empty without one) and its explanation (rich text).
    static QString titleForForm(QDNetScannerForm* form);
    static QString textForForm(QDNetScannerForm* form);

    QTextEdit* messageView() const { return message_; }
    QDInfoPageComment* commentView() const { return comment_; }
    QPushButton* button() const { return button_; }

signals:
    void buttonClicked();

public slots:
    void linkActivated(const QString& link);
    void updateHeaderHeight();

protected:
    // The page's background (painted, not handed down in the palette).
    void paintEvent(QPaintEvent* event) override;

private:
    QTextEdit* message_;  // children of the page's column
    QDInfoPageComment* comment_;
    QPushButton* button_;
    QColor background_;
};
