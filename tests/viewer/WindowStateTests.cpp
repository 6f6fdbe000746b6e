// The window-state record: built from the window, stored per display under decimal keys, read back
// from either key form and from numbers or decimal strings; bad records are refused whole.
#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "viewer/QDViewerWindowSizing.h"
#include "viewer/QDViewerWindowState.h"

namespace {

TEST(WindowStateRecord, RoundTripsThroughTheDisplaySetUnderEitherKeyForm) {
    ScriptedWindowGeometry geometry;
    QDViewerWindowSizing sizing{geometry};
    NRef<NMutableDictionary> record = QDViewerWindowState::record(sizing, geometry);
    NRef<NMutableDictionary> states = NMutableDictionary::dictionary();
    QDViewerWindowState::setRecordForDisplay(states.get(), 3, record.get());
    // Written under the decimal key, as a property list needs.
    EXPECT_TRUE(states->dictionaryForKey(NSTR("3")));

    QDSavedWindowState state;
    ASSERT_TRUE(
        QDViewerWindowState::read(QDViewerWindowState::recordForDisplay(states.get(), 3).get(), &state));
    EXPECT_EQ(state.x, 108);
    EXPECT_EQ(state.y, 139);
    EXPECT_EQ(state.width, 800);
    EXPECT_EQ(state.height, 450);
    EXPECT_TRUE(state.hasContentSize);
    EXPECT_EQ(state.contentWidth, 800);
    EXPECT_EQ(state.contentHeight, 450);
    EXPECT_EQ(state.windowCondition, kQDWindowNormal);
    EXPECT_FALSE(QDViewerWindowState::recordForDisplay(states.get(), 4));

    // An older set with number keys and string values still reads; writing the display again leaves
    // one record for it.
    NRef<NMutableDictionary> older = NMutableDictionary::dictionary();
    NRef<NMutableDictionary> olderRecord = NMutableDictionary::dictionary();
    olderRecord->setObjectForKey(NSTR("-20"), NSTR("windowTopLeftX"));
    olderRecord->setObjectForKey(NSTR("40"), NSTR("windowTopLeftY"));
    olderRecord->setLongLongForKey(1024, NSTR("windowWidth"));
    olderRecord->setObjectForKey(NSTR("768"), NSTR("windowHeight"));
    NRef<NNumber> key = NNumber::numberWithLongLong(7);
    older->setObjectForKey(olderRecord.get(), key.get());
    ASSERT_TRUE(
        QDViewerWindowState::read(QDViewerWindowState::recordForDisplay(older.get(), 7).get(), &state));
    EXPECT_EQ(state.x, -20);
    EXPECT_EQ(state.height, 768);
    EXPECT_FALSE(state.hasContentSize);
    QDViewerWindowState::setRecordForDisplay(older.get(), 7, record.get());
    EXPECT_EQ(older->count(), 1u);
}

TEST(WindowStateRecord, HoldsTheGeometryFromBeforeTheWindowsOwnMaximize) {
    ScriptedWindowGeometry geometry;
    QDViewerWindowSizing sizing{geometry};
    sizing.setContentSize(800, 450, false);
    sizing.setAspectResize(true);
    ASSERT_TRUE(sizing.toggleMaximize());
    NRef<NMutableDictionary> record = QDViewerWindowState::record(sizing, geometry);
    QDSavedWindowState state;
    ASSERT_TRUE(QDViewerWindowState::read(record.get(), &state));
    EXPECT_EQ(state.x, 108);
    EXPECT_EQ(state.width, 800);
    EXPECT_EQ(state.windowCondition, kQDWindowAspectMaximized);
    EXPECT_EQ(record->numberForKey(NSTR("isGeometry"))->boolValue(), true);
    // The client size is the maximised one.
    EXPECT_EQ(state.contentWidth, 1796 - kViewerTestExtraWidth);
}

TEST(WindowStateRecord, RefusesRecordsThatCannotBePlaced) {
    struct Case {
        const char* name;
        const char* width;  // the "windowWidth" string; null leaves it out
        const char* x;
    } cases[] = {
        {"missing width", nullptr, "0"},
        {"zero width", "0", "0"},
        {"text", "wide", "0"},
        {"trailing text", "800px", "0"},
        {"beyond any screen", "99999999999", "0"},
        {"x beyond any screen", "800", "-2147483648"},
    };
    for (const Case& c : cases) {
        NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
        record->setObjectForKey(NString::stringWithUTF8String(c.x).get(), NSTR("windowTopLeftX"));
        record->setLongLongForKey(0, NSTR("windowTopLeftY"));
        if (c.width)
            record->setObjectForKey(NString::stringWithUTF8String(c.width).get(), NSTR("windowWidth"));
        record->setLongLongForKey(600, NSTR("windowHeight"));
        QDSavedWindowState state;
        state.width = 12345;
        EXPECT_FALSE(QDViewerWindowState::read(record.get(), &state)) << c.name;
        EXPECT_EQ(state.width, 12345) << c.name;
    }
    NRef<NMutableDictionary> fractional = NMutableDictionary::dictionary();
    NRef<NNumber> half = NNumber::numberWithDouble(10.5);
    fractional->setObjectForKey(half.get(), NSTR("windowTopLeftX"));
    QDSavedWindowState state;
    EXPECT_FALSE(QDViewerWindowState::read(fractional.get(), &state));
    EXPECT_FALSE(QDViewerWindowState::read(nullptr, &state));
}

}  // namespace
