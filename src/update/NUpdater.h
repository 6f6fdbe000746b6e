// The updater: on a schedule or on the user's request it fetches the update feed through a download
// queue, offers a newer build through the UI controller (NUpdaterUIController.h), downloads the
// installer and its detached signature ("<enclosure url>.p7s") into a private folder of its own,
// has the code-signature verifier (NCSVerifier.h) test them, and hands the verified file to the
// install listeners. Failures are the codes below, shown through the controller; a silent check keeps
// quiet about a feed that cannot be had or read and about finding nothing newer.
//
// Threads: everything on the main (GUI) thread (or the run loop given to setRunLoop, for tests); no
// lock. Lifetime: a class-factory singleton ("NUpdater"); the private folder and what is in it are
// removed when the updater ends, unless a file was handed to the install listeners.
//
// Log tag "Updater".
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"
#include "http/NDownloadQueue.h"

class NDictionary;
class NMutableDictionary;
class NRunLoop;
class NString;
class NTimer;
class NUpdaterUIController;

enum : int32_t {
    kNUpdaterErrorAppcastDownload = 2000,
    kNUpdaterErrorAppcastMalformed = 2001,
    kNUpdaterErrorAppcastNoItem = 2002,
    kNUpdaterErrorBadEnclosure = 2003,
    kNUpdaterErrorDownload = 2004,
    kNUpdaterErrorWrite = 2005,
    kNUpdaterErrorSignature = 2006,
    kNUpdaterErrorInstall = 2007,
};

enum : int32_t {
    kNUpdaterStateIdle = 0,
    kNUpdaterStateChecking = 1,
    kNUpdaterStateOffered = 2,
    kNUpdaterStateDownloading = 3,
    kNUpdaterStateVerified = 4,
};

// The signer every installer must carry (subject organisation or common name, exactly).
constexpr char kNUpdaterRequiredSigner[] = "Corvend";

class NUpdater : public NObject, public MDownloadQueueDelegate {
    N_OBJECT(NUpdater)
public:
    using InstallListeners = NCallbackList<NRef<NString>>;

    static NObject* create();
    static NRef<NUpdater> sharedUpdater();
    NUpdater();
    void* cast(const char* token) override;

    // ---- configuration ----
    void setCheckInterval(double seconds);
    double checkInterval() const { return checkInterval_; }
    void setAutoCheck(bool on);
    bool autoCheck() const { return autoCheck_; }
    void setAppcastURL(NString* url);
    // The feed's address (null before one is set).
    NRef<NString> appcastURL() const;
    void setManualUpdateURLs(NString* url, NString* alternativeURL);
    void setApplicationInfo(NString* identifier, NString* version, int32_t build);
    void setUIDOverride(NString* uid);
    void setModal(bool modal);
    void setSiParameter(NString* value);
    void setDarkAppearance(bool dark);
    void addQueryParameters(NDictionary* parameters);
    // The verifier's trust anchor (PEM CA file) and optional CRL (settings).
    void setTrustAnchors(NString* caFile, NString* crlFile);
    // The SHA-256 of the one signer key accepted (64 hex digits; a setting), or null for any key of
    // the required signer.
    void setPinnedSignerKey(NString* sha256);
    // The controller to drive instead of the class factory's (tests, or none).
    void setUIController(NUpdaterUIController* controller);
    // Passed to the download queue.
    void setRunLoop(NRunLoop* runLoop);
    void setTrustedCertificatesFile(NString* path);

    // The application's update settings in one call: the channel ("testing" or any other text for the
    // standard one), whether scheduled checks are off, and the feed address given on the command line
    // ("--appcast"; null for none), and the folder of the program's feeds ("<server>/updates/<kind>").
    // The testing channel uses "appcast-testing.xml" in that folder and checks every 1800 s; otherwise
    // the command-line address, when it is an http(s) URL with a host, replaces the standard
    // "appcast.xml" and checks run every 86400 s. An address that is no such URL is refused (logged)
    // and the standard feed kept. Answers the feed address applied.
    NRef<NString> applyFeedSettings(NString* channel, bool checksDisabled, NString* commandLineFeed,
                                    NString* feedFolder);

    // ---- actions ----
    void checkForUpdates(bool silent);
    void proceedWithUpdateDownload();
    void proceedWithUpdateApply();
    void skipVersion();
    void updateManually(bool alternative);
    void cancelAll();
    void failUpdate();

    InstallListeners& installListeners() { return installListeners_; }

    // ---- state, for the dialog and tests ----
    int32_t state() const { return state_; }
    int32_t fetchedBuild() const { return fetchedBuild_; }
    // The private folder the installer is written to (empty before the first download).
    const std::string& privateFolder() const { return privateFolder_; }
    NString* updateFile() const { return updateFile_.get(); }

    // MDownloadQueueDelegate
    void downloadProgress(NDownloadQueue* queue, NDownloadQueueItem* item) override;
    void downloadFinished(NDownloadQueue* queue, NDownloadQueueItem* item) override;
    void downloadFailed(NDownloadQueue* queue, NDownloadQueueItem* item, int32_t code) override;

    // The file name an enclosure URL gives: its last path component, with every byte outside
    // [A-Za-z0-9._-] replaced by "_", no leading dot; "update" when nothing is left.
    static std::string sanitisedFileName(NString* url);

protected:
    ~NUpdater() override;

private:
    void failWithError(int32_t code);
    void appcastFetchFailed(int32_t code);
    void handleAppcast(NDictionary* item);
    void handleDownloadFinished(NDownloadQueueItem* item);
    void handleSignatureFinished(NDownloadQueueItem* item);
    void verifyAndOffer();
    void scheduleFirstCheck();
    void scheduleNextCheck();
    void firstCheckTimerFired(NRef<NTimer> timer);
    void checkTimerFired(NRef<NTimer> timer);
    void stateMismatch();
    void forgetFiles(bool removeThem);
    bool ensurePrivateFolder();
    NRef<NString> versionText(NString* shortVersion, int32_t build);
    NRef<NString> requestURL();

    double firstCheckDelay_ = 30.0;
    double checkInterval_ = 86400.0;
    NRef<NTimer> checkTimer_;
    bool autoCheck_ = false;
    bool silent_ = false;
    bool checkStarted_ = false;
    int32_t state_ = kNUpdaterStateIdle;
    NRef<NDownloadQueue> queue_;
    NRef<NDownloadQueueItem> appcastItem_;
    int32_t fetchedBuild_ = 0;
    NRef<NDownloadQueueItem> releaseNotesItem_;
    NRef<NString> releaseNotesURL_;
    NRef<NString> releaseNotesText_;
    NRef<NDownloadQueueItem> updateItem_;
    NRef<NDownloadQueueItem> signatureItem_;
    NRef<NString> updateURL_;
    int64_t updateLength_ = 0;
    NRef<NString> updateFile_;
    NRef<NString> verifiedFile_;
    bool modal_ = true;
    double lastProgressTime_ = 0;
    NRef<NObject> uiControllerObject_;
    NUpdaterUIController* uiController_ = nullptr;  // the interface of uiControllerObject_
    NRef<NString> appcastURL_;
    NRef<NString> manualUpdateURL_;
    NRef<NString> alternativeManualUpdateURL_;
    int32_t currentBuild_ = 1;
    NRef<NString> currentVersion_;
    NRef<NString> uidOverride_;
    NRef<NMutableDictionary> queryParameters_;
    bool archiveFlag_ = false;
    NRef<NString> caFile_;
    NRef<NString> crlFile_;
    NRef<NString> pinnedSignerKey_;
    std::string privateFolder_;
    bool handedOver_ = false;
    InstallListeners installListeners_;
};
