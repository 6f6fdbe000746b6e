#include "app/QDQApplication.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <algorithm>

#include "app/QDInstanceChannel.h"
#include "app/QDWindowColormaps.h"
#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NSelector.h"
#include "foundation/io/NInstanceChecker.h"
#include "foundation/qt/QtEventFilter.h"
#include "foundation/thread/NRunLoop.h"

namespace {

constexpr char kQDQApplicationTag[] = "App";
constexpr char kQDQApplicationPosixTag[] = "AppWin";
constexpr char kQDAppMainWindowTag[] = "AppMainWnd";

// The write end of the termination pipe; the signal handler only writes one byte to it.
int gQDQApplicationSignalPipe[2] = {-1, -1};
// The application object while it exists (GUI thread).
QDQApplication* gQDQApplicationInstance = nullptr;

void qdQApplicationOnTerminationSignal(int) {
    int saved = errno;
    char byte = 1;
    (void)!write(gQDQApplicationSignalPipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

QDQApplication::QDQApplication(int& argc, char** argv)
    : QApplication(argc, argv), eventFilter_(std::make_unique<QtEventFilter>()) {
    installEventFilter(eventFilter_.get());
    gQDQApplicationInstance = this;
    nlog(kQDQApplicationTag, this, kNLogLevelDebug, "ctor.");
}

QDQApplication::~QDQApplication() {
    nlog(kQDQApplicationTag, this, kNLogLevelDebug, "dtor.");
    windows_.clear();
    gQDQApplicationInstance = nullptr;
    removeEventFilter(eventFilter_.get());
    eventFilter_.reset();
}

QDQApplication* QDQApplication::instance() {
    return gQDQApplicationInstance;
}

void QDQApplication::addWindow(QDAppMainWindow* window) {
    nlog(kQDQApplicationTag, this, kNLogLevelDebug, "adding window {%p}.", static_cast<void*>(window));
    windows_.push_back(window);
}

void QDQApplication::removeWindow(QDAppMainWindow* window) {
    nlog(kQDQApplicationTag, this, kNLogLevelDebug, "removing window {%p}.", static_cast<void*>(window));
    auto found = std::find(windows_.begin(), windows_.end(), window);
    if (found != windows_.end()) windows_.erase(found);
}

bool QDQApplication::windowsWantingToCancelTermination(uint32_t* count) {
    uint32_t wanting = 0;
    for (QDAppMainWindow* window : windows_)
        if (window->wantsToCancelTermination()) ++wanting;
    if (count) *count = wanting;
    return wanting > 0;
}

void QDQApplication::cleanClassFactoryWhenIdle() {
    (void)qdWaitForFactoryIdle();  // the counter is logged on the way
}

namespace {

// The delayed quit check: asks the factory again every delay until its work is done.
class QDFactoryIdleCheck : public NObject {
    N_OBJECT(QDFactoryIdleCheck)
public:
    explicit QDFactoryIdleCheck(double delay) : delay_(delay) {}
    void* cast(const char* token) override {
        N_CAST_AS(QDFactoryIdleCheck)
        return NObject::cast(token);
    }
    static bool pending() {
        NRef<NClassFactory> factory = NClassFactory::shared();
        return factory->hasPendingDelayedCalls();
    }
    void schedule() {
        NRunLoop::performOnMainThreadAfterDelay(
            NSelectorBase::selectorWithMethod(this, &QDFactoryIdleCheck::check).get(), delay_);
    }
    void check() {
        if (pending()) {
            nlog(kQDQApplicationTag, nullptr, kNLogLevelDebug,
                 "postponing delayed event cleaning ClassFactory: %d", counter_);
            ++counter_;
            schedule();
            return;
        }
        nlog(kQDQApplicationTag, nullptr, kNLogLevelDebug, "delayed quit after: %d", counter_);
        ++counter_;
        QCoreApplication::quit();
    }
    int32_t counter() const { return counter_; }

protected:
    ~QDFactoryIdleCheck() override = default;

private:
    double delay_;
    int32_t counter_ = 1;
};

}  // namespace

int32_t qdWaitForFactoryIdle(double delay) {
    if (!QDFactoryIdleCheck::pending() || !QCoreApplication::instance()) return 1;
    nlog(kQDQApplicationTag, nullptr, kNLogLevelDebug, "postponing cleaning ClassFactory.");
    NRef<QDFactoryIdleCheck> check = nnew<QDFactoryIdleCheck>(delay);
    check->schedule();
    (void)QCoreApplication::exec();  // ends through the check's quit
    return check->counter();
}

QDQApplicationPosix::QDQApplicationPosix(int& argc, char** argv, const std::string& socketPath)
    : QDQApplication(argc, argv),
      server_(std::make_unique<QDInstanceServer>(
          [this](const QDHandOverMessage& message) { handleInstanceMessage(message); })) {
    nlog(kQDQApplicationPosixTag, this, kNLogLevelDebug, "ctor.");
    qdUseScreenColormapForWindows(this);
    if (!server_->listen(socketPath))
        nlog(kQDQApplicationPosixTag, this, kNLogLevelDebug, "failed to create message window.");
}

QDQApplicationPosix::~QDQApplicationPosix() {
    nlog(kQDQApplicationPosixTag, this, kNLogLevelDebug, "dtor.");
    destroyMessageWindow();
    if (signalNotifier_) {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
    }
}

bool QDQApplicationPosix::checkSingleInstance(const std::string& socketPath,
                                              const std::vector<std::string>& arguments) {
    NRef<NInstanceChecker> checker = NInstanceChecker::create();
    if (!checker || checker->isUnique(nullptr)) return true;
    nlog(kQDQApplicationPosixTag, nullptr, kNLogLevelDebug, "our instance is not unique.");
    switch (qdSendHandOver(socketPath, arguments)) {
        case QDHandOverSend::kNoInstance:
            // The other process does not listen (still starting, or started without hand-over).
            return true;
        case QDHandOverSend::kAccepted:
            return false;
        case QDHandOverSend::kIgnored:
            nlog(kQDQApplicationPosixTag, nullptr, kNLogLevelInfo,
                 "running instance is still starting: arguments dropped.");
            return false;
        case QDHandOverSend::kFailed:
            nlog(kQDQApplicationPosixTag, nullptr, kNLogLevelWarn,
                 "hand-over to the running instance failed.");
            return false;
    }
    return true;
}

void QDQApplicationPosix::setAcceptsInstanceMessages(bool accepts) {
    server_->setAcceptsMessages(accepts);
}

bool QDQApplicationPosix::isListeningForInstances() const {
    return server_ && server_->isListening();
}

void QDQApplicationPosix::destroyMessageWindow() {
    if (server_) server_->close();
}

void QDQApplicationPosix::handleInstanceMessage(const QDHandOverMessage& message) {
    if (handler_) handler_(message.arguments);
}

bool QDQApplicationPosix::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationDeactivate)
        nlog(kQDQApplicationPosixTag, this, kNLogLevelDebug, "app deactivated.");
    else if (event->type() == QEvent::ApplicationActivate)
        nlog(kQDQApplicationPosixTag, this, kNLogLevelDebug, "app activated.");
    return QDQApplication::event(event);
}

void QDQApplicationPosix::installTerminationSignals() {
    if (signalNotifier_ || gQDQApplicationSignalPipe[0] >= 0) return;
    if (pipe2(gQDQApplicationSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalNotifier_ = new QSocketNotifier(gQDQApplicationSignalPipe[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] { terminationSignalArrived(); });
    struct sigaction action {};
    action.sa_handler = &qdQApplicationOnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void QDQApplicationPosix::terminationSignalArrived() {
    char bytes[16];
    while (read(gQDQApplicationSignalPipe[0], bytes, sizeof(bytes)) > 0) {
    }
    nlog(kQDQApplicationPosixTag, this, kNLogLevelInfo, "termination signal: quitting.");
    quit();
}

QDAppMainWindow::QDAppMainWindow() {
    nlog(kQDAppMainWindowTag, this, kNLogLevelDebug, "ctor.");
    if (QDQApplication* application = QDQApplication::instance()) application->addWindow(this);
}

QDAppMainWindow::~QDAppMainWindow() {
    nlog(kQDAppMainWindowTag, this, kNLogLevelDebug, "dtor.");
    if (QDQApplication* application = QDQApplication::instance()) application->removeWindow(this);
}

void qdShowAlreadyRunningAlert() {
    // Shown before the start gave up; a widget box needs an application object, so one is made when
    // there is none yet.
    QString product = QStringLiteral("Quendal");
    QString text =
        QApplication::translate("QDQApplication", "%1 is already running.", "[Qt] Message Box Text")
            .arg(product);
    if (!QCoreApplication::instance()) {
        int argc = 1;
        char name[] = "quendal";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        QMessageBox::critical(nullptr, product, text);
        return;
    }
    QMessageBox::critical(nullptr, product, text);
}

void* QDQApplication::cast(const char* token) {
    N_CAST_AS(QDQApplication)
    return NObject::cast(token);
}

void* QDQApplicationPosix::cast(const char* token) {
    N_CAST_AS(QDQApplicationPosix)
    return QDQApplication::cast(token);
}
