// The program's application object and the base of its top-level windows.
//
// `QDQApplication` is Qt's widget application that is also a foundation object: it carries the
// bridge that runs the foundation's main-thread work in the Qt event loop (its QtEventFilter
// member), keeps the list of top-level windows so that quitting can ask them whether they hold
// sessions, and finishes the class factory without blocking the GUI thread.
// `QDQApplicationPosix` adds this system's side of the hand-over between instances: it listens on
// the instance socket (QDInstanceChannel.h) and passes each accepted message to the argument
// handler, once start-up has allowed it (`setAcceptsInstanceMessages`). A start without arguments
// brings the main window up. SIGTERM, SIGINT and SIGHUP end the event loop like the quit command.
//
// GUI thread only. The application object lives from start-up's creation until main has cleaned
// the class factory.
#pragma once

#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QDHandOverMessage.h"
#include "foundation/core/NObject.h"

class QDAppMainWindow;
class QDInstanceServer;
class QSocketNotifier;
class QtEventFilter;

class QDQApplication : public QApplication, public NObject {
    N_OBJECT(QDQApplication)
public:
    QDQApplication(int& argc, char** argv);
    void* cast(const char* token) override;

    // The running application object, or null.
    static QDQApplication* instance();

    void addWindow(QDAppMainWindow* window);
    void removeWindow(QDAppMainWindow* window);
    // Whether a registered window wants to be asked before the program quits; the number of them
    // through `count` when given.
    bool windowsWantingToCancelTermination(uint32_t* count = nullptr);
    uint64_t windowCount() const { return windows_.size(); }

    // Returns once the class factory's delayed work is done: while work is pending the event loop
    // runs again and looks every half second (qdWaitForFactoryIdle).
    void cleanClassFactoryWhenIdle();

    QtEventFilter* bridgeFilter() const { return eventFilter_.get(); }
    // Qt's application class has a member of the same name.
    using NObject::self;

protected:
    // Made with nadoptNew; the last release destroys it (before the class factory is shut down).
    ~QDQApplication() override;

private:
    std::unique_ptr<QtEventFilter> eventFilter_;
    std::vector<QDAppMainWindow*> windows_;
};

class QDQApplicationPosix : public QDQApplication {
    N_OBJECT(QDQApplicationPosix)
public:
    // Called with the arguments of a hand-over (empty: bring the main window up).
    using ArgumentsHandler = std::function<void(const std::vector<std::string>&)>;

    QDQApplicationPosix(int& argc, char** argv, const std::string& socketPath);
    void* cast(const char* token) override;

    // The second start's side: true when this start shall go on, false when the running instance
    // took the arguments (the process then ends with 0). `arguments` are the command line without
    // the program path.
    static bool checkSingleInstance(const std::string& socketPath, const std::vector<std::string>& arguments);

    void setArgumentsHandler(ArgumentsHandler handler) { handler_ = std::move(handler); }
    void setAcceptsInstanceMessages(bool accepts);
    bool isListeningForInstances() const;
    // Stops listening (right after the event loop returned; again harmlessly in the destructor).
    void destroyMessageWindow();

    bool event(QEvent* event) override;

    // Makes the termination signals end the event loop (once per process).
    void installTerminationSignals();

protected:
    ~QDQApplicationPosix() override;

private:
    void handleInstanceMessage(const QDHandOverMessage& message);
    void terminationSignalArrived();

    std::unique_ptr<QDInstanceServer> server_;
    ArgumentsHandler handler_;
    QSocketNotifier* signalNotifier_ = nullptr;  // owned (child)
};

// The base of every top-level window: registered with the application object while it exists.
class QDAppMainWindow {
public:
    QDAppMainWindow();
    virtual ~QDAppMainWindow();
    QDAppMainWindow(const QDAppMainWindow&) = delete;
    QDAppMainWindow& operator=(const QDAppMainWindow&) = delete;
    // True when the window holds something that must not end without asking the user.
    virtual bool wantsToCancelTermination() = 0;
};

// Runs the Qt event loop of the application object (any QCoreApplication with the run loop's bridge)
// until the class factory has no delayed work left, looking every `delay` seconds; answers the
// quit counter ("postponing delayed event cleaning ClassFactory: %d" counts from 1). Returns at
// once, with 1, when nothing is pending.
int32_t qdWaitForFactoryIdle(double delay = 0.5);

// "%1 is already running." in an error box captioned with the product's display name.
void qdShowAlreadyRunningAlert();
