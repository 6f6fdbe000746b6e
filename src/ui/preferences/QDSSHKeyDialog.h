// The SSH private key dialog: the user pastes a private key, drops one key file on the text area,
// or reads a key file chosen in a file dialog that opens in "~/.ssh". A status line says whether the
// text looks like a private key (a PEM or OpenSSH begin marker); it never blocks OK. The dialog hands
// back the text unchanged (`keyText`); the caller decides what to store. It always opens empty.
//
// QDPlainTextEdit is its text area: it takes exactly one dropped file, reported by its path
// (`fileDropped`), and refuses dropped text and several files.
//
// GUI thread only; modal, run with exec().
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QString>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QLabel;
class QPushButton;

class QDPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit QDPlainTextEdit(QWidget* parent = nullptr);

signals:
    void fileDropped(QString path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class QDSSHKeyDialog : public QDialog {
    Q_OBJECT
public:
    explicit QDSSHKeyDialog(QWidget* parent = nullptr);

    // The editor's text as it is (no trimming).
    NRef<NString> keyText() const;
    void updateKeyStatus();
    // Replaces the text with the file's contents; an empty path does nothing; a file that cannot be
    // read is reported and the text stays.
    void loadKeyFile(const QString& path);
    void showFileError(const QString& text);

    QDPlainTextEdit* editor() const { return editor_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* readFileButton() const { return readFile_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

protected slots:
    void textChangedSlot();
    void readFileSlot();
    void fileDroppedSlot(QString path);

private:
    QDPlainTextEdit* editor_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* readFile_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* ok_ = nullptr;
};
