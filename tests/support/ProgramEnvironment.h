// The world of the whole program started as a process by a test: a user of its own (home, runtime
// folder and the machine-wide folders inside a test folder), alerts answered by script, and nothing
// that reaches beyond this machine: no discovery, the cloud gateway and crash reports on a closed
// local port, and no session bus.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <string>

#include "support/TestFiles.h"

// Makes the world's folders ("home", "run", "machine", "registry", mode 0700) in `folder`.
inline bool makeProgramWorld(const TempFolder& folder) {
    for (const char* name : {"home", "run", "machine", "registry"})
        if (mkdir(folder.file(name).c_str(), 0700) != 0) return false;
    return true;
}

// The test's own environment with the world's folders and switches in place of the user's.
inline QProcessEnvironment programEnvironment(const TempFolder& folder, const char* alertAnswers = "0",
                                              const std::string& crashReportURL = "http://127.0.0.1:9/") {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(folder.file("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder.file("run")));
    environment.insert(QStringLiteral("QUENDAL_COMMON_APP_DATA"),
                       QString::fromStdString(folder.file("machine")));
    environment.insert(QStringLiteral("QUENDAL_REGISTRY_MACHINE"),
                       QString::fromStdString(folder.file("registry")));
    environment.insert(QStringLiteral("QUENDAL_ALERT_ANSWERS"), QString::fromLatin1(alertAnswers));
    environment.insert(QStringLiteral("QUENDAL_NO_DISCOVERY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QUENDAL_GATEWAY_URL"), QStringLiteral("http://127.0.0.1:9/gs"));
    environment.insert(QStringLiteral("QUENDAL_CRASH_REPORT_URL"), QString::fromStdString(crashReportURL));
    // No session bus (the user's, or one libdbus would start through the X display for the menu bar's
    // first question, which on a busy machine held the first window for minutes): nothing listens at
    // the world's own bus address, so a question fails at once.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + QString::fromStdString(folder.file("run/bus")));
    return environment;
}

// The same on an X display: the program's windows go there, GL through Mesa's software renderer.
// In a sanitizer build the program's own leak check is off: at its exit it would report the GL
// driver's one-time allocations, made from a module Mesa has unloaded by then (so no suppression can
// name them). The test processes that start it keep theirs.
inline QProcessEnvironment programEnvironmentOnDisplay(const TempFolder& folder, const std::string& display) {
    QProcessEnvironment environment = programEnvironment(folder);
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return environment;
}

// Sends `signalNumber` to the started program alone. A process that never started, or has already
// ended, has no id (0): kill(0, ...) would signal the test's whole process group (the test runner and
// every test beside it), so nothing is sent then and the answer is false.
inline bool signalProgram(const QProcess& program, int signalNumber) {
    const qint64 id = program.processId();
    return id > 0 && kill(pid_t(id), signalNumber) == 0;
}
