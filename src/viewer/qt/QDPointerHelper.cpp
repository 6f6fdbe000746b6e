#include "viewer/qt/QDPointerHelper.h"

#include <algorithm>
#include <vector>

#include "foundation/core/NLog.h"

namespace {

constexpr char kQDPointerHelperTag[] = "PointerHelper";
constexpr char kQDPointerHelperWidgetTag[] = "RenderWidget";
// The pointer id is the low word of the message's first parameter.
constexpr uint64_t kPointerIdMask = 0xFFFF;
// The most history samples one message is read with (the platform keeps far fewer).
constexpr uint32_t kMaxPenHistory = 1024;

uint16_t penKindOf(uint32_t penFlags) {
    return (penFlags & (kQDPenFlagInverted | kQDPenFlagEraser)) ? 2 : 1;
}

}  // namespace

QDPointerHelper::QDPointerHelper() {
    // The platform's user library with the pointer functions does not exist on this system.
    nlog(kQDPointerHelperTag, this, kNLogLevelDebug, "failed to load user32.dll.");
}

QDPointerHelper::QDPointerHelper(Functions functions) : functions_(std::move(functions)) {
    available_ =
        functions_.getPointerType && functions_.getPointerPenInfo && functions_.getPointerPenInfoHistory;
}

QDPointerHelper::~QDPointerHelper() = default;

void* QDPointerHelper::cast(const char* token) {
    N_CAST_AS(QDPointerHelper)
    return NObject::cast(token);
}

NRef<QDPointerHelper> QDPointerHelper::shared() {
    static QDPointerHelper* helper = nadoptNew(new QDPointerHelper()).detach();
    return NRef<QDPointerHelper>(helper);
}

bool QDPointerHelper::getPointerType(uint32_t pointerId, uint32_t* type, uint32_t* error) {
    return available_ && functions_.getPointerType(pointerId, type, error);
}

bool QDPointerHelper::getPointerPenInfo(uint32_t pointerId, QDPointerPenInfo* info, uint32_t* error) {
    return available_ && functions_.getPointerPenInfo(pointerId, info, error);
}

bool QDPointerHelper::getPointerPenInfoHistory(uint32_t pointerId, uint32_t* count, QDPointerPenInfo* buffer,
                                               uint32_t* error) {
    return available_ && functions_.getPointerPenInfoHistory(pointerId, count, buffer, error);
}

NGLTabletPointRecord QDPointerHelper::pointRecord(const QDPointerPenInfo& info, NPoint location) {
    NGLTabletPointRecord record;
    record.location = location;
    record.pointerId = info.pointerInfo.pointerId;
    record.validFields = kNGLTabletFieldsAlways;
    if (info.penMask & kQDPenMaskPressure) record.validFields |= kNGLTabletPressureValid;
    if (info.penMask & kQDPenMaskTiltX) record.validFields |= kNGLTabletTiltXValid;
    if (info.penMask & kQDPenMaskTiltY) record.validFields |= kNGLTabletTiltYValid;
    if (info.penMask & kQDPenMaskRotation) record.validFields |= kNGLTabletRotationValid;
    record.inContact = (info.pointerInfo.pointerFlags & kQDPointerFlagInContact) ? 1 : 0;
    record.penKind = penKindOf(info.penFlags);
    if (info.pointerInfo.pointerFlags & kQDPointerFlagFirstButton)
        record.buttons = 1;
    else if (info.pointerInfo.pointerFlags & kQDPointerFlagSecondButton)
        record.buttons = 2;
    record.pressure = nglTabletPressureFromPlatform(double(info.pressure));
    record.tiltX = nglTabletTiltFromDegrees(double(info.tiltX));
    record.tiltY = nglTabletTiltFromDegrees(double(info.tiltY));
    record.rotation = nglTabletRotationFromDegrees(double(info.rotation));
    record.himetricX = int32_t(info.pointerInfo.himetricLocation.x);
    record.himetricY = int32_t(info.pointerInfo.himetricLocation.y);
    return record;
}

NGLTabletProximityRecord QDPointerHelper::proximityRecord(const QDPointerPenInfo& info, NPoint location,
                                                          bool entering) {
    NGLTabletProximityRecord record;
    record.pointerId = info.pointerInfo.pointerId;
    record.entering = entering ? 1 : 0;
    record.location = location;
    record.penKind = penKindOf(info.penFlags);
    record.validFields = kNGLTabletFieldsAlways;
    if (info.penMask & kQDPenMaskTiltX) {
        record.validFields |= kNGLTabletTiltXValid;
        record.tiltX = nglTabletTiltFromDegrees(double(info.tiltX));
    }
    if (info.penMask & kQDPenMaskTiltY) {
        record.validFields |= kNGLTabletTiltYValid;
        record.tiltY = nglTabletTiltFromDegrees(double(info.tiltY));
    }
    record.himetricX = int32_t(info.pointerInfo.himetricLocation.x);
    record.himetricY = int32_t(info.pointerInfo.himetricLocation.y);
    return record;
}

bool QDPointerHelper::convertPoint(const QDPointerPenInfo& info, const Target& target) {
    NPoint client = target.screenToClient ? target.screenToClient(info.pointerInfo.pixelLocation)
                                          : NPoint{double(info.pointerInfo.pixelLocation.x),
                                                   double(info.pointerInfo.pixelLocation.y)};
    if (target.rightToLeft) client.x = target.clientRight - client.x;
    const double ratio = target.devicePixelRatio > 0 ? target.devicePixelRatio : 1;
    const NPoint location{client.x / ratio, client.y / ratio};
    const NRect& r = target.widgetRect;
    // A sample outside the widget (the pen over the window's frame) is left to Qt.
    if (location.x < r.origin.x || location.y < r.origin.y || location.x >= r.origin.x + r.size.width ||
        location.y >= r.origin.y + r.size.height)
        return false;
    return target.tabletPoint && target.tabletPoint(pointRecord(info, location));
}

bool QDPointerHelper::handleMessage(uint32_t message, uint64_t wParam, const Target& target) {
    const bool point = message == kQDMessagePointerUpdate || message == kQDMessagePointerDown ||
                       message == kQDMessagePointerUp;
    const bool enter = message == kQDMessagePointerEnter;
    const bool leave = message == kQDMessagePointerLeave;
    if (!available_ || (!point && !enter && !leave)) return false;
    const uint32_t pointerId = uint32_t(wParam & kPointerIdMask);
    uint32_t type = 0;
    uint32_t error = 0;
    if (!getPointerType(pointerId, &type, &error)) {
        nlog(kQDPointerHelperWidgetTag, this, kNLogLevelWarn, "failed to get pointer type with error [%lu].",
             static_cast<unsigned long>(error));
        return false;
    }
    if (type != kQDPointerTypePen) {
        nlog(kQDPointerHelperWidgetTag, this, kNLogLevelDebug, "pointer type is [%lu], skipping.",
             static_cast<unsigned long>(type));
        return false;
    }
    QDPointerPenInfo info;
    if (!getPointerPenInfo(pointerId, &info, &error)) {
        nlog(kQDPointerHelperWidgetTag, this, kNLogLevelWarn,
             "failed to get pointer pen info with error [%lu].", static_cast<unsigned long>(error));
        return false;
    }
    if (!point) {
        const NPoint location = target.mapFromGlobal ? target.mapFromGlobal(info.pointerInfo.pixelLocation)
                                                     : NPoint{double(info.pointerInfo.pixelLocation.x),
                                                              double(info.pointerInfo.pixelLocation.y)};
        return target.tabletProximity && target.tabletProximity(proximityRecord(info, location, enter));
    }
    if (info.pointerInfo.historyCount < 2) return convertPoint(info, target);
    // The samples gathered since the last message, newest first in the buffer: sent oldest first.
    uint32_t count = std::min(info.pointerInfo.historyCount, kMaxPenHistory);
    std::vector<QDPointerPenInfo> history(count);
    if (!getPointerPenInfoHistory(pointerId, &count, history.data(), &error)) {
        nlog(kQDPointerHelperWidgetTag, this, kNLogLevelWarn,
             "failed to get pointer pen info history with error [%lu].", static_cast<unsigned long>(error));
        return convertPoint(info, target);
    }
    count = std::min<uint32_t>(count, uint32_t(history.size()));
    bool handled = false;
    for (uint32_t i = count; i-- > 0;) handled = convertPoint(history[i], target) || handled;
    return handled;
}
