#include "viewer/QDViewerWindowState.h"

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "viewer/QDViewerWindowSizing.h"

namespace {

const char kQDViewerWindowStateTag[] = "ViewerWindow";

// Far beyond any screen, small enough that sums of a few values cannot overflow an int.
constexpr int64_t kQDViewerWindowStateLimit = 1000000;

NRef<NString> windowStateDisplayKey(int64_t display) {
    return NString::stringWithCFormat("%lld", static_cast<long long>(display));
}

// A number, or a string holding only a decimal integer, within the limit.
bool windowStateReadInt(NDictionary* record, const char* key, int* value) {
    NObject* object = record->objectForKeyNoRetain(NString::constantStringNoRetain(key));
    int64_t number = 0;
    if (NNumber* boxed = ncast<NNumber>(object)) {
        double exact = boxed->doubleValue();
        number = boxed->longLongValue();
        if (exact != static_cast<double>(number)) return false;
    } else if (NString* text = ncast<NString>(object)) {
        if (text->getLongLongValue(10, &number).failed()) return false;
    } else {
        return false;
    }
    if (number < -kQDViewerWindowStateLimit || number > kQDViewerWindowStateLimit) return false;
    *value = static_cast<int>(number);
    return true;
}

}  // namespace

NRef<NMutableDictionary> QDViewerWindowState::record(QDViewerWindowSizing& sizing,
                                                     MQDWindowGeometry& geometry) {
    NRef<NMutableDictionary> record = NMutableDictionary::dictionary();
    QDLogicalRect g = sizing.placementSaved() ? sizing.savedGeometry() : geometry.geometry();
    record->setLongLongForKey(sizing.windowCondition(), NSTR("windowCondition"));
    record->setBoolForKey(true, NSTR("isGeometry"));
    record->setLongLongForKey(g.x, NSTR("windowTopLeftX"));
    record->setLongLongForKey(g.y, NSTR("windowTopLeftY"));
    record->setLongLongForKey(g.width, NSTR("windowWidth"));
    record->setLongLongForKey(g.height, NSTR("windowHeight"));
    int width = 0, height = 0;
    if (geometry.clientSize(&width, &height)) {
        record->setLongLongForKey(width, NSTR("contentWidth"));
        record->setLongLongForKey(height, NSTR("contentHeight"));
    }
    return record;
}

void QDViewerWindowState::setRecordForDisplay(NMutableDictionary* states, int64_t display,
                                              NDictionary* record) {
    if (!states) return;
    NRef<NString> key = windowStateDisplayKey(display);
    states->setObjectForKeyOrRemove(record, key.get());
    // A set read from an older file may still hold the number key: one record per display.
    NRef<NNumber> numberKey = NNumber::numberWithLongLong(display);
    states->removeObjectForKey(numberKey.get());
}

NRef<NDictionary> QDViewerWindowState::recordForDisplay(NDictionary* states, int64_t display) {
    if (!states) return NRef<NDictionary>();
    NRef<NString> key = windowStateDisplayKey(display);
    NRef<NDictionary> record = states->dictionaryForKey(key.get());
    if (record) return record;
    NRef<NNumber> numberKey = NNumber::numberWithLongLong(display);
    return states->dictionaryForKey(numberKey.get());
}

bool QDViewerWindowState::read(NDictionary* record, QDSavedWindowState* state) {
    if (!record) return false;
    QDSavedWindowState read;
    if (!windowStateReadInt(record, "windowTopLeftX", &read.x) ||
        !windowStateReadInt(record, "windowTopLeftY", &read.y) ||
        !windowStateReadInt(record, "windowWidth", &read.width) ||
        !windowStateReadInt(record, "windowHeight", &read.height) || read.width <= 0 || read.height <= 0) {
        nlog(kQDViewerWindowStateTag, nullptr, kNLogLevelWarn, "bad window state geometry.");
        return false;
    }
    read.hasContentSize = windowStateReadInt(record, "contentWidth", &read.contentWidth) &&
                          windowStateReadInt(record, "contentHeight", &read.contentHeight) &&
                          read.contentWidth > 0 && read.contentHeight > 0;
    if (!read.hasContentSize) read.contentWidth = read.contentHeight = 0;
    if (!windowStateReadInt(record, "windowCondition", &read.windowCondition) || read.windowCondition < 0 ||
        read.windowCondition > kQDWindowSystemMaximized) {
        read.windowCondition = kQDWindowNormal;
    }
    *state = read;
    return true;
}
