// The install listener of this OS: a verified installer is never run by the program. It is handed to
// the desktop instead: the folder holding it opens in the file manager (the opener, by default
// xdg-open, started with the folder as its one argument, no shell), and the user decides what to do
// with the file. When the opener cannot be started or fails, the updater reports that the installer
// could not be started (NUpdater::failUpdate).
//
// Main thread (called from the updater's install listeners). The updater is not retained: it outlives
// its listeners.
#pragma once

#include <string>

#include "foundation/core/NObject.h"

class NString;
class NUpdater;

class NUpdaterDesktopHandOver : public NObject {
    N_OBJECT(NUpdaterDesktopHandOver)
public:
    explicit NUpdaterDesktopHandOver(NUpdater* updater, std::string opener = "/usr/bin/xdg-open");
    void* cast(const char* token) override;

    // Adds this hand-over to the updater's install listeners.
    void attach();
    // The listener: opens the file's folder.
    void handOver(NRef<NString> file);

protected:
    ~NUpdaterDesktopHandOver() override = default;

private:
    NUpdater* updater_;  // not retained
    std::string opener_;
};
