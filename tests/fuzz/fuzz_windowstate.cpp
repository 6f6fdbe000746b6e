// The reader of stored window states: a computer's settings file holds, per display, the record a
// viewer window is restored from. Any property list (binary or XML) is read as such a set and as a
// single record; whatever a record yields must be a placeable geometry.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NPropertyList.h"
#include "viewer/QDViewerWindowSizing.h"
#include "viewer/QDViewerWindowState.h"

namespace {

void fuzzWindowStateCheck(NDictionary* record) {
    QDSavedWindowState state;
    if (!QDViewerWindowState::read(record, &state)) return;
    FUZZ_CHECK(state.width > 0 && state.height > 0);
    FUZZ_CHECK(state.width <= 1000000 && state.height <= 1000000);
    FUZZ_CHECK(state.x >= -1000000 && state.x <= 1000000 && state.y >= -1000000 && state.y <= 1000000);
    FUZZ_CHECK(!state.hasContentSize || (state.contentWidth > 0 && state.contentHeight > 0));
    FUZZ_CHECK(state.windowCondition >= kQDWindowNormal && state.windowCondition <= kQDWindowSystemMaximized);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // Every refused record logs a warning: quiet here.
    static bool muted = (NLogger::sharedLogger()->muteModule("ViewerWindow"), true);
    (void)muted;
    NRef<NObject> value = NPropertyList::propertyListWithBytes(bytes, size);
    NDictionary* states = ncast<NDictionary>(value.get());
    if (!states) return 0;
    fuzzWindowStateCheck(states);
    for (int64_t display = -1; display < 4; ++display) {
        fuzzWindowStateCheck(QDViewerWindowState::recordForDisplay(states, display).get());
    }
    return 0;
}
