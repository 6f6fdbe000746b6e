// What the updater needs of its window (the dialog's controller implements it; the class factory's
// singleton for "NUpdaterUIController"). Every call comes on the main (GUI) thread. Version texts are
// "<short version> (<build>)".
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NString;

class NUpdaterUIController : public virtual MObject {
    N_INTERFACE(NUpdaterUIController)
public:
    virtual void present() = 0;
    virtual void close() = 0;
    virtual void showError(int32_t code, bool canUpdateManually) = 0;
    virtual void showChecking() = 0;
    virtual void showUpToDate(NString* version) = 0;
    virtual void showDownloading() = 0;
    virtual void setProgress(uint64_t received, uint64_t total) = 0;
    virtual void showReadyToInstall(bool quitOnly) = 0;
    virtual void showUpdateAvailable(NString* newVersion, NString* currentVersion, bool canDownload) = 0;
    virtual void notifyUpdateAvailable(NString* newVersion, NString* currentVersion) = 0;
    virtual void setReleaseNotes(NString* text) = 0;
    virtual void openURL(NString* url) = 0;
    virtual void setSkippedVersion(int32_t build) = 0;
    virtual int32_t skippedVersion() = 0;
    virtual void setModal(bool modal) = 0;
};
