// The objects of one viewer window tied together: the window, its render view, its floating toolbar
// controller and, while a recording plays, its player panel. The viewer keeps one controller per
// renderer of the session; the window, the render view and the toolbar reach each other through it.
//
// The toolbar controller takes the toolbar and menu models the viewer builds (viewer/qt/actions/) through
// `MQDToolbarModelSink`.
//
// Threading: GUI thread only. Lifetime: reference counted; `teardown` (also run by the destructor)
// releases the toolbar controller and the player panel, cleans the render view up, hides the window,
// runs its cleanup and lets Qt delete it later.
#pragma once

#include <QPointer>

#include "foundation/core/NObject.h"
#include "viewer/qt/QDRendererView.h"

class NDictionary;
class NString;
class QDViewerWindow;

// What the window's objects ask of the floating toolbar controller.
class MQDToolbarMenuState : public virtual MObject {
    N_INTERFACE(MQDToolbarMenuState)
public:
    // One of the toolbar's menus is open.
    virtual bool showsMenu() = 0;

protected:
    ~MQDToolbarMenuState() override = default;
};

// What the viewer hands the floating toolbar controller.
class MQDToolbarModelSink : public virtual MObject {
    N_INTERFACE(MQDToolbarModelSink)
public:
    // A new toolbar and menu model (never changed after this call).
    virtual void setModel(NDictionary* model) = 0;
    // The recording label's text ("REC: 0:01:05").
    virtual void setRecordingTime(NString* text) = 0;

protected:
    ~MQDToolbarModelSink() override = default;
};

class QDQtViewerWindowController : public NObject, public QDRendererViewHost {
    N_OBJECT(QDQtViewerWindowController)
public:
    // A controller holding the window (not retained), the render view and the toolbar controller
    // (retained, may be null); it hands itself to the render view and the window.
    static NRef<QDQtViewerWindowController> windowControllerWith(QDViewerWindow* window,
                                                                 QDRendererView* rendererView,
                                                                 NObject* toolbarController);
    QDQtViewerWindowController() = default;
    void* cast(const char* token) override;

    QDViewerWindow* window() const override { return window_.data(); }
    QDRendererView* rendererView() const { return rendererView_.get(); }
    NObject* toolbarController() const { return toolbarController_.get(); }
    NObject* playerPanel() const { return playerPanel_.get(); }
    void setPlayerPanel(NObject* panel) { playerPanel_ = NRef<NObject>(panel); }
    bool wasMaximized() const { return wasMaximized_; }
    void setWasMaximized(bool on) { wasMaximized_ = on; }
    bool initialized() const { return initialized_; }
    void setInitialized(bool on) { initialized_ = on; }

    // The render view's renderer shows at least one layer.
    bool isLive();
    // The toolbar controller has one of its menus open.
    bool toolbarShowsMenu() override;
    void teardown();

protected:
    ~QDQtViewerWindowController() override;

private:
    QPointer<QDViewerWindow> window_;
    NRef<QDRendererView> rendererView_;
    NRef<NObject> playerPanel_;
    NRef<NObject> toolbarController_;
    bool wasMaximized_ = false;
    bool initialized_ = false;
};
