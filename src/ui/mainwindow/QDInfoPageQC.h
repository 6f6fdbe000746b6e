// The page of the sidebar's quick-connect item: the user types the computer ID that the program's
// agent shows on the target computer, picks remote control or file transfer, and connects. The ID
// field is an editable combo box whose list is the server list's quick-connect history; connecting
// performs a server action ("control" or "fileTransfer") with the ID as its machine UID, and the typed
// text stays in the field afterwards.
//
// The page listens to the history of the shared server list (or the one it is given) for as long as it
// lives. Owned by its Qt parent; GUI thread only.
#pragma once

#include <QColor>
#include <QFrame>
#include <QString>

#include "foundation/core/NObject.h"

class QComboBox;
class QDInfoPageQC;
class QDServerList;
class QPushButton;
class QRadioButton;

// Reloads its page's history list when the server list's quick-connect history changes. The page clears
// the back pointer before it goes.
class QDInfoPageQCCallbackListener : public NObject {
    N_OBJECT(QDInfoPageQCCallbackListener)
public:
    explicit QDInfoPageQCCallbackListener(QDInfoPageQC* page) : page_(page) {}
    void* cast(const char* token) override;
    void clearPage() { page_ = nullptr; }
    static void historyChanged(QDInfoPageQCCallbackListener* self, NRef<QDServerList> list);

protected:
    ~QDInfoPageQCCallbackListener() override = default;

private:
    QDInfoPageQC* page_;
};

class QDInfoPageQC : public QFrame {
    Q_OBJECT
public:
    // serverList null: the shared one.
    explicit QDInfoPageQC(QWidget* parent = nullptr, QDServerList* serverList = nullptr);
    ~QDInfoPageQC() override;

    QComboBox* idField() const { return idField_; }
    QRadioButton* remoteControlButton() const { return remoteControl_; }
    QRadioButton* fileTransferButton() const { return fileTransfer_; }
    QPushButton* connectButton() const { return connect_; }

    // Fills the field's list from the history again, keeping the typed text.
    void reloadHistory();

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void textChanged(const QString& text);
    void connectButtonClicked();

protected:
    // The page's background (painted, not handed down in the palette).
    void paintEvent(QPaintEvent* event) override;

private:
    void updateConnectButton();

    NRef<QDServerList> serverList_;
    NRef<QDInfoPageQCCallbackListener> listener_;
    QComboBox* idField_;  // children of the page
    QRadioButton* fileTransfer_;
    QRadioButton* remoteControl_;
    QPushButton* connect_;
    QColor background_;
    bool busy_ = false;
};
