// Which cursor a render view shows, whether the local system cursor is hidden over it, and its keyboard
// focus requests.
//
// The system cursor has one process-wide display count (`QDSystemCursor`): shown while it is 0 or
// more. A view changes it only through its own `systemCursorShown` flag, one step each way, so however
// the pointer enters, leaves, focuses and hides, the views never leave the count unbalanced; cleanup
// gives back a step the view still holds. The Qt layer shows the blank cursor while the count is below
// zero.
//
// Threading: GUI thread only (the count included). Lifetime: owned by its render view; the sink and
// the focus target outlive it.
#pragma once

// The process-wide display count of the local system cursor.
class QDSystemCursor {
public:
    static int displayCount();
    static bool isShown() { return displayCount() >= 0; }
    static void show();
    static void hide();
};

// Where the view's cursor choice goes: the widget's cursor.
class MQDViewCursorSink {
public:
    virtual ~MQDViewCursorSink() = default;
    // The remote cursor (when the view has one) or the arrow.
    virtual void showViewCursor(bool remote) = 0;
    // The process-wide count changed.
    virtual void systemCursorChanged() = 0;
};

// The session side of focus.
class MQDViewFocusTarget {
public:
    virtual ~MQDViewFocusTarget() = default;
    virtual bool isPlayback() = 0;
    virtual bool isForeground() = 0;
    // The pointer lies inside the widget's frame.
    virtual bool pointerInsideFrame() = 0;
    // Asks the session for keyboard focus at the pointer's remote position.
    virtual void requestFocus() = 0;
    virtual void relinquishFocus() = 0;
};

class QDViewCursorState {
public:
    QDViewCursorState(MQDViewCursorSink& sink, MQDViewFocusTarget& focusTarget);
    ~QDViewCursorState();

    void setShowLocalCursor(bool show);
    void setFocused(bool on);
    void setAutofocus(bool on);
    void setViewOnly(bool on);
    void pointerEntered();
    void pointerLeft();
    // The pointer is over one of the renderer's controls (toolbar, handle, notifier).
    void setPointerOverOverlay(bool over);
    void windowActivated();
    void windowDeactivated();
    // Gives back a hidden cursor; later window activations are ignored.
    void cleanup();

    // Runs the cursor rules: the widget's cursor and the system cursor.
    void updateCursor();

    bool hideLocalCursor() const { return hideLocalCursor_; }
    bool systemCursorShown() const { return systemCursorShown_; }
    bool focused() const { return focused_; }
    bool autofocus() const { return autofocus_; }
    bool pointerInside() const { return pointerInside_; }
    bool showsRemoteCursor() const { return showsRemote_; }

private:
    void hideSystemCursor();
    void showSystemCursor();

    MQDViewCursorSink& sink_;
    MQDViewFocusTarget& focusTarget_;
    bool hideLocalCursor_ = false;
    bool systemCursorShown_ = true;
    bool focused_ = false;
    bool autofocus_ = false;
    bool pointerInside_ = false;
    bool pointerOverOverlay_ = false;
    bool viewOnly_ = false;
    bool cleanedUp_ = false;
    bool showsRemote_ = false;
};
