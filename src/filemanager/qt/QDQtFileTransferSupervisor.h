// The file-transfer supervisor of the desktop program (filemanager/QDFileTransferSupervisor.h) with
// its "File Transfers" window (QDQtFTWindow.h). `start` observes the managers' state reports; the
// window is made when first needed (the first report, `showWindow` or `window`), so a start without
// transfers never builds it. Every report that starts a new record brings the window forward, and
// every report updates it (a full reload when the number of records changed). Revealing a record's item asks
// the platform helper to show it in the desktop's file manager (its folder when the item is gone).
//
// Registered with the class factory as "QDQtFileTransferSupervisor" for "QDFileTransferSupervisor"
// (FileManagerQtStartup.cpp); the main window controller starts it. GUI thread only. The supervisor
// owns its window and deletes it with itself while the application object still exists.
#pragma once

#include <QPointer>
#include <functional>

#include "filemanager/QDFileTransferSupervisor.h"
#include "filemanager/qt/QDQtFTWindow.h"

class NNotification;

class QDQtFileTransferSupervisor : public QDFileTransferSupervisor {
    N_OBJECT(QDQtFileTransferSupervisor)
public:
    // Shows a path in the desktop's file manager, with a folder to open when it cannot: true when the
    // desktop took the request.
    using Revealer = std::function<bool(NString* path, NString* fallbackFolder)>;

    static NObject* create();
    QDQtFileTransferSupervisor();
    void* cast(const char* token) override;

    void start() override;
    void revealPathAtIndex(int index) override;
    void clearFinished() override;
    void showWindow() override;

    bool revealAndReport(int index) override;
    // Replaces the platform helper for revealing (tests record the requests instead).
    void setRevealer(Revealer revealer) { revealer_ = std::move(revealer); }

    // The window, made on first use.
    QDQtFTWindow* window();
    int lastSessionCount() const { return lastSessionCount_; }
    bool lastRevealSucceeded() const { return lastRevealSucceeded_; }

protected:
    ~QDQtFileTransferSupervisor() override;

private:
    void sessionStateNotification(NRef<NNotification> notification);

    QPointer<QDQtFTWindow> window_;
    int lastSessionCount_ = 0;
    bool lastRevealSucceeded_ = false;
    bool observing_ = false;
    Revealer revealer_;
};
