// What can be done with a computer, as far as the Dispatcher needs it: whether a computer can be
// observed without being controlled (VNC and own-protocol computers can; RDP and others cannot).
//
// Stateless; GUI thread (like every caller).
#pragma once

#include "settings/QDCommonSettings.h"

class QDServerActions {
public:
    static bool canObserve(QDCommonSettings* settings);
};
