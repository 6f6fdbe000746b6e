#include "multiviewer/qt/QDQtMultiViewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <algorithm>

#include "app/QDMainWindowController.h"
#include "app/QDPlatformHelper.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "multiviewer/QDMultiViewerController.h"
#include "multiviewer/qt/QDMVAuthDialogController.h"
#include "multiviewer/qt/QDMVRendererView.h"
#include "multiviewer/qt/QDMVSettingsDialog.h"
#include "renderer_api/MQDPRenderer.h"

namespace {

constexpr char kQtMultiViewerTag[] = "MultiViewer";
constexpr char kWindowTag[] = "MVWindow";
constexpr int kInitialWidth = 800;
constexpr int kInitialHeight = 600;

std::vector<QDWindowsMenuEntry*>& menuEntries() {
    static std::vector<QDWindowsMenuEntry*> entries;
    return entries;
}

void debug(QDQtMultiViewer* self, const char* text) {
    nlog(kQtMultiViewerTag, self, kNLogLevelDebug, "%s", text);
}

}  // namespace

// ---- the Windows menu's list ----

void QDMultiViewerWindowsMenu::add(QDWindowsMenuEntry* entry, QObject* lifetime) {
    auto& entries = menuEntries();
    if (!entry || std::find(entries.begin(), entries.end(), entry) != entries.end()) return;
    entries.push_back(entry);
    QDMainWindowController::addWindowsMenuEntry(entry, lifetime);
}

void QDMultiViewerWindowsMenu::remove(QDWindowsMenuEntry* entry) {
    auto& entries = menuEntries();
    auto found = std::find(entries.begin(), entries.end(), entry);
    if (found == entries.end()) return;
    entries.erase(found);
    QDMainWindowController::removeWindowsMenuEntry(entry);
}

std::vector<QDWindowsMenuEntry*> QDMultiViewerWindowsMenu::entries() {
    return menuEntries();
}

// ---- the window controller ----

QDQtMultiViewer::QDQtMultiViewer() {
    nlog(kQtMultiViewerTag, this, kNLogLevelDebug, "ctor.");
}

QDQtMultiViewer::QDQtMultiViewer(QDMultiViewerController* controller) : controller_(controller) {
    nlog(kQtMultiViewerTag, this, kNLogLevelDebug, "ctor.");
}

NObject* QDQtMultiViewer::create() {
    return new QDQtMultiViewer();
}

QDQtMultiViewer::~QDQtMultiViewer() {
    nlog(kQtMultiViewerTag, this, kNLogLevelDebug, "dtor.");
    stop();
    pendingAuthRequest_ = nullptr;
}

void* QDQtMultiViewer::cast(const char* token) {
    N_CAST_AS(QDQtMultiViewer)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MQDMultiViewerWindow)
    N_CAST_AS(MQDMVWindowOwner)
    return nullptr;
}

bool QDQtMultiViewer::activate(NDictionary* settings) {
    window_ = new QDMVWindow(this);
    window_->setMinimumSize(640, 480);
    window_->resize(kInitialWidth, kInitialHeight);
    updateWindowTitle();
    QPalette palette = window_->palette();
    palette.setBrush(QPalette::All, window_->backgroundRole(), QBrush(Qt::white, Qt::SolidPattern));
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
    authDialogController_ = new QDMVAuthDialogController(this, window_);
    NRef<NMutableDictionary> options =
        settings ? settings->mutableDictionaryCopy() : NMutableDictionary::dictionary();
    options->setObjectForKey(NNumber::numberWithInt(kInitialWidth).get(), NSTR("initWidth"));
    options->setObjectForKey(NNumber::numberWithInt(kInitialHeight).get(), NSTR("initHeight"));
    rendererView_ = new QDMVRendererView(this, 0, window_);
    window_->setCentralWidget(rendererView_);
    rendererView_->setup(options.get());
    if (rendererFailed_) {
        nlog(kQtMultiViewerTag, this, kNLogLevelInfo, "renderer view failed 1/2, stopping activation.");
        return false;
    }
    if (!rendererView_) return false;
    NRef<NNumber> count = settings ? settings->numberForKey(NSTR("initialItemsCount")) : nullptr;
    openAtPreferredSize(count ? count->intValue() : 0);
    rendererView_->setFocus(Qt::OtherFocusReason);
    window_->showNormal();
    QDMultiViewerWindowsMenu::add(this, window_.get());
    inMenu_ = true;
    activated_ = true;
    rendererView_->requestFrame(true);
    return true;
}

void QDQtMultiViewer::openAtPreferredSize(int32_t itemsCount) {
    // The screen the user works on: the one of the active window (the computer list), else the
    // primary one.
    QWidget* active = QApplication::activeWindow();
    QScreen* screen = active && active->screen() ? active->screen() : QGuiApplication::primaryScreen();
    const QSize wanted = rendererView_->preferredSize(itemsCount);
    QSize size(std::max(kInitialWidth, wanted.width()), std::max(kInitialHeight, wanted.height()));
    if (screen) {
        // What a window frame adds around its content, as the window manager draws it for the active
        // window; nothing is known without one.
        QSize frame(0, 0);
        if (active && active->isWindow() && active->isVisible())
            frame = active->frameGeometry().size() - active->geometry().size();
        const QRect area = screen->availableGeometry();
        const QSize room = area.size() - frame.expandedTo(QSize(0, 0));
        size = size.boundedTo(room).expandedTo(window_->minimumSize());
        window_->move(area.x() + std::max(0, (room.width() - size.width()) / 2),
                      area.y() + std::max(0, (room.height() - size.height()) / 2));
    }
    nlog(kQtMultiViewerTag, this, kNLogLevelDebug, "opening at %d x %d for %d computers.", size.width(),
         size.height(), itemsCount);
    window_->resize(size);
    rendererView_->openAt(size);
}

void QDQtMultiViewer::close() {
    pendingAuthKind_ = kQDMVAuthNone;
    pendingAuthRequest_ = nullptr;
    if (authDialogController_) authDialogController_->close();
    if (settingsDialog_) settingsDialog_->close();
    if (window_) window_->close();
}

void QDQtMultiViewer::stop() {
    if (!window_ && !rendererView_ && !authDialogController_ && !settingsDialog_) return;
    nlog(kQtMultiViewerTag, this, kNLogLevelDebug, "set render status to stopped.");
    close();
    if (authDialogController_) authDialogController_->deleteLater();
    authDialogController_ = nullptr;
    if (settingsDialog_) settingsDialog_->deleteLater();
    settingsDialog_ = nullptr;
    if (rendererView_) {
        rendererView_->cleanup();
        rendererView_->deleteLater();
    }
    rendererView_ = nullptr;
    if (window_) window_->deleteLater();
    window_ = nullptr;
}

void QDQtMultiViewer::windowDidClose() {
    NRef<QDQtMultiViewer> keep(this);
    if (inMenu_) {
        QDMultiViewerWindowsMenu::remove(this);
        inMenu_ = false;
    }
    stop();
    if (activated_) {
        activated_ = false;
        if (QDMultiViewerController* controller = controller_) {
            controller_ = nullptr;
            controller->viewerWantsToClose();
        }
    }
}

void QDQtMultiViewer::closeAfterError() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    close();
}

void QDQtMultiViewer::updateWindowTitle() {
    if (!window_) return;
    const QString format = QCoreApplication::translate("QDQtMultiViewer", "%N - Observing (%d)",
                                                       "[qt] Multiviewer - window title");
    NRef<NString> product = QDPlatformHelper::productName();
    NRef<NString> title = NString::stringWithFormat(NStringQt::stringWithQString(QString(format)).get(),
                                                    product.get(), int(itemsCount_));
    window_->setWindowTitle(title ? NStringQt::toQString(title.get()) : QString());
}

void QDQtMultiViewer::setItemsCount(int32_t count, bool updateRenderer) {
    itemsCount_ = uint32_t(std::max(count, 0));
    updateWindowTitle();
    if (updateRenderer && rendererView_) rendererView_->setItemsCount(count);
}

void QDQtMultiViewer::setFullScreen(bool on) {
    if (on == fullScreen_ || !window_) return;
    fullScreen_ = on;
    if (on) {
        wasMaximized_ = window_->isMaximized();
        window_->showFullScreen();
    } else {
        if (wasMaximized_)
            window_->showMaximized();
        else
            window_->showNormal();
        wasMaximized_ = false;
    }
}

void QDQtMultiViewer::bringToFront() {
    if (!window_) return;
    if (window_->isMinimized()) window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

QString QDQtMultiViewer::windowsMenuTitle() {
    return window_ ? window_->windowTitle() : QString();
}

// ---- renderer view control ----

void QDQtMultiViewer::focusRendererView() {
    if (rendererView_) rendererView_->setFocus(Qt::OtherFocusReason);
}

void QDQtMultiViewer::enableRendererView() {
    if (!rendererView_) return;
    rendererView_->setEnabled(true);
    focusRendererView();
}

void QDQtMultiViewer::disableRendererView() {
    if (rendererView_) rendererView_->setEnabled(false);
}

void QDQtMultiViewer::renderFrameIfIdle() {
    if (rendererView_) rendererView_->requestFrame(false);
}

void QDQtMultiViewer::setAutoRendering(bool on) {
    if (rendererView_) rendererView_->setAutoRendering(on);
}

NRef<MQDPRenderer> QDQtMultiViewer::rendererForItem(int32_t index) {
    return rendererView_ ? rendererView_->rendererForItem(index) : nullptr;
}

// ---- item forwarders ----

void QDQtMultiViewer::setItemTitle(int32_t index, NString* title) {
    if (rendererView_) rendererView_->setItemTitle(index, title);
}
void QDQtMultiViewer::setItemStatus(int32_t index, NString* text, bool inProgress) {
    if (rendererView_) rendererView_->setItemStatus(index, text, inProgress);
}
void QDQtMultiViewer::setItemProgressVisible(int32_t index, bool visible) {
    if (rendererView_) rendererView_->setItemProgressVisible(index, visible);
}
void QDQtMultiViewer::setItemErrorVisible(int32_t index, bool visible) {
    if (rendererView_) rendererView_->setItemErrorVisible(index, visible);
}
void QDQtMultiViewer::setItemUserIcon(int32_t index, NObject* picture) {
    if (rendererView_) rendererView_->setItemUserIcon(index, ncast<NBitmap>(picture));
}
void QDQtMultiViewer::itemFrameReloadStarted(int32_t index) {
    if (rendererView_) rendererView_->itemFrameReloadStarted(index);
}
void QDQtMultiViewer::toggleItemZoom() {
    if (rendererView_) rendererView_->toggleItemZoom();
}
void QDQtMultiViewer::setEmptyMessage(NString* message) {
    if (rendererView_) rendererView_->setEmptyMessage(message);
}
void QDQtMultiViewer::updateItemActions(bool observe, bool control, bool curtain, int32_t index) {
    if (!rendererView_) return;
    if (index != -1 && index != rendererView_->selectedItemIndex()) return;
    rendererView_->setItemActionsEnabled(observe, control, curtain);
}
void QDQtMultiViewer::setRemoveEnabled(bool enabled) {
    if (rendererView_) rendererView_->setRemoveEnabled(enabled);
}

// ---- authentication requests ----

void QDQtMultiViewer::request(int32_t kind, NDictionary* request) {
    if (!settingsDialog_) {
        showRequest(kind, request);
        return;
    }
    // At most one request waits for the settings dialog to close: the later one.
    pendingAuthKind_ = kind;
    pendingAuthRequest_ = NRef<NDictionary>(request);
}

void QDQtMultiViewer::showRequest(int32_t kind, NDictionary* request) {
    QDMVAuthDialogController* dialog = authDialogController_;
    if (!dialog) return;
    switch (kind) {
        case kQDMVAuthSecurityType:
            return dialog->requestSecurityType(request);
        case kQDMVAuthSessionSelect:
            return dialog->requestSessionSelect(request);
        case kQDMVAuthSSHKeyPassphrase:
            return dialog->requestSSHKeyPassphrase(request);
        case kQDMVAuthSSHPassword:
            return dialog->requestSSHPassword(request);
        case kQDMVAuthQDPAuthType:
            return dialog->requestQDPAuthType(request);
        case kQDMVAuthQDPSessionSelect:
            return dialog->requestQDPSessionSelect(request);
        default:
            return;
    }
}

void QDQtMultiViewer::showPendingAuthRequest() {
    if (pendingAuthKind_ == kQDMVAuthNone) return;
    const int32_t kind = pendingAuthKind_;
    NRef<NDictionary> pending = pendingAuthRequest_;
    pendingAuthKind_ = kQDMVAuthNone;
    pendingAuthRequest_ = nullptr;
    showRequest(kind, pending.get());
}

void QDQtMultiViewer::requestSecurityType(NDictionary* r) {
    request(kQDMVAuthSecurityType, r);
}
void QDQtMultiViewer::requestSessionSelect(NDictionary* r) {
    request(kQDMVAuthSessionSelect, r);
}
void QDQtMultiViewer::requestSSHKeyPassphrase(NDictionary* r) {
    request(kQDMVAuthSSHKeyPassphrase, r);
}
void QDQtMultiViewer::requestSSHPassword(NDictionary* r) {
    request(kQDMVAuthSSHPassword, r);
}
void QDQtMultiViewer::requestQDPAuthType(NDictionary* r) {
    request(kQDMVAuthQDPAuthType, r);
}
void QDQtMultiViewer::requestQDPSessionSelect(NDictionary* r) {
    request(kQDMVAuthQDPSessionSelect, r);
}

void QDQtMultiViewer::updateRequestRecipients(NArray*) {
    // The dialog's pages answer the shown computer or, with their all-at-once switches, every waiting
    // request the controller finds; the list itself is not shown.
}

void QDQtMultiViewer::hideRequest() {
    pendingAuthKind_ = kQDMVAuthNone;
    pendingAuthRequest_ = nullptr;
    if (authDialogController_) authDialogController_->hideRequest();
}

void QDQtMultiViewer::setAuthQueueButtonsVisible(bool visible) {
    if (authDialogController_) authDialogController_->setQueueButtonsVisible(visible);
}

// ---- answers ----

void QDQtMultiViewer::authDialogCancelled() {
    debug(this, "auth dialog cancelled.");
    if (controller_) controller_->sheetCancel();
}
void QDQtMultiViewer::authDialogCancelledAll() {
    debug(this, "auth dialog cancelled all.");
    if (controller_) controller_->sheetCancelAll();
}
void QDQtMultiViewer::authDialogSkipped() {
    debug(this, "auth dialog skipped.");
    focusRendererView();
    if (controller_) controller_->sheetSkip();
}
void QDQtMultiViewer::authDialogSecurityDataReady(NDictionary* reply) {
    debug(this, "auth dialog security data ready.");
    focusRendererView();
    if (controller_) controller_->securityDataReady(reply);
}
void QDQtMultiViewer::authDialogSessionSelected(NDictionary* reply) {
    debug(this, "auth dialog session selected.");
    focusRendererView();
    if (controller_) controller_->sessionSelected(reply);
}
void QDQtMultiViewer::authDialogSSHKeyPassphraseReady(NDictionary* reply) {
    debug(this, "auth dialog ssh key passphrase ready.");
    focusRendererView();
    if (controller_) controller_->sshKeyPassphraseReady(reply);
}
void QDQtMultiViewer::authDialogSSHPasswordReady(NDictionary* reply) {
    debug(this, "auth dialog ssh password ready.");
    focusRendererView();
    if (controller_) controller_->sshPasswordReady(reply);
}
void QDQtMultiViewer::authDialogQDPDataReady(NDictionary* reply) {
    debug(this, "auth dialog qdp data ready.");
    focusRendererView();
    if (controller_) controller_->qdpAuthDataReady(reply);
}
void QDQtMultiViewer::authDialogQDPSessionSelected(NDictionary* reply) {
    debug(this, "auth dialog qdp session selected.");
    focusRendererView();
    if (controller_) controller_->qdpSessionSelected(reply);
}

// ---- renderer view events ----

void QDQtMultiViewer::rendererError(const QString& message) {
    nlog(kQtMultiViewerTag, this, kNLogLevelWarn, "renderer error [%s].", message.toUtf8().constData());
    // The first failure decides the window's fate; a later one finds the error page already given and
    // shows no second one.
    const bool first = !rendererFailed_;
    rendererFailed_ = true;
    if (first && authDialogController_)
        authDialogController_->showError(NStringQt::stringWithQString(QString(message)).get());
}

void QDQtMultiViewer::rendererDroppedServers(NArray* servers) {
    debug(this, "renderer dropped servers.");
    if (controller_) controller_->droppedServers(servers);
}

void QDQtMultiViewer::rendererPageCountChanged(int32_t count) {
    if (rendererView_) rendererView_->setSlideshowEnabled(count > 1);
}

void QDQtMultiViewer::rendererItemRemoved(int32_t index) {
    debug(this, "renderer: item removed.");
    if (controller_) controller_->itemRemove(index);
}

void QDQtMultiViewer::rendererItemScaleChanged(int32_t index, float scale) {
    debug(this, "renderer: item scale changed.");
    if (controller_) controller_->itemScaleChanged(index, scale);
}

void QDQtMultiViewer::rendererSlideshowStopped() {
    debug(this, "renderer: slideshow stopped.");
    if (rendererView_) rendererView_->setSlideshowPlaying(false);
}

void QDQtMultiViewer::rendererSelectedItemChanged(int32_t index) {
    debug(this, "renderer: selected item changed.");
    if (controller_) controller_->itemSelectionChanged(index);
}

void QDQtMultiViewer::rendererItemDoubleClicked(int32_t index) {
    debug(this, "renderer: item double clicked.");
    if (controller_) controller_->itemDoubleClicked(index);
}

void QDQtMultiViewer::openSettings() {
    debug(this, "toolbar: preferences.");
    if (!window_ || settingsDialog_) return;
    NRef<NDictionary> settings = controller_ ? controller_->viewerSettings() : nullptr;
    settingsDialog_ = new QDMVSettingsDialog(this, settings.get(), window_);
    disableRendererView();
    settingsDialog_->setWindowModality(Qt::WindowModal);
    settingsDialog_->show();
}

void QDQtMultiViewer::toolbarControl(int32_t index) {
    debug(this, "toolbar: action control.");
    if (controller_) controller_->itemControl(index);
}
void QDQtMultiViewer::toolbarObserve(int32_t index) {
    debug(this, "toolbar: action observe.");
    if (controller_) controller_->itemObserve(index);
}
void QDQtMultiViewer::toolbarCurtain(int32_t index) {
    debug(this, "toolbar: action curtain.");
    if (controller_) controller_->itemCurtain(index);
}
void QDQtMultiViewer::toolbarRemove() {
    debug(this, "toolbar: action remove.");
    if (rendererView_) rendererView_->removeSelectedItem();
}

void QDQtMultiViewer::changeSetting(NString* key, NNumber* value) {
    if (controller_) controller_->settingChanged(key, value);
}

void QDQtMultiViewer::setImageQuality(int32_t level) {
    debug(this, "toolbar: quality change.");
    changeSetting(NSTR("multiViewerImageQuality"), NNumber::numberWithInt(level).get());
}

void QDQtMultiViewer::setGridItemWidth(double width) {
    debug(this, "toolbar: item width change.");
    changeSetting(NSTR("multiViewerGridItemWidth"), NNumber::numberWithDouble(width).get());
    if (rendererView_) rendererView_->setGridItemWidth(width);
}

// ---- settings dialog ----

void QDQtMultiViewer::setSlideshowPeriod(double seconds) {
    changeSetting(NSTR("multiViewerSlideshowPeriod"), NNumber::numberWithDouble(seconds).get());
    if (rendererView_) rendererView_->setSlideshowPeriod(seconds);
}
void QDQtMultiViewer::setShowServerInfo(bool show) {
    changeSetting(NSTR("multiViewerShowServerInfo"), NNumber::numberWithBool(show).get());
    if (rendererView_) rendererView_->setShowServerInfo(show);
}
void QDQtMultiViewer::setShowUserIcon(bool show) {
    changeSetting(NSTR("multiViewerShowUserIcon"), NNumber::numberWithBool(show).get());
    if (rendererView_) rendererView_->setShowUserIcon(show);
}
void QDQtMultiViewer::setServerTitleType(int32_t type) {
    changeSetting(NSTR("multiViewerServerTitleType"), NNumber::numberWithInt(type).get());
}
void QDQtMultiViewer::setMoveMouseOnConnect(bool move) {
    changeSetting(NSTR("multiViewerMoveMouseOnConnect"), NNumber::numberWithBool(move).get());
}

void QDQtMultiViewer::settingsDialogClosed() {
    enableRendererView();
    if (settingsDialog_) settingsDialog_->deleteLater();
    settingsDialog_ = nullptr;
    if (pendingAuthKind_ != kQDMVAuthNone) showPendingAuthRequest();
}

// ---- the window ----

QDMVWindow::QDMVWindow(QDQtMultiViewer* owner) : QMainWindow(nullptr), owner_(owner) {
    nlog(kWindowTag, this, kNLogLevelDebug, "ctor.");
    setAttribute(Qt::WA_DeleteOnClose, false);
}

QDMVWindow::~QDMVWindow() {
    nlog(kWindowTag, this, kNLogLevelDebug, "dtor.");
    owner_ = nullptr;
}

void QDMVWindow::userResizeStarted() {
    nlog(kWindowTag, this, kNLogLevelDebug, "resizing started, disabling auto rendering.");
    autoRenderingAllowed_ = false;
    if (owner_) owner_->setAutoRendering(false);
}

void QDMVWindow::userResizeEnded() {
    autoRenderingAllowed_ = true;
    if (owner_) owner_->setAutoRendering(true);
}

bool QDMVWindow::event(QEvent* event) {
    // An update request of the window (what a paint of the window amounts to here) asks for one frame
    // unless a border drag holds the drawing back.
    if (event->type() == QEvent::UpdateRequest && autoRenderingAllowed_ && owner_)
        owner_->renderFrameIfIdle();
    return QMainWindow::event(event);
}

void QDMVWindow::closeEvent(QCloseEvent* event) {
    nlog(kWindowTag, this, kNLogLevelDebug, "close event.");
    NRef<QDQtMultiViewer> owner = owner_;
    if (owner) owner->windowDidClose();
    QMainWindow::closeEvent(event);
}
