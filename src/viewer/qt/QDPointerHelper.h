// Pen input through the pointer messages of the Windows platform layer: the process-wide pointer
// helper holds the three pointer functions of the platform's user library (pointer type, pen
// information, pen history), and `handleMessage` turns one pointer message into tablet point or
// tablet proximity records for a render view, oldest sample first.
//
// This system's platform layer has no such library: the helper then reports itself unavailable
// ("failed to load user32.dll.") and every pen message takes Qt's normal path, where the render widget
// reads the pen from Qt's own tablet events. Tests give the helper scripted functions.
//
// The records below carry the platform's pen sample as that layer reports it (pixel and HIMETRIC
// locations, pointer and pen flags, pressure 0..1024, tilt and rotation in degrees).
//
// Threading: made once on the GUI thread and only read afterwards; messages are handled on the GUI
// thread. Lifetime: reference counted; `shared` keeps the process's instance. Log tag "PointerHelper"
// (and "RenderWidget" for the message handling).
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "ngl/scene/NGLEvent.h"

// ---- the platform's pointer records and numbers ----
enum : uint32_t {
    kQDPointerTypePen = 3,
    kQDPointerFlagInContact = 0x4,
    kQDPointerFlagFirstButton = 0x10,
    kQDPointerFlagSecondButton = 0x20,
    kQDPenFlagBarrel = 0x1,
    kQDPenFlagInverted = 0x2,
    kQDPenFlagEraser = 0x4,
    kQDPenMaskPressure = 0x1,
    kQDPenMaskRotation = 0x2,
    kQDPenMaskTiltX = 0x4,
    kQDPenMaskTiltY = 0x8,
    kQDMessagePointerUpdate = 0x245,
    kQDMessagePointerDown = 0x246,
    kQDMessagePointerUp = 0x247,
    kQDMessagePointerEnter = 0x249,
    kQDMessagePointerLeave = 0x24A,
};

struct QDPointerInfo {
    uint32_t pointerType = 0;
    uint32_t pointerId = 0;
    uint32_t frameId = 0;
    uint32_t pointerFlags = 0;
    NIntPoint pixelLocation{0, 0};     // screen pixels
    NIntPoint himetricLocation{0, 0};  // 0.01 mm device units
    uint32_t time = 0;
    uint32_t historyCount = 0;
};

struct QDPointerPenInfo {
    QDPointerInfo pointerInfo;
    uint32_t penFlags = 0;
    uint32_t penMask = 0;
    uint32_t pressure = 0;  // 0..1024
    uint32_t rotation = 0;  // degrees
    int32_t tiltX = 0;      // degrees
    int32_t tiltY = 0;
};

class QDPointerHelper : public NObject {
    N_OBJECT(QDPointerHelper)
public:
    // The platform functions, with the platform's meaning: true on success; on failure the
    // platform's error code goes into `error`.
    struct Functions {
        std::function<bool(uint32_t pointerId, uint32_t* type, uint32_t* error)> getPointerType;
        std::function<bool(uint32_t pointerId, QDPointerPenInfo* info, uint32_t* error)> getPointerPenInfo;
        // `count` in: room in the buffer; out: the samples written, newest first.
        std::function<bool(uint32_t pointerId, uint32_t* count, QDPointerPenInfo* buffer, uint32_t* error)>
            getPointerPenInfoHistory;
    };

    // Loads the platform's user library (which this system lacks: the helper is then unavailable).
    QDPointerHelper();
    // Over scripted functions; available when all three are given.
    explicit QDPointerHelper(Functions functions);
    void* cast(const char* token) override;
    // The process's instance (made on first use, GUI thread).
    static NRef<QDPointerHelper> shared();

    bool isAvailable() const { return available_; }
    bool getPointerType(uint32_t pointerId, uint32_t* type, uint32_t* error);
    bool getPointerPenInfo(uint32_t pointerId, QDPointerPenInfo* info, uint32_t* error);
    bool getPointerPenInfoHistory(uint32_t pointerId, uint32_t* count, QDPointerPenInfo* buffer,
                                  uint32_t* error);

    // What handling a message needs of the render widget: screen pixels to client pixels of its
    // native window, the client width and whether the window lays out right to left, its device
    // pixel ratio and rectangle (logical), global to widget mapping, and the view's two operations.
    struct Target {
        std::function<NPoint(NIntPoint screenPixel)> screenToClient;
        bool rightToLeft = false;
        double clientRight = 0;
        double devicePixelRatio = 1;
        NRect widgetRect{{0, 0}, {0, 0}};
        std::function<NPoint(NIntPoint global)> mapFromGlobal;
        std::function<bool(const NGLTabletPointRecord& record)> tabletPoint;
        std::function<bool(const NGLTabletProximityRecord& record)> tabletProximity;
    };
    // One pointer message (`wParam`'s low word is the pointer id): true when the pen sample was handled
    // (Qt does not process the message further). Non-pen pointers and failures give false.
    bool handleMessage(uint32_t message, uint64_t wParam, const Target& target);

    // The record of one pen sample at a location (widget points).
    static NGLTabletPointRecord pointRecord(const QDPointerPenInfo& info, NPoint location);
    static NGLTabletProximityRecord proximityRecord(const QDPointerPenInfo& info, NPoint location,
                                                    bool entering);

protected:
    ~QDPointerHelper() override;

private:
    bool convertPoint(const QDPointerPenInfo& info, const Target& target);

    Functions functions_;
    bool available_ = false;
};
