// The window controller of one multi-viewer: the Qt side that the multi-viewer controller
// (QDMultiViewerController) drives. It owns the top-level window (QDMVWindow), the renderer view
// (QDMVRendererView, the window's central widget), the authentication dialog controller and, while it is
// open, the settings dialog, and relays between them and the controller: item states and texts to the
// view, the user's actions and the dialog's answers to the controller, and every settings change to the
// controller (which stores it) and, where drawing depends on it, to the view.
//
// Open multi-viewer windows are listed in the main window's Window menu (QDWindowsMenuEntry,
// `QDMultiViewerWindowsMenu`): an entry is added when the window shows and removed when it closes.
//
// Threading: GUI thread only; no lock. Lifetime: made by the class factory ("QDQtMultiViewer") for the
// controller, which keeps it; the window holds a reference too until it is deleted. Calls that arrive
// after `stop` find no widget and do nothing.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <vector>

#include "app/QDWindowsMenuEntry.h"
#include "foundation/core/NObject.h"
#include "multiviewer/MQDMultiViewerWindow.h"
#include "multiviewer/qt/MQDMVWindowOwner.h"

class NBitmap;
class NNumber;
class QDMultiViewerController;
class QDMVAuthDialogController;
class QDMVRendererView;
class QDMVSettingsDialog;
class QDMVWindow;

// A pointer to a Qt object that reads as null once the object is deleted (QPointer's guard), usable with
// a type declared only: the conversion to QObject happens where the pointer is assigned.
template <class T>
class QDMVGuardedPointer {
public:
    QDMVGuardedPointer& operator=(T* object) {
        guard_ = object;
        object_ = object;
        return *this;
    }
    T* get() const { return guard_ ? object_ : nullptr; }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }

private:
    QPointer<QObject> guard_;
    T* object_ = nullptr;
};

// The open multi-viewer windows. Each is listed in the main window's Window menu too
// (QDMainWindowController::addWindowsMenuEntry, with the window as the entry's lifetime) while it is
// here. GUI thread only.
class QDMultiViewerWindowsMenu {
public:
    static void add(QDWindowsMenuEntry* entry, QObject* lifetime);
    static void remove(QDWindowsMenuEntry* entry);
    static std::vector<QDWindowsMenuEntry*> entries();
};

// Authentication request kinds (the held-back request's kind; 0 none).
enum : int32_t {
    kQDMVAuthNone = 0,
    kQDMVAuthSecurityType = 1,
    kQDMVAuthSessionSelect = 2,
    kQDMVAuthSSHKeyPassphrase = 3,
    kQDMVAuthSSHPassword = 4,
    kQDMVAuthQDPAuthType = 5,
    kQDMVAuthQDPSessionSelect = 6,
};

class QDQtMultiViewer : public NObject,
                        public MQDMultiViewerWindow,
                        public MQDMVWindowOwner,
                        public QDWindowsMenuEntry {
    N_OBJECT(QDQtMultiViewer)
public:
    QDQtMultiViewer();
    explicit QDQtMultiViewer(QDMultiViewerController* controller);
    static NObject* create();
    void* cast(const char* token) override;

    // ---- MQDMultiViewerWindow ----
    void setController(QDMultiViewerController* controller) override { controller_ = controller; }
    bool activate(NDictionary* settings) override;
    void close() override;
    void setItemsCount(int32_t count, bool updateRenderer) override;
    void setItemTitle(int32_t index, NString* title) override;
    void setItemStatus(int32_t index, NString* text, bool inProgress) override;
    void setItemProgressVisible(int32_t index, bool visible) override;
    void setItemErrorVisible(int32_t index, bool visible) override;
    void setItemUserIcon(int32_t index, NObject* picture) override;
    void itemFrameReloadStarted(int32_t index) override;
    NRef<MQDPRenderer> rendererForItem(int32_t index) override;
    void setEmptyMessage(NString* message) override;
    void updateItemActions(bool observe, bool control, bool curtain, int32_t index) override;
    void setRemoveEnabled(bool enabled) override;
    void toggleItemZoom() override;
    void requestSecurityType(NDictionary* request) override;
    void requestSessionSelect(NDictionary* request) override;
    void requestSSHKeyPassphrase(NDictionary* request) override;
    void requestSSHPassword(NDictionary* request) override;
    void requestQDPAuthType(NDictionary* request) override;
    void requestQDPSessionSelect(NDictionary* request) override;
    void updateRequestRecipients(NArray* recipients) override;
    void hideRequest() override;
    void setAuthQueueButtonsVisible(bool visible) override;

    // ---- life and window ----
    void stop();
    void windowDidClose();
    void closeAfterError() override;
    void updateWindowTitle();
    void setFullScreen(bool on) override;
    // QDWindowsMenuEntry
    void bringToFront() override;
    QString windowsMenuTitle() override;

    // ---- renderer view control ----
    void enableRendererView() override;
    void disableRendererView() override;
    void renderFrameIfIdle();
    void setAutoRendering(bool on);

    // ---- answers of the authentication dialog ----
    void authDialogCancelled() override;
    void authDialogCancelledAll() override;
    void authDialogSkipped() override;
    void authDialogSecurityDataReady(NDictionary* reply) override;
    void authDialogSessionSelected(NDictionary* reply) override;
    void authDialogSSHKeyPassphraseReady(NDictionary* reply) override;
    void authDialogSSHPasswordReady(NDictionary* reply) override;
    void authDialogQDPDataReady(NDictionary* reply) override;
    void authDialogQDPSessionSelected(NDictionary* reply) override;

    // ---- events of the renderer view and its toolbar ----
    void rendererError(const QString& message) override;
    void rendererDroppedServers(NArray* servers) override;
    void rendererPageCountChanged(int32_t count) override;
    void rendererItemRemoved(int32_t index) override;
    void rendererItemScaleChanged(int32_t index, float scale) override;
    void rendererSlideshowStopped() override;
    void rendererSelectedItemChanged(int32_t index) override;
    void rendererItemDoubleClicked(int32_t index) override;
    void openSettings() override;
    void toolbarControl(int32_t index) override;
    void toolbarObserve(int32_t index) override;
    void toolbarCurtain(int32_t index) override;
    void toolbarRemove() override;
    void setImageQuality(int32_t level) override;
    void setGridItemWidth(double width) override;

    // ---- settings of the settings dialog ----
    void setSlideshowPeriod(double seconds) override;
    void setShowServerInfo(bool show) override;
    void setShowUserIcon(bool show) override;
    void setServerTitleType(int32_t type) override;
    void setMoveMouseOnConnect(bool move) override;
    void settingsDialogClosed() override;

    // ---- state (tests and the menu) ----
    QDMVWindow* window() const { return window_; }
    QDMVRendererView* rendererView() const { return rendererView_; }
    QDMVAuthDialogController* authDialogController() const { return authDialogController_; }
    QDMVSettingsDialog* settingsDialog() const { return settingsDialog_; }
    bool rendererFailed() const override { return rendererFailed_; }
    bool isFullScreen() const { return fullScreen_; }
    bool isActivated() const { return activated_; }
    uint32_t itemsCount() const { return itemsCount_; }
    int32_t pendingAuthKind() const { return pendingAuthKind_; }

protected:
    ~QDQtMultiViewer() override;

private:
    void request(int32_t kind, NDictionary* request);
    void showRequest(int32_t kind, NDictionary* request);
    void showPendingAuthRequest();
    void changeSetting(NString* key, NNumber* value);
    void focusRendererView();
    // Sizes the window for the computers it opens with (room for them all on one page at the preferred
    // tile width, at least the default size, at most the screen's free area) and centres it there.
    void openAtPreferredSize(int32_t itemsCount);

    QDMultiViewerController* controller_ = nullptr;  // not retained: the owner
    QDMVGuardedPointer<QDMVRendererView> rendererView_;
    QDMVGuardedPointer<QDMVAuthDialogController> authDialogController_;
    QDMVGuardedPointer<QDMVWindow> window_;
    QDMVGuardedPointer<QDMVSettingsDialog> settingsDialog_;
    bool rendererFailed_ = false;
    bool fullScreen_ = false;
    bool wasMaximized_ = false;
    bool activated_ = false;
    bool inMenu_ = false;
    uint32_t itemsCount_ = 0;
    int32_t pendingAuthKind_ = kQDMVAuthNone;
    NRef<NDictionary> pendingAuthRequest_;
};

class QDMVWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QDMVWindow(QDQtMultiViewer* owner);
    ~QDMVWindow() override;
    bool autoRenderingAllowed() const { return autoRenderingAllowed_; }
    // The start and the end of a drag of a window border (the platform's sizing loop).
    void userResizeStarted();
    void userResizeEnded();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    NRef<QDQtMultiViewer> owner_;
    bool autoRenderingAllowed_ = true;
};
