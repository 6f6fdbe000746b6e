// The modal one-line prompt: the program's logo at the left, a message above a line edit, and OK and
// Cancel below. OK is enabled only while the answer is acceptable: not empty unless empty answers are
// allowed, and none of the forbidden values (an exact, case-sensitive match). The owner configures it,
// runs QDialog::exec and reads `text` when it was accepted. GUI thread only.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

class QDStringRequester : public QDialog {
    Q_OBJECT
public:
    explicit QDStringRequester(QWidget* parent = nullptr);
    ~QDStringRequester() override;

    void setMessage(const QString& message);
    // Puts the text into the line edit and selects all of it.
    void setText(const QString& text);
    // The answer, trimmed at both ends when trimming is on.
    QString text() const;
    void setOKButtonTitle(const QString& title);
    void setIcon(const QPixmap& icon);
    // Takes effect at the next change of the text.
    void setForbiddenValues(const QStringList& values);
    void setMaxLength(int length);
    void setAllowsEmpty(bool allowsEmpty);
    void setTrimsWhitespace(bool trimsWhitespace);
    bool isTextAcceptable() const;

    QLineEdit* lineEdit() const { return lineEdit_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QLabel* iconLabel() const { return iconLabel_; }

protected slots:
    void textChanged(const QString& text);

private:
    QLabel* messageLabel_ = nullptr;
    QLineEdit* lineEdit_ = nullptr;
    QLabel* iconLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QStringList forbiddenValues_;
    bool allowsEmpty_ = true;
    bool trimsWhitespace_ = false;
};
