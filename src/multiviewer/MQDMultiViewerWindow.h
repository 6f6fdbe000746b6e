// The two neighbours of a multi-viewer controller, as interfaces so that the controller stays free of
// Qt and of the application:
// - `MQDMultiViewerWindow`: the window controller that owns the window, the grid, the toolbar and the
//   authentication dialog. The controller tells it what to show; it reports the user's actions back
//   through the controller's operations.
// - `MQDMultiViewerHost`: the application side (the Dispatcher): hand-over of a computer to a full
//   viewer, forgetting a closed multi-viewer, and the display list of QDP session choices.
// Both are called on the GUI thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "renderer_api/MQDPRenderer.h"

class MQDPRenderer;
class QDMultiViewerController;
class RFBServerSettings;

class MQDMultiViewerWindow : public virtual MObject {
    N_INTERFACE(MQDMultiViewerWindow)
public:
    // Called once, right after the window controller was made, with the controller it reports to (not
    // retained: the controller owns the window controller).
    virtual void setController(QDMultiViewerController* controller) = 0;
    // Builds and shows the window with the settings (the seven multi-viewer settings and
    // "initialItemsCount"); false when it cannot (its renderer view failed).
    virtual bool activate(NDictionary* settings) = 0;
    // Closes the window; a window that was activated reports the closing through the controller's
    // `viewerWantsToClose`.
    virtual void close() = 0;

    // ---- grid items ----
    // `animated`: the grid adds or removes items to reach the count; otherwise only the count in the
    // window title changes.
    virtual void setItemsCount(int32_t count, bool animated) = 0;
    virtual void setItemTitle(int32_t index, NString* title) = 0;
    virtual void setItemStatus(int32_t index, NString* text, bool inProgress) = 0;
    virtual void setItemProgressVisible(int32_t index, bool visible) = 0;
    virtual void setItemErrorVisible(int32_t index, bool visible) = 0;
    virtual void setItemUserIcon(int32_t index, NObject* picture) = 0;
    virtual void itemFrameReloadStarted(int32_t index) = 0;
    // The drawing target of the item at the index (the session draws into it), or null.
    virtual NRef<MQDPRenderer> rendererForItem(int32_t index) = 0;
    // Null hides the message.
    virtual void setEmptyMessage(NString* message) = 0;
    // Applied only when the index is the selected item.
    virtual void updateItemActions(bool observe, bool control, bool curtain, int32_t index) = 0;
    virtual void setRemoveEnabled(bool enabled) = 0;
    virtual void toggleItemZoom() = 0;

    // ---- the authentication dialog ----
    // Each shows one request record (the keys are in QDMultiViewerController.h).
    virtual void requestSecurityType(NDictionary* request) = 0;
    virtual void requestSessionSelect(NDictionary* request) = 0;
    virtual void requestSSHKeyPassphrase(NDictionary* request) = 0;
    virtual void requestSSHPassword(NDictionary* request) = 0;
    virtual void requestQDPAuthType(NDictionary* request) = 0;
    virtual void requestQDPSessionSelect(NDictionary* request) = 0;
    // The computers an all-at-once answer to the shown request would reach changed (a request of the
    // same kind was added or went away): the new list (see "recipients" of a request record).
    virtual void updateRequestRecipients(NArray* recipients) = 0;
    // The shown request went away without an answer (its item was removed or reconnected) and no other
    // request waits: the dialog closes.
    virtual void hideRequest() = 0;
    // Skip and Cancel all are shown while more than one request waits.
    virtual void setAuthQueueButtonsVisible(bool visible) = 0;
};

class MQDMultiViewerHost : public virtual MObject {
    N_INTERFACE(MQDMultiViewerHost)
public:
    // Opens a full viewer for the computer with these settings (no file transfer).
    virtual void connect(RFBServerSettings* settings, bool shouldObserve, bool shouldCurtain) = 0;
    // The multi-viewer's window closed: the host lets the controller go.
    virtual void removeMultiViewerController(QDMultiViewerController* controller) = 0;
    // The display list of a QDP session choice ("name", "sessionID", "isConsole", "isNew", "isRoot").
    virtual NRef<NArray> sessionItemsForRequest(NArray* sessions) = 0;
};
