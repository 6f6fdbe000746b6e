// How a viewer window sizes and places itself: the frame extras, the aspect pairs, the maximal and
// actual-size rectangles, the physical minimum, the initial geometry, the remembered placement, the
// window's own maximise and the handling of the window system's sizing messages.
//
// The window system is reached only through `MQDWindowGeometry` (a facade the Qt layer builds over
// QScreen and the widget's frame geometry; tests give a scripted one) and the messages come as
// `QDSizingMessage` records, so every message can be sent by a test and every answer read back. Device
// pixels for window rectangles, work areas and message rectangles; logical pixels for the Qt geometry
// and Qt minimum sizes.
//
// Threading: GUI thread only. Lifetime: owned by its window; the facade and the delegate outlive it.
#pragma once

#include <cstdint>
#include <vector>

// A rectangle by its edges; right and bottom do not belong to it (the window system's form).
struct QDWindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool operator==(const QDWindowRect& other) const {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    bool operator!=(const QDWindowRect& other) const { return !(*this == other); }
};

// A Qt geometry: origin and size in logical pixels.
struct QDLogicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const QDLogicalRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};

struct QDMonitorInfo {
    QDWindowRect monitor;  // the whole screen
    QDWindowRect work;     // the part windows may use
    bool operator==(const QDMonitorInfo& other) const {
        return monitor == other.monitor && work == other.work;
    }
    bool operator!=(const QDMonitorInfo& other) const { return !(*this == other); }
};

// The window system as the sizing code sees it.
class MQDWindowGeometry {
public:
    virtual ~MQDWindowGeometry() = default;
    // The application-wide device pixel ratio.
    virtual double devicePixelRatio() = 0;
    // The window rectangle with its frame; false when the window system cannot tell yet.
    virtual bool windowRect(QDWindowRect* rect) = 0;
    // The client area's size; false when it cannot be read.
    virtual bool clientSize(int* width, int* height) = 0;
    // The widget's geometry (the client area).
    virtual QDLogicalRect geometry() = 0;
    // The screen closest to the rectangle.
    virtual QDMonitorInfo monitorNearest(const QDWindowRect& rect) = 0;
    // Every screen's whole rectangle.
    virtual std::vector<QDWindowRect> monitors() = 0;
    // Caption height, sizing-frame width and height: the frame extras when they cannot be measured.
    virtual void frameMetrics(int* captionHeight, int* frameWidth, int* frameHeight) = 0;
    // Moves and sizes the window (its frame rectangle); `raise` brings it to the top, shown, without
    // activating it.
    virtual void setWindowRect(const QDWindowRect& rect, bool raise) = 0;
    // The normal (not maximised, not full-screen) rectangle of the window; false when unknown.
    virtual bool normalPlacement(QDWindowRect* rect) = 0;
    // Shows the window normally at the rectangle.
    virtual void restorePlacement(const QDWindowRect& rect) = 0;
    virtual void setMinimumSize(int width, int height) = 0;
    virtual int minimumWidth() = 0;
    virtual bool isFullScreen() = 0;
    virtual void showFullScreen() = 0;
};

// The viewer side of the sizing calls; made only while the window has a delegate.
class MQDWindowSizingDelegate {
public:
    virtual ~MQDWindowSizingDelegate() = default;
    virtual void setFullscreen(bool on) = 0;
    virtual void setAutoRendering(bool on) = 0;
    virtual void renderOnPaint() = 0;
    virtual void sizeMoveStarted() = 0;
    virtual void sizeMoveEnded() = 0;
    // The application setting "win.fullscreenByMaximization".
    virtual bool fullscreenByMaximization() = 0;
};

enum class QDSizingMessageKind {
    kSize,                  // code: a QDSizeKind; clientWidth/clientHeight: the new client size
    kPaint,                 //
    kEraseBackground,       //
    kGetMinMaxInfo,         // answered in the min/max fields
    kWindowPosChanging,     // rect: the proposed window rectangle, may be rewritten
    kNonClientButtonDown,   // code: a QDHitCode
    kNonClientDoubleClick,  // code: a QDHitCode
    kSysCommand,            // code: a QDSysCommand; edge: the sizing edge of a size command
    kSizing,                // edge; rect: the proposed window rectangle, may be rewritten
    kMoving,                // rect: the proposed window rectangle, may be rewritten
    kEnterSizeMove,
    kExitSizeMove,
};

enum QDSizeKind { kQDSizeRestored = 0, kQDSizeMinimized = 1, kQDSizeMaximized = 2 };
enum QDHitCode { kQDHitCaption = 2, kQDHitMaximizeButton = 9 };
enum QDSysCommand { kQDSysCommandMove = 0, kQDSysCommandSize = 1 };
// Sizing edges: the side or corner being dragged.
enum QDSizingEdge {
    kQDEdgeNone = 0,
    kQDEdgeLeft = 1,
    kQDEdgeRight = 2,
    kQDEdgeTop = 3,
    kQDEdgeTopLeft = 4,
    kQDEdgeTopRight = 5,
    kQDEdgeBottom = 6,
    kQDEdgeBottomLeft = 7,
    kQDEdgeBottomRight = 8,
};

struct QDSizingMessage {
    QDSizingMessageKind kind = QDSizingMessageKind::kPaint;
    int code = 0;
    int edge = kQDEdgeNone;
    QDWindowRect rect;
    int clientWidth = 0;
    int clientHeight = 0;
    // kGetMinMaxInfo answers, set only when minMaxAnswered.
    bool minMaxAnswered = false;
    int maxPositionX = 0;
    int maxPositionY = 0;
    int maxWidth = 0;
    int maxHeight = 0;
    int maxTrackWidth = 0;
    int maxTrackHeight = 0;
};

// windowCondition values.
enum QDWindowCondition { kQDWindowNormal = 0, kQDWindowAspectMaximized = 1, kQDWindowSystemMaximized = 2 };

class QDViewerWindowSizing {
public:
    explicit QDViewerWindowSizing(MQDWindowGeometry& geometry);

    // Null while the window has no delegate (before the viewer sets it and after cleanup).
    void setDelegate(MQDWindowSizingDelegate* delegate) { delegate_ = delegate; }
    MQDWindowSizingDelegate* delegate() const { return delegate_; }
    // Message handling on or off (off once the window accepted a close).
    void setNativeEnabled(bool on) { nativeEnabled_ = on; }

    // The remote frame-buffer size; sizes not above 0 in both dimensions, or beyond the window
    // system's limits, are ignored. A new ratio puts the window back to its normal condition and, with
    // `apply`, fits it to the ratio.
    void setContentSize(int frameBufferWidth, int frameBufferHeight, bool apply);
    void setAspectResize(bool on);
    // Computes the minimum client size for a remote screen of this size and sets the Qt minimum.
    void setPhysicalMinimumSize(int frameBufferWidth, int frameBufferHeight);
    bool isUserResizing() const { return userResizing_; }
    bool differsFromActualSize();
    void fitToAspect();
    // Sizes the window to one remote pixel per logical pixel; false (and maximised to the aspect)
    // when that does not fit the work area.
    bool fitToActualSize();
    // The centred geometry for a new window of a remote screen of this size. Its frame lies inside the
    // screen's work area when the frame extras are known; while they are not (a window manager frames
    // a window only once it is shown), the placement is settled again once they are.
    QDLogicalRect initialGeometry(int frameBufferWidth, int frameBufferHeight);
    // Called whenever the window system reports the window's geometry: the first time after
    // `initialGeometry` that the frame can be measured, a window whose frame passes the work area is
    // placed as `initialGeometry` places it with the frame known (too large a remote screen: the work
    // area's largest rectangle for it, anchored at its top left). True when it moved the window. The
    // user's sizing, full screen and maximising end the wait.
    bool settleInitialPlacement();
    bool initialPlacementPending() const { return initialPlacementPending_; }
    // Saves the placement when the window is in its normal condition, then goes full screen.
    void enterFullScreen();
    // The frame extras in logical pixels.
    void frameMargins(int* width, int* height);
    // A saved window rectangle as a Qt geometry (the extras left out with contentOnly).
    QDLogicalRect clientRectFromSaved(int x, int y, int width, int height, bool contentOnly);

    // One message; true when it was handled and the window system's own handling must not run.
    bool handleMessage(QDSizingMessage& message);

    // The maximise button and a caption double-click; true when handled.
    bool toggleMaximize();

    // ---- read back (window state, tests) ----
    int windowCondition() const { return windowCondition_; }
    float aspectRatio() const { return aspectRatio_; }
    bool aspectResize() const { return aspectResize_; }
    bool autoRendering() const { return autoRendering_; }
    bool inSizeMove() const { return inSizeMove_; }
    int sizingEdge() const { return sizingEdge_; }
    int minClientWidth() const { return minClientWidth_; }
    int minClientHeight() const { return minClientHeight_; }
    bool placementSaved() const { return placementSaved_; }
    QDLogicalRect savedGeometry() const { return savedGeometry_; }
    QDWindowRect maxRect() const { return maxRect_; }
    // The content size in device pixels (frame-buffer size × dpr, halves up); -1 when none.
    void contentSize(int* width, int* height);

    // ---- the geometry rules (device pixels), public for the tests' tables ----
    int extraWidth();
    int extraHeight();
    int windowWidth(int clientWidth);
    int clientWidth(int windowWidth);
    int windowHeight(int clientHeight);
    int clientHeight(int windowHeight);
    // With an explicit aspect size (both above 0) its ratio is used, else aspectRatio.
    int heightForWidth(int width, int* consistentWidth = nullptr, const int* aspect = nullptr);
    int widthForHeight(int height, int* consistentHeight = nullptr, const int* aspect = nullptr);
    QDWindowRect maximalRect(int contentWidth, int contentHeight, bool aspectLimited);
    QDWindowRect actualSizeRect(int contentWidth, int contentHeight, bool centre, bool* fits);
    QDWindowRect aspectConstrained(const QDWindowRect& proposed, bool force);

private:
    void measureExtras();
    QDWindowRect currentWindowRect();
    QDMonitorInfo currentMonitor();
    QDWindowRect aspectFitRect();
    void refreshMonitorCache();
    void savePlacement();
    void restorePlacement();
    void aspectMaximize();
    bool handleSizing(QDSizingMessage& message);
    void handleExitSizeMove();

    MQDWindowGeometry& geometry_;
    MQDWindowSizingDelegate* delegate_ = nullptr;
    bool nativeEnabled_ = true;

    int frameBufferWidth_ = -1;
    int frameBufferHeight_ = -1;
    float aspectRatio_ = 1.0f;
    bool aspectResize_ = false;
    bool keepSizeWhileMoving_ = false;
    int moveWidth_ = -1;
    int moveHeight_ = -1;

    int cachedContentWidth_ = -1;
    int cachedContentHeight_ = -1;
    QDWindowRect cachedWorkArea_;
    QDMonitorInfo cachedMonitor_;
    bool cachedAspectResize_ = false;
    QDWindowRect maxRect_{-1, -1, -1, -1};

    QDWindowRect lastPositionRect_;
    bool inSizeMove_ = false;
    bool refitAtExit_ = false;
    bool autoRendering_ = true;
    int minClientWidth_ = 0;
    int minClientHeight_ = 0;
    bool userResizing_ = false;
    int sizingEdge_ = kQDEdgeNone;
    int windowCondition_ = kQDWindowNormal;
    int extraWidth_ = -1;
    int extraHeight_ = -1;

    bool initialPlacementPending_ = false;
    bool placementSaved_ = false;
    QDWindowRect savedNormalRect_;
    QDLogicalRect savedGeometry_;
};
