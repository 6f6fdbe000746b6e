// Pen samples turned into the scene's tablet records: the platform pointer messages through a pointer
// helper over scripted platform functions (history order, samples outside the widget, touch and mouse
// pointers, right-to-left windows, failures), the fields of a record, and the pen events of Qt.
#include <gtest/gtest.h>

#include <QTabletEvent>
#include <cmath>
#include <map>
#include <vector>

#include "support/LogCapture.h"
#include "viewer/qt/QDPointerHelper.h"
#include "viewer/qt/QDRendererView.h"

namespace {

// Scripted platform functions: one pointer type, one current sample, and its history (newest first).
struct ScriptedPointers {
    uint32_t type = kQDPointerTypePen;
    bool typeFails = false;
    bool infoFails = false;
    QDPointerPenInfo current;
    std::vector<QDPointerPenInfo> history;
    std::vector<uint32_t> askedIds;

    NRef<QDPointerHelper> helper() {
        QDPointerHelper::Functions f;
        f.getPointerType = [this](uint32_t id, uint32_t* out, uint32_t* error) {
            askedIds.push_back(id);
            if (typeFails) {
                *error = 87;
                return false;
            }
            *out = type;
            return true;
        };
        f.getPointerPenInfo = [this](uint32_t, QDPointerPenInfo* out, uint32_t* error) {
            if (infoFails) {
                *error = 5;
                return false;
            }
            *out = current;
            return true;
        };
        f.getPointerPenInfoHistory = [this](uint32_t, uint32_t* count, QDPointerPenInfo* buffer, uint32_t*) {
            const uint32_t n = std::min<uint32_t>(*count, uint32_t(history.size()));
            for (uint32_t i = 0; i < n; ++i) buffer[i] = history[i];
            *count = n;
            return true;
        };
        return nnew<QDPointerHelper>(f);
    }
};

QDPointerPenInfo sampleAt(int64_t x, int64_t y) {
    QDPointerPenInfo info;
    info.pointerInfo.pointerType = kQDPointerTypePen;
    info.pointerInfo.pointerId = 7;
    info.pointerInfo.pixelLocation = NIntPoint{x, y};
    return info;
}

// A widget of 200 x 100 at client (0, 0), device pixel ratio 2, whose records are kept.
struct Widget {
    std::vector<NGLTabletPointRecord> points;
    std::vector<NGLTabletProximityRecord> proximities;
    QDPointerHelper::Target target(bool rightToLeft = false) {
        QDPointerHelper::Target t;
        t.screenToClient = [](NIntPoint p) { return NPoint{double(p.x - 1000), double(p.y - 500)}; };
        t.rightToLeft = rightToLeft;
        t.clientRight = 400;
        t.devicePixelRatio = 2;
        t.widgetRect = NRect{{0, 0}, {200, 100}};
        t.mapFromGlobal = [](NIntPoint p) { return NPoint{double(p.x) / 2 - 500, double(p.y) / 2 - 250}; };
        t.tabletPoint = [this](const NGLTabletPointRecord& r) {
            points.push_back(r);
            return true;
        };
        t.tabletProximity = [this](const NGLTabletProximityRecord& r) {
            proximities.push_back(r);
            return false;
        };
        return t;
    }
};

TEST(PenMessages, AHistoryIsSentOldestFirstAndOnlyInsideTheWidget) {
    ScriptedPointers pointers;
    pointers.current = sampleAt(1030, 520);
    pointers.current.pointerInfo.historyCount = 3;
    // Newest first, as the platform fills the buffer; the middle one lies beyond the widget's right.
    pointers.history = {sampleAt(1030, 520), sampleAt(1500, 520), sampleAt(1010, 520)};
    NRef<QDPointerHelper> helper = pointers.helper();
    ASSERT_TRUE(helper->isAvailable());
    Widget widget;
    EXPECT_TRUE(helper->handleMessage(kQDMessagePointerUpdate, 0x12340007, widget.target()));
    EXPECT_EQ(pointers.askedIds, std::vector<uint32_t>{7});  // the low word
    ASSERT_EQ(widget.points.size(), 2u);
    EXPECT_DOUBLE_EQ(widget.points[0].location.x, 5);  // (1010 - 1000) / 2
    EXPECT_DOUBLE_EQ(widget.points[1].location.x, 15);
    EXPECT_DOUBLE_EQ(widget.points[1].location.y, 10);

    // One sample outside the widget (the pen over the window frame) is left to Qt.
    widget.points.clear();
    pointers.current = sampleAt(1500, 520);
    EXPECT_FALSE(helper->handleMessage(kQDMessagePointerDown, 7, widget.target()));
    EXPECT_TRUE(widget.points.empty());

    // Right to left: x is mirrored against the client area's right edge.
    pointers.current = sampleAt(1100, 520);
    EXPECT_TRUE(helper->handleMessage(kQDMessagePointerUp, 7, widget.target(true)));
    ASSERT_EQ(widget.points.size(), 1u);
    EXPECT_DOUBLE_EQ(widget.points[0].location.x, (400 - 100) / 2.0);
}

TEST(PenMessages, OtherPointersFailuresAndOtherMessagesGoToQt) {
    ScriptedPointers pointers;
    pointers.current = sampleAt(1010, 510);
    NRef<QDPointerHelper> helper = pointers.helper();
    Widget widget;
    LogCapture log;
    struct Case {
        const char* name;
        uint32_t type;
        bool typeFails, infoFails;
        uint32_t message;
        const char* logged;
    } cases[] = {
        {"touch", 2, false, false, kQDMessagePointerUpdate, "pointer type is [2], skipping."},
        {"mouse", 4, false, false, kQDMessagePointerDown, "pointer type is [4], skipping."},
        {"no type", 3, true, false, kQDMessagePointerUpdate, "failed to get pointer type with error [87]."},
        {"no pen info", 3, false, true, kQDMessagePointerUpdate,
         "failed to get pointer pen info with error [5]."},
        {"another message", 3, false, false, 0x0200, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointers.type = c.type;
        pointers.typeFails = c.typeFails;
        pointers.infoFails = c.infoFails;
        log.clear();
        EXPECT_FALSE(helper->handleMessage(c.message, 7, widget.target()));
        if (c.logged) {
            EXPECT_TRUE(log.mentions(c.logged)) << log.text();
        }
    }
    EXPECT_TRUE(widget.points.empty());

    // Without the platform's functions nothing is handled.
    NRef<QDPointerHelper> missing = nnew<QDPointerHelper>();
    EXPECT_FALSE(missing->isAvailable());
    pointers.type = kQDPointerTypePen;
    pointers.typeFails = pointers.infoFails = false;
    EXPECT_FALSE(missing->handleMessage(kQDMessagePointerUpdate, 7, widget.target()));
}

TEST(PenMessages, EnterAndLeaveBecomeProximityRecordsAndStillReachQt) {
    ScriptedPointers pointers;
    pointers.current = sampleAt(1040, 600);
    pointers.current.penMask = kQDPenMaskTiltX;
    pointers.current.tiltX = -45;
    pointers.current.penFlags = kQDPenFlagEraser;
    NRef<QDPointerHelper> helper = pointers.helper();
    Widget widget;
    EXPECT_FALSE(helper->handleMessage(kQDMessagePointerEnter, 7, widget.target()));
    EXPECT_FALSE(helper->handleMessage(kQDMessagePointerLeave, 7, widget.target()));
    ASSERT_EQ(widget.proximities.size(), 2u);
    EXPECT_EQ(widget.proximities[0].entering, 1);
    EXPECT_EQ(widget.proximities[1].entering, 0);
    EXPECT_DOUBLE_EQ(widget.proximities[0].location.x, 20);  // mapped from global
    EXPECT_DOUBLE_EQ(widget.proximities[0].location.y, 50);
    EXPECT_EQ(widget.proximities[0].validFields, kNGLTabletFieldsAlways | kNGLTabletTiltXValid);
    EXPECT_DOUBLE_EQ(widget.proximities[0].tiltX, -0.5);
    EXPECT_EQ(widget.proximities[0].penKind, 2);
}

TEST(PenRecords, ASampleBecomesItsRecord) {
    struct Case {
        const char* name;
        uint32_t pointerFlags, penFlags, penMask, pressure, rotation;
        int32_t tiltX, tiltY;
        uint32_t valid;
        uint8_t contact;
        uint16_t kind, buttons;
        double pressureOut, rotationOut, tiltXOut, tiltYOut;
    } cases[] = {
        {"a hovering pen", 0, 0, 0, 0, 0, 0, 0, kNGLTabletFieldsAlways, 0, 1, 0, 0, 0, 0, 0},
        {"pressing with every figure", kQDPointerFlagInContact | kQDPointerFlagFirstButton, 0,
         kQDPenMaskPressure | kQDPenMaskRotation | kQDPenMaskTiltX | kQDPenMaskTiltY, 512, 90, 45, -90,
         kNGLTabletFieldsAlways | kNGLTabletPressureValid | kNGLTabletRotationValid | kNGLTabletTiltXValid |
             kNGLTabletTiltYValid,
         1, 1, 1, 0.5, 0.25, 0.5, -1},
        {"the barrel button", kQDPointerFlagSecondButton, kQDPenFlagBarrel, kQDPenMaskPressure, 1024, 0, 0, 0,
         kNGLTabletFieldsAlways | kNGLTabletPressureValid, 0, 1, 2, 1, 0, 0, 0},
        {"an inverted pen erases", kQDPointerFlagInContact, kQDPenFlagInverted, 0, 0, 0, 0, 0,
         kNGLTabletFieldsAlways, 1, 2, 0, 0, 0, 0, 0},
        {"the eraser", 0, kQDPenFlagEraser, 0, 0, 0, 0, 0, kNGLTabletFieldsAlways, 0, 2, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDPointerPenInfo info = sampleAt(0, 0);
        info.pointerInfo.pointerFlags = c.pointerFlags;
        info.pointerInfo.himetricLocation = NIntPoint{1234, 5678};
        info.penFlags = c.penFlags;
        info.penMask = c.penMask;
        info.pressure = c.pressure;
        info.rotation = c.rotation;
        info.tiltX = c.tiltX;
        info.tiltY = c.tiltY;
        const NGLTabletPointRecord r = QDPointerHelper::pointRecord(info, NPoint{3, 4});
        EXPECT_EQ(r.validFields, c.valid);
        EXPECT_EQ(r.inContact, c.contact);
        EXPECT_EQ(r.penKind, c.kind);
        EXPECT_EQ(r.buttons, c.buttons);
        EXPECT_DOUBLE_EQ(r.pressure, c.pressureOut);
        EXPECT_DOUBLE_EQ(r.rotation, c.rotationOut);
        EXPECT_DOUBLE_EQ(r.tiltX, c.tiltXOut);
        EXPECT_DOUBLE_EQ(r.tiltY, c.tiltYOut);
        EXPECT_EQ(r.pointerId, 7u);
        EXPECT_EQ(r.himetricX, 1234);
        EXPECT_EQ(r.himetricY, 5678);
        EXPECT_DOUBLE_EQ(r.location.x, 3);
    }
}

TEST(PenRecords, QtPenEventsBecomeRecordsToo) {
    QTabletEvent pressed(QEvent::TabletPress, QPointF(12.5, 30), QPointF(112.5, 130), QTabletEvent::Stylus,
                         QTabletEvent::Pen, 0.75, 45, -30, 0, 0, 0, Qt::NoModifier, 99, Qt::LeftButton,
                         Qt::LeftButton);
    const NGLTabletPointRecord r = QDRendererView::tabletPointRecord(pressed);
    EXPECT_DOUBLE_EQ(r.location.x, 12.5);
    EXPECT_DOUBLE_EQ(r.location.y, 30);
    EXPECT_EQ(r.pointerId, 99u);
    EXPECT_EQ(r.inContact, 1);
    EXPECT_EQ(r.buttons, 1);
    EXPECT_EQ(r.penKind, 1);
    EXPECT_DOUBLE_EQ(r.pressure, 0.75);
    EXPECT_DOUBLE_EQ(r.tiltX, 0.5);
    EXPECT_NEAR(r.tiltY, -1.0 / 3.0, 1e-12);
    EXPECT_EQ(r.validFields & kNGLTabletRotationValid, 0u);

    QTabletEvent eraser(QEvent::TabletMove, QPointF(1, 2), QPointF(1, 2), QTabletEvent::RotationStylus,
                        QTabletEvent::Eraser, 0, 0, 0, 0, 90, 0, Qt::NoModifier, 5, Qt::NoButton,
                        Qt::NoButton);
    const NGLTabletPointRecord e = QDRendererView::tabletPointRecord(eraser);
    EXPECT_EQ(e.penKind, 2);
    EXPECT_EQ(e.inContact, 0);
    EXPECT_EQ(e.buttons, 0);
    EXPECT_DOUBLE_EQ(e.rotation, 0.25);
    EXPECT_NE(e.validFields & kNGLTabletRotationValid, 0u);
}

}  // namespace
