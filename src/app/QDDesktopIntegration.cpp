#include "app/QDDesktopIntegration.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QWindow>
#include <cstring>

#include "app/QDMasterPassword.h"
#include "foundation/core/NLog.h"
#include "widgets/QDWebContent.h"

namespace {
constexpr char kQDDesktopIntegrationTag[] = "MAIN";
constexpr const char* kQDDesktopIntegrationSchemes[] = {"quendal", "corvendconnect"};

// The module's calls (webengine/QDWebEngineModule.cpp).
using QDWebEngineRegisterSchemes = int (*)(const char* const* names, int count);
using QDWebEngineHasScheme = int (*)(const char* name);
using QDWebEngineMakeContent = QDWebContent* (*)(QWidget* parent, QDWebContentOwner* owner);

// What the one attempt to load the module left; the GUI thread's only.
struct QDWebEngineModuleState {
    bool tried = false;
    bool ready = false;
    QDWebEngineHasScheme hasScheme = nullptr;
    QDWebEngineMakeContent makeContent = nullptr;
};

QDWebEngineModuleState& webEngineModuleState() {
    static QDWebEngineModuleState state;
    return state;
}

// A symbol's address as the function it is (POSIX gives data and function pointers one form).
template <typename Function>
Function desktopIntegrationFunction(void* address) {
    Function function = nullptr;
    static_assert(sizeof(function) == sizeof(address), "function and data pointers differ");
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

std::string desktopIntegrationExecutableFolder() {
    char buffer[4096];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return {};
    std::string path(buffer, size_t(length));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string qdWebEngineModulePath() {
    std::string folder = desktopIntegrationExecutableFolder();
    if (folder.empty()) return {};
    std::string beside = folder + "/" QUENDAL_WEBENGINE_MODULE_NAME;
    struct stat info = {};
    if (stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return beside;
    return folder + "/" QUENDAL_WEBENGINE_FROM_BINDIR "/" QUENDAL_WEBENGINE_MODULE_NAME;
}

bool qdLoadWebEngine(const char* modulePath) {
    QDWebEngineModuleState& state = webEngineModuleState();
    if (state.tried) return state.ready;
    state.tried = true;
    // Only the program's own file: a path made from its own place (or a test's), never one from the
    // environment or the working folder.
    std::string path = modulePath && *modulePath ? std::string(modulePath) : qdWebEngineModulePath();
    if (path.empty() || path[0] != '/') {
        nlog(kQDDesktopIntegrationTag, nullptr, kNLogLevelWarn, "web engine module not found.");
        return false;
    }
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        const char* reason = dlerror();
        nlog(kQDDesktopIntegrationTag, nullptr, kNLogLevelWarn, "web engine not loaded: %s.",
             reason ? reason : "unknown reason");
        return false;
    }
    auto registerSchemes = desktopIntegrationFunction<QDWebEngineRegisterSchemes>(
        dlsym(module, "qdWebEngineModuleRegisterSchemes"));
    auto hasScheme =
        desktopIntegrationFunction<QDWebEngineHasScheme>(dlsym(module, "qdWebEngineModuleHasScheme"));
    if (!registerSchemes || !hasScheme) {
        nlog(kQDDesktopIntegrationTag, nullptr, kNLogLevelWarn, "web engine module [%s] lacks its calls.",
             path.c_str());
        return false;
    }
    // Pages need the third call; without it the schemes are still registered, and no page is made.
    state.makeContent =
        desktopIntegrationFunction<QDWebEngineMakeContent>(dlsym(module, "qdWebEngineModuleMakeContent"));
    if (!state.makeContent)
        nlog(kQDDesktopIntegrationTag, nullptr, kNLogLevelWarn, "web engine module [%s] makes no pages.",
             path.c_str());
    int count = int(sizeof(kQDDesktopIntegrationSchemes) / sizeof(kQDDesktopIntegrationSchemes[0]));
    int registered = registerSchemes(kQDDesktopIntegrationSchemes, count);
    state.hasScheme = hasScheme;
    state.ready = true;
    for (const char* name : kQDDesktopIntegrationSchemes)
        if (!hasScheme(name)) state.ready = false;
    nlog(kQDDesktopIntegrationTag, nullptr, state.ready ? kNLogLevelInfo : kNLogLevelWarn,
         "web engine loaded, url schemes registered [%d] of [%d].", registered, count);
    return state.ready;
}

bool qdWebEngineLoaded() {
    return webEngineModuleState().hasScheme != nullptr;
}

bool qdWebEngineHasScheme(const char* name) {
    QDWebEngineModuleState& state = webEngineModuleState();
    return state.hasScheme && name && state.hasScheme(name) != 0;
}

void qdInstallWebContentMaker(const char* modulePath) {
    std::string path = modulePath ? std::string(modulePath) : std::string();
    qdSetWebContentMaker([path](QWidget* parent, QDWebContentOwner* owner) -> QDWebContent* {
        if (!qdLoadWebEngine(path.empty() ? nullptr : path.c_str())) return nullptr;
        QDWebEngineMakeContent make = webEngineModuleState().makeContent;
        return make ? make(parent, owner) : nullptr;
    });
}

QString qdApplicationFontFamily() {
    QString family;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family.isEmpty() ? QStringLiteral("DejaVu Sans") : family;
}

void qdApplyApplicationFont() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QFont font = QGuiApplication::font();
    font.setFamily(qdApplicationFontFamily());
    QGuiApplication::setFont(font);
}

QDAfterFirstWindow::QDAfterFirstWindow(std::function<void()> work, int fallbackMilliseconds)
    : work_(std::move(work)) {
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
    fallback_.setSingleShot(true);
    QObject::connect(&fallback_, &QTimer::timeout, this, [this] { fire(false); });
    fallback_.start(fallbackMilliseconds);
}

QDAfterFirstWindow::~QDAfterFirstWindow() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

namespace {

// The top-level widget a window of the widget kit belongs to, or null (a window of its own).
QWidget* desktopIntegrationWidgetOf(QWindow* window) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window) return widget;
    return nullptr;
}

bool desktopIntegrationAwaitsPicture(const QObject* object) {
    return object && object->property(kQDAwaitsFirstPictureProperty).toBool();
}

}  // namespace

bool QDAfterFirstWindow::eventFilter(QObject* watched, QEvent* event) {
    if (fired_) return false;
    switch (event->type()) {
        case QEvent::Expose: {
            QWindow* window = qobject_cast<QWindow*>(watched);
            // A window hidden before its exposure arrived (the X server's Expose of a dialog closed at
            // once comes late on a busy machine) is no window on the screen.
            if (!window || !window->isTopLevel() || !window->isVisible() || !window->isExposed()) break;
            QWidget* widget = desktopIntegrationWidgetOf(window);
            if (awaited_ && widget == awaited_) break;
            if (desktopIntegrationAwaitsPicture(widget)) {
                // A viewer window before its picture: the work waits for the picture (or for another
                // window: a question or an error of the session).
                if (!awaited_) awaited_ = widget;
                exposed_ = true;
                break;
            }
            if (!exposed_ || awaited_) {
                exposed_ = true;
                awaited_ = nullptr;
                fireSoon();
            }
            break;
        }
        case QEvent::DynamicPropertyChange:
            if (awaited_ && watched == awaited_ && !desktopIntegrationAwaitsPicture(watched)) {
                awaited_ = nullptr;
                fireSoon();
            }
            break;
        case QEvent::Hide:
        case QEvent::Close:
            if (awaited_ && watched == awaited_) {
                awaited_ = nullptr;
                fireSoon();
            }
            break;
        default:
            break;
    }
    return false;
}

void QDAfterFirstWindow::fireSoon() {
    // The window draws itself while the current event is handled; the work comes after that.
    QTimer::singleShot(0, this, [this] { fire(true); });
}

void QDAfterFirstWindow::fire(bool windowShown) {
    if (fired_) return;
    fired_ = true;
    fallback_.stop();
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    nlog(kQDDesktopIntegrationTag, nullptr, kNLogLevelInfo,
         windowShown ? "first window shown." : "no window shown yet.");
    std::function<void()> work = std::move(work_);
    work_ = nullptr;
    if (work) work();
}

bool qdRunStartupGate(std::function<void()> start, QDMasterPasswordController* given) {
    NRef<QDMasterPasswordController> gate =
        given ? NRef<QDMasterPasswordController>(given) : QDMasterPasswordController::shared();
    if (gate && gate->isSet()) {
        gate->setStartAction(std::move(start));
        gate->showRequester();
        return true;
    }
    if (gate) gate->setStartAction(start);
    if (start) start();
    return false;
}

bool qdStartupGateHolds(QDMasterPasswordController* given) {
    NRef<QDMasterPasswordController> gate =
        given ? NRef<QDMasterPasswordController>(given) : QDMasterPasswordController::shared();
    if (!gate || gate->isUnlocked()) return false;
    gate->showRequester();
    return true;
}
