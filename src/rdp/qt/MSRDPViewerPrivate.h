// What the viewer's source files share: the log tag, the names of its settings and its fixed sizes.
#pragma once

#include "foundation/text/NString.h"

constexpr char kMSRDPViewerTag[] = "MSRDPViewer";

#define kMSRDPKeyShouldConfirmViewerClose NSTR("shouldConfirmViewerClose")

// The smallest window.
constexpr int kMSRDPMinimumWidth = 420;
constexpr int kMSRDPMinimumHeight = 300;
// The periodic "connection ongoing" report (milliseconds).
constexpr int kMSRDPConnectionReportInterval = 30000;
// The pause after the authentication warning before the application's dialog may come back.
constexpr int kMSRDPInitDialogDelay = 200;
