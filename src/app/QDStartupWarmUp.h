// Work of the start that needs no window, done on a thread of its own ("start warm-up") while the
// GUI thread builds the first window:
// - the font configuration's loading (its files parsed and its caches mapped, which Qt's first text
//   measurement would otherwise do on the GUI thread), and OpenSSL's start with its table of
//   ciphers (the keychain's first cryptor), from the construction on;
// - the device's description for crash reports (its serials read, some of them through the disk's
//   own answer, and the machine identifier's digest), when asked (`describeDeviceForCrashReports`);
//   the start then needs the same device identifier only once the application object is made;
// - the D-Bus session bus's connection, once the application object exists (`connectSessionBus`).
//   Qt makes it once per process, the first time anything asks for the bus (the first window's menu
//   bar looks for a desktop-wide menu bar, its first label for the accessibility bus), and keeps the
//   answer, also a failed one. Without a bus the D-Bus library tries to start one (running
//   dbus-launch), which otherwise holds up the GUI thread's first window.
// The start joins it before its event loop: the destructor waits for the work and joins the thread.
//
// Made and destroyed on the GUI thread.
#pragma once

#include "foundation/thread/NSerialWorker.h"

class QDStartupWarmUp {
public:
    QDStartupWarmUp();

    // After the crash handler is armed (app/QDCrashReports.h).
    void describeDeviceForCrashReports();
    // Needs the application object, which must outlive this object.
    void connectSessionBus();

private:
    NSerialWorker worker_;
};
