// The small modal window that offers to import the legacy local storage into the account's storage:
// the offer's text, then "Don't show again", "Import" and "Cancel". Each button closes the window
// (which then deletes itself) and runs its action: Import after the window has closed, "Don't show
// again" before. At most one window exists at a time; a second offer while it is open brings it to
// the front. Whether to offer at all is the storage dialog controller's decision (app/QDStorageDialog.h).
//
// GUI thread only. Log tag "StorageDlgWnd".
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

// What the buttons do besides closing the window.
struct QDStorageDialogActions {
    std::function<void()> importLegacyStorage;
    std::function<void()> doNotShowAgain;
};

class QDStorageDialogWindow : public QDialog {
public:
    // Shows the one window with the text: brings an open one to the front (its text and actions
    // stay), else makes a new one without a parent.
    static void showWindow(const QString& message, QDStorageDialogActions actions);
    // The open window, or null.
    static QDStorageDialogWindow* current();

    ~QDStorageDialogWindow() override;
    QLabel* messageLabel() const { return message_; }
    QPushButton* doNotShowButton() const { return doNotShow_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QDStorageDialogWindow(const QString& message, QDStorageDialogActions actions);
    void importClicked();
    void cancelClicked();
    void doNotShowClicked();
    void closeAndDelete();

    QDStorageDialogActions actions_;
    QLabel* message_;         // child
    QPushButton* doNotShow_;  // child
    QPushButton* import_;     // child
    QPushButton* cancel_;     // child
};
