// The viewer's action dispatcher (QDViewerWithActions::performAction).
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "viewer/actions/QDViewerModelNames.h"
#include "viewer/qt/session/QDViewerWithActions.h"

namespace {

constexpr char kQDViewerActionsTag[] = "ViewerA";

}  // namespace

void QDViewerWithActions::performAction(NString* action, NObject* param) {
    (void)param;
    nlogAction(kQDViewerActionsTag, this, "%N.", action);
    nlog(kQDViewerActionsTag, this, kNLogLevelWarn, "unknown action: %N", action);
}

double QDViewerWithActions::recordingDuration() {
    return 0;
}
