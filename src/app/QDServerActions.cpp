#include "app/QDServerActions.h"

#include "settings/QDPSettings.h"
#include "settings/RFBSettings.h"

bool QDServerActions::canObserve(QDCommonSettings* settings) {
    if (!settings) return false;
    return ncast<RFBSettings>(settings) != nullptr || ncast<QDPSettings>(settings) != nullptr;
}
