// The main window's controller as start-up and the hand-over see it.
//
// Until the program's full main window exists, the controller shows a small stand-in window under
// the real one's factory name: a quick-connect field, a connect button and a line for what went
// wrong. Connecting hands the typed text to the address opener the start-up gives (the Dispatcher's
// `openTypedAddress`; the window itself does not know the Dispatcher). A text the opener took leaves
// the field; a text it refused stays, with the opener's message shown below it until the text is
// edited. The window keeps nothing of what was typed beyond its own field (it may hold a password).
//
// Below it, the stored computers of the server list: choosing one and "Edit..." opens its settings in
// the settings editor (the runner the program gives, `setServerEditorRunner`); a saved copy is stored
// through the server list, a cancelled one is dropped. Without a runner, or without stored computers,
// the row is hidden.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "app/QDQApplication.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class QComboBox;
class QDCommonSettings;
class QDServerList;
class QDStorageImportStats;
class QLabel;
class QLineEdit;
class QPushButton;

// Opens a typed text; answers the message to show when it opened nothing (empty when it was taken).
using QDAddressOpener = std::function<QString(const QString& text)>;
// Runs the settings editor over a copy of a computer's settings with the parent window: 1 when the
// user saved, and then the edited copy is handed out; 0 when cancelled.
using QDServerEditorRunner = std::function<int(QDCommonSettings* settings, bool isNew, QWidget* parent,
                                               NRef<QDCommonSettings>* edited)>;

class QDStandInMainWindow : public QWidget, public QDAppMainWindow {
public:
    QDStandInMainWindow();
    bool wantsToCancelTermination() override { return false; }
    QLineEdit* addressField() const { return address_; }
    QPushButton* connectButton() const { return connect_; }
    // The line below the field: the opener's message about the last text, hidden while there is none.
    QLabel* messageLabel() const { return message_; }
    // Without an opener a typed text stays in the field and nothing happens.
    void setAddressOpener(QDAddressOpener opener) { opener_ = std::move(opener); }
    // The stored computers' choice (their serverUid as item data) and its edit button.
    QComboBox* computersBox() const { return computers_; }
    QPushButton* editComputerButton() const { return editComputer_; }
    // Fills the choice from the server list, the same computer kept chosen; the row shows only with
    // an editor and computers.
    void reloadComputers(QDServerList* list, bool canEdit);
    // Where "Edit..." sends the chosen computer's serverUid.
    void setComputerEditor(std::function<void(const QString& serverUid)> editor) {
        editor_ = std::move(editor);
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectToAddress();
    void showMessage(const QString& text);

    QLineEdit* address_;         // child
    QPushButton* connect_;       // child
    QLabel* message_;            // child
    QWidget* computersRow_;      // child
    QComboBox* computers_;       // child
    QPushButton* editComputer_;  // child
    QDAddressOpener opener_;
    std::function<void(const QString&)> editor_;
};

class QDMainWindowController : public NObject {
    N_OBJECT(QDMainWindowController)
public:
    void* cast(const char* token) override;
    static NObject* create();
    // The factory's shared controller; made on first request.
    static NRef<QDMainWindowController> shared();

    // Shows the window (made on first use) and brings it to the front.
    void activate();
    // Where the window's typed texts go (the start-up gives the Dispatcher's); kept for a window made
    // later.
    void setAddressOpener(QDAddressOpener opener);
    // Closes and deletes the window (nothing of it is saved yet).
    void destroyWindow();
    QDStandInMainWindow* window() const { return window_; }

    // Imports the legacy local storage into the account's storage through the shared server list and
    // tells the user the outcome in a message box titled with the product name. A successful import
    // ends the storage-import offer for good ("doNotShowStorageImportDialog").
    void legacyImportFinished();
    // The second half of it: tells the user the import's outcome and, after a success, ends the
    // offer (the key, written to disk at once).
    void reportLegacyImport(NResult status, QDStorageImportStats* stats);
    // Where the outcome goes (title, text); by default a message box with one "OK" button. Tests
    // give their own.
    void setMessagePresenter(std::function<void(const QString& title, const QString& text)> presenter) {
        presenter_ = std::move(presenter);
    }
    // The server list to import into (default: the shared one).
    void setServerList(QDServerList* list);
    // The uid of the group the window shows (null for none): a new computer's editor preselects it.
    NRef<NString> selectedScannerUID() const { return selectedScannerUID_; }
    void setSelectedScannerUID(NString* uid) { selectedScannerUID_ = NRef<NString>(uid); }

    // The program's settings editor (process-wide; null: computers cannot be edited).
    static void setServerEditorRunner(QDServerEditorRunner runner);
    // The edit action on a stored computer: its settings in the editor over the window; a saved copy
    // is stored and the window's list refreshed. False when no stored computer has the uid or there
    // is no editor.
    bool editServer(NString* serverUid);
    // After an editor run: an accepted copy is stored through the server list (unless it is marked
    // "settings.doNotSaveSettings"); a cancelled one is dropped.
    void settingsEditorFinished(QDCommonSettings* edited, bool accepted);

protected:
    QDMainWindowController() = default;
    ~QDMainWindowController() override;

private:
    QDStandInMainWindow* window_ = nullptr;  // owned
    QDAddressOpener opener_;
    std::function<void(const QString&, const QString&)> presenter_;
    NRef<QDServerList> serverList_;
    NRef<NString> selectedScannerUID_;
};
