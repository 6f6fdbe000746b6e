// The main window's controller as start-up and the hand-over see it, and the queue of command-line
// requests.
//
// Until the program's full main window exists, the controller shows a small stand-in window under
// the real one's factory name: a quick-connect field and a connect button. Connecting queues the
// typed address as a request, exactly as an address given on the command line or handed over by a
// second start is queued (`QDArgumentQueue`); the queue keeps the requests for the component that
// opens sessions and logs only their number (they may hold passwords or tokens).
//
// GUI thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/QDQApplication.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class QDServerList;
class QDStorageImportStats;
class QLineEdit;
class QPushButton;

class QDArgumentQueue {
public:
    static QDArgumentQueue& shared();
    // An empty list is a request to bring the main window up and is not stored.
    void queueArguments(const std::vector<std::string>& arguments);
    // Arguments typed into the main window: queued, and handed to the forwarder (the start-up's, which
    // gives them to the Dispatcher; the window itself does not know the Dispatcher).
    void queueTypedArguments(const std::vector<std::string>& arguments);
    void setTypedArgumentsForwarder(std::function<void(const std::vector<std::string>&)> forwarder) {
        typedForwarder_ = std::move(forwarder);
    }
    const std::vector<std::vector<std::string>>& requests() const { return requests_; }
    void clear() { requests_.clear(); }

private:
    std::vector<std::vector<std::string>> requests_;
    std::function<void(const std::vector<std::string>&)> typedForwarder_;
};

class QDStandInMainWindow : public QWidget, public QDAppMainWindow {
public:
    QDStandInMainWindow();
    bool wantsToCancelTermination() override { return false; }
    QLineEdit* addressField() const { return address_; }
    QPushButton* connectButton() const { return connect_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectToAddress();

    QLineEdit* address_;    // child
    QPushButton* connect_;  // child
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

protected:
    QDMainWindowController() = default;
    ~QDMainWindowController() override;

private:
    QDStandInMainWindow* window_ = nullptr;  // owned
    std::function<void(const QString&, const QString&)> presenter_;
    NRef<QDServerList> serverList_;
};
