// What the multi-viewer window's widgets (the renderer view with its toolbar, the authentication
// dialog, the settings dialog) ask of the window controller that owns them (QDQtMultiViewer): the
// scene's events and the toolbar's actions, the dialog's answers and the settings changes. Each widget
// keeps a retained reference and calls it on the GUI thread.
#pragma once

#include <QString>
#include <cstdint>

#include "foundation/core/NObject.h"

class NArray;
class NDictionary;

class MQDMVWindowOwner : public virtual MObject {
    N_INTERFACE(MQDMVWindowOwner)
public:
    // ---- the renderer view and its scene ----
    virtual void rendererError(const QString& message) = 0;
    virtual void rendererDroppedServers(NArray* servers) = 0;
    virtual void rendererPageCountChanged(int32_t count) = 0;
    virtual void rendererItemRemoved(int32_t index) = 0;
    virtual void rendererItemScaleChanged(int32_t index, float scale) = 0;
    virtual void rendererSlideshowStopped() = 0;
    virtual void rendererSelectedItemChanged(int32_t index) = 0;
    virtual void rendererItemDoubleClicked(int32_t index) = 0;
    // ---- the toolbar ----
    virtual void openSettings() = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual void toolbarControl(int32_t index) = 0;
    virtual void toolbarObserve(int32_t index) = 0;
    virtual void toolbarCurtain(int32_t index) = 0;
    virtual void toolbarRemove() = 0;
    virtual void setImageQuality(int32_t level) = 0;
    virtual void setGridItemWidth(double width) = 0;
    // ---- the authentication dialog ----
    virtual void enableRendererView() = 0;
    virtual void disableRendererView() = 0;
    virtual bool rendererFailed() const = 0;
    virtual void closeAfterError() = 0;
    virtual void authDialogCancelled() = 0;
    virtual void authDialogCancelledAll() = 0;
    virtual void authDialogSkipped() = 0;
    virtual void authDialogSecurityDataReady(NDictionary* reply) = 0;
    virtual void authDialogSessionSelected(NDictionary* reply) = 0;
    virtual void authDialogSSHKeyPassphraseReady(NDictionary* reply) = 0;
    virtual void authDialogSSHPasswordReady(NDictionary* reply) = 0;
    virtual void authDialogQDPDataReady(NDictionary* reply) = 0;
    virtual void authDialogQDPSessionSelected(NDictionary* reply) = 0;
    // ---- the settings dialog ----
    virtual void setSlideshowPeriod(double seconds) = 0;
    virtual void setShowServerInfo(bool show) = 0;
    virtual void setShowUserIcon(bool show) = 0;
    virtual void setServerTitleType(int32_t type) = 0;
    virtual void setMoveMouseOnConnect(bool move) = 0;
    virtual void settingsDialogClosed() = 0;
};
