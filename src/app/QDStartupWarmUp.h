// Work of the start that needs no window, done on a thread of its own ("start warm-up") while the
// GUI thread builds the first window:
// - the font configuration's loading (its files parsed and its caches mapped, which Qt's first text
//   measurement would otherwise do on the GUI thread), and OpenSSL's start with its table of
//   ciphers (the keychain's first cryptor), from the construction on;
// - the device's description for crash reports (its serials read, some of them through the disk's
//   own answer, and the machine identifier's digest), when asked (`describeDeviceForCrashReports`),
//   on a second thread ("start device") so that it does not wait behind the font configuration: a
//   crash soon after the start still finds it in its report. A first start also writes the device's
//   identifiers to the registry there.
// The start joins it once its event loop has ended: the destructor waits for the work and joins the
// thread. Its work may wait for the disk (a first start writes the device's identifiers), never for
// another program. (Not the session bus: without a bus the D-Bus library forks to start one and reads
// the child's answer, and a fork beside the busy GUI thread once left that child hung in a sanitizer
// build, with the GUI thread joining.) Nothing the GUI thread does before its first window waits for
// it: the legacy keychain key, made of the device identifier, is needed only by a keychain that
// exists already, and then the identifier is on the disk.
//
// Made and destroyed on the GUI thread.
#pragma once

#include "foundation/thread/NSerialWorker.h"

class QDStartupWarmUp {
public:
    QDStartupWarmUp();

    // After the crash handler is armed (app/QDCrashReports.h).
    void describeDeviceForCrashReports();

private:
    NSerialWorker worker_;
    NSerialWorker device_;
};
