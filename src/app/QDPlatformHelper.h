// The platform helper: the one process-wide object through which the program reaches what belongs
// to the product or differs between systems — its identity texts and web links, the settings and log
// folders, the log file, modal alerts, screen metrics, opening addresses and revealing files, the
// about panel, quitting with confirmation, the updater's set-up and the start of a downloaded
// installer, bitmaps from the resources with their high-resolution variants, the display texts of
// modifier keys and shortcuts, and the clipboard helper.
//
// `QDPlatformHelper` holds the shared algorithms; `QDPlatformHelperPosix` is this system's
// implementation, the class factory's shared instance for "QDPlatformHelper".
//
// Alerts can be answered by a script instead of a person (`setScriptedAlertAnswers`, or the
// variable QUENDAL_ALERT_ANSWERS: button indexes separated by commas, one per alert in order): a
// scripted alert logs its title and text at info level and answers the next index without showing
// a window. Automated runs of the whole program use it.
//
// GUI thread, except the identity getters (constants, any thread). Log tags "PHelper" and
// "PHelperWin" (the latter for the operations of this system's class).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class NAppSettings;
class NBitmap;
class NClipboardHelperPosix;
class QDClipboard;
class NLoggerOutputStream;
class QDShortcutMapping;

// Alert styles.
constexpr int32_t kQDAlertStyleQuestion = 1;
constexpr int32_t kQDAlertStyleInformation = 2;
constexpr int32_t kQDAlertStyleWarning = 3;
constexpr int32_t kQDAlertStyleCritical = 4;

// The log file's size limit and the number of older generations kept beside it.
constexpr uint64_t kQDLogFileLimit = 2097152;
constexpr int32_t kQDLogFileGenerations = 5;

// The most bytes one read of the local clipboard takes.
constexpr uint64_t kQDClipboardReadLimit = 7340032;

class QDPlatformHelper : public NObject {
    N_OBJECT(QDPlatformHelper)
public:
    void* cast(const char* token) override;
    // The shared helper (the factory's "QDPlatformHelper"), created on first request; retained.
    static NRef<QDPlatformHelper> shared();

    // ---- identity ----
    virtual NRef<NString> bundleIdentifier() = 0;
    virtual NRef<NString> appCode() = 0;
    NRef<NString> buildNumberString();
    int32_t buildNumber();
    NRef<NString> versionString();
    NRef<NString> fullVersionString();
    virtual NRef<NString> settingsIdentifier();
    static NRef<NString> productName();
    NRef<NString> displayName() { return productName(); }
    virtual NRef<NString> companyName();
    NRef<NString> companyShortName() { return companyName(); }
    virtual NRef<NString> cloudServiceName();
    virtual NRef<NString> agentName();
    virtual NRef<NString> legalNotice();
    virtual NRef<NString> commonAppFilesFolderName() { return settingsIdentifier(); }
    int64_t processIdentifier();

    // ---- web links (constants of the build) and their openers ----
    static NRef<NString> helpURL();
    static NRef<NString> twitterPageURL();
    static NRef<NString> facebookPageURL();
    // The names of the product's social pages, as the menus name them.
    static NRef<NString> twitterName();
    static NRef<NString> facebookName();
    static NRef<NString> forumURL();
    static NRef<NString> supportURL();
    static NRef<NString> supportPageURL();
    static NRef<NString> productPageURL();
    static NRef<NString> downloadPageURL();
    static NRef<NString> remoteComputersHelpURL();
    static NRef<NString> apiHelpURL();
    // Opens the address with the desktop's handler; false for a null or unparsable address or when
    // the desktop could not open it.
    virtual bool openURL(NString* address);
    bool openHelp();
    bool openForum();
    bool openSupport();
    bool openTwitterPage();
    bool openFacebookPage();

    // ---- screen metrics (GUI thread; without an application object or a screen: 1.0 and zeros) ----
    double scaleFactor() { return 1.0; }
    double viewerScaleFactor() { return 1.0; }
    // The primary screen's logical DPI over 96, or its device pixel ratio when the horizontal and
    // vertical logical DPI differ.
    virtual double screenScaleFactor();
    void primaryScreenSize(int64_t* width, int64_t* height);
    void availableScreenRect(int64_t* x, int64_t* y, int64_t* width, int64_t* height);
    void beep();

    // ---- bitmaps from the resources (":/<name>"; GUI thread) ----
    // Loads the bitmap into the cache: 0, or -1 when the normal bitmap cannot be had. Its
    // high-resolution variant ("<stem>@2x.<ext>", else "<stem>_2x.<ext>", else the normal one) is
    // decoded when first asked for in high resolution: a normal screen never decodes it.
    NResult loadBitmap(NString* name);
    // Which bitmap `cachedBitmap` answers: the high-resolution variant (true) or the normal one.
    void useHighResolutionBitmaps(bool use) { useHighResolution_ = use; }
    // A loaded bitmap (its variant decoded now when it is asked for first), or null when not loaded.
    NRef<NBitmap> cachedBitmap(NString* name);
    // The bitmap decoded from the resource, or null when it is missing, empty or undecodable.
    static NRef<NBitmap> loadResourceBitmap(NString* name);

    // ---- modifier keys and shortcuts ----
    // "modifier_shift" → "Shift" (also alt, ctrl, cmd, win), translated; any other name unchanged.
    static NRef<NString> modifierDisplayName(NString* name);
    static NRef<NString> modifierTitle(NString* name) { return modifierDisplayName(name); }
    // "Ctrl+", "Shift+", "Alt+", "Win+", "Cmd+" (as flagged, in that order) and the key's name; null
    // when the key has no name.
    static NRef<NString> sourceShortcutText(QDShortcutMapping* mapping);
    static NRef<NString> targetShortcutText(QDShortcutMapping* mapping);
    static NRef<NString> shortcutText(uint16_t modifiers, uint16_t keysym);

    // ---- folders and the log file ----
    // The settings folder: the machine-wide one when the policy service says so (not created), else
    // the user's (created). Null when it cannot be had.
    virtual NRef<NString> appSettingsFolder();
    NRef<NString> logsFolder();
    NRef<NString> logFilePath() const { return NRef<NString>(logFilePath_.get()); }
    // Once per process: the rotating log file in the logs folder.
    void setupFileLogger(NAppSettings* settings);
    void setFileLoggerLevel(int32_t level);
    void overrideAppFilesFolderName(NString* name);
    void overrideCommonAppFilesFolderName(NString* name);

    // ---- alerts ----
    // A modal box with up to three buttons (null texts are left out); answers the index of the button
    // chosen (0 for the first; closing the box answers the last).
    int32_t showAlert(NString* title, NString* text, NString* first, NString* second, NString* third,
                      int32_t style);
    // The same box; afterwards the callback (when given) gets the answer and the context, which is
    // kept retained until then.
    using AlertCallback = std::function<void(int32_t result, NObject* context)>;
    int32_t systemAlertPanelWithCallback(const AlertCallback& callback, NString* title, NString* message,
                                         NString* first, NString* second, NString* third, NObject* context,
                                         int32_t style);
    void setScriptedAlertAnswers(const std::deque<int32_t>& answers);
    int32_t scriptedAlertsShown() const { return scriptedAlertsShown_; }

    // ---- actions ----
    // Asks when windows hold sessions (unless `ask` is false), then ends the event loop.
    void quitApplication(bool ask);
    // Shows the path's folder (or the fallback folder) in the desktop's file manager: 0, or -1 when
    // neither exists or no file manager could be started.
    virtual NResult revealInFileManager(NString* path, NString* fallbackFolder);
    void showLogsFolder();
    // The about window, made on first use.
    void showAboutPanel();
    // A check the user asked for (not silent).
    void checkForUpdates();
    // The clipboard helper, made once (start-up makes it once the application object exists).
    NClipboardHelperPosix* createClipboardHelper();
    NClipboardHelperPosix* clipboardHelper() const { return clipboardHelper_.get(); }

    // ---- the clipboard bridge (QDPlatformHelperClipboard.cpp) ----
    // Between the typed clipboard model and the system clipboard, through the clipboard helper.
    // Statuses: 0, -1 a failure (also without a clipboard helper), -5 a missing argument. Reads keep
    // the types 0, 1, 2, 3 and 6 of the helper that fit kQDClipboardReadLimit together (a type that
    // does not fit is skipped; later smaller ones may still be read). GUI thread.
    // Replaces the clipboard by the model's UUIDs, text, picture (as a DIB), RTF and files; 0 when any
    // of the text, picture, RTF or file writes succeeded (HTML, GIF alone and file contracts are not
    // written).
    NResult fillSystemClipboard(QDClipboard* model);
    // The local clipboard with data into the model; -1 when it stays empty.
    NResult copySystemClipboardToModel(QDClipboard* model);
    // The local data of one promised type into the model; -1 for a type the bridge does not read or
    // a type the clipboard does not hold.
    NResult clipboardDataForType(NString* type, QDClipboard* model);
    // The local clipboard's types as promises (no data) into the model; -1 when it stays empty.
    NResult copyPromisesToClipboard(QDClipboard* model);
    // A new model that promises the model's text and picture types and RTF, in its order.
    static NRef<QDClipboard> promisesFor(QDClipboard* model);
    // Sets the clipboard's text (null: the empty text).
    void setClipboardText(NString* text);
    // The same over a given clipboard helper.
    static NResult fillSystemClipboard(NClipboardHelperPosix* helper, QDClipboard* model);
    static NResult readSystemClipboard(NClipboardHelperPosix* helper, QDClipboard* model, bool withData);
    static NResult clipboardDataForType(NClipboardHelperPosix* helper, NString* type, QDClipboard* model);

    // ---- the updater ----
    void setAppcastOverride(NString* url);
    NRef<NString> appcastOverride() const { return NRef<NString>(appcastOverride_.get()); }
    void initializeUpdater();
    // The feed and interval by the application settings (also after the user changes them); answers
    // the feed address applied (null without settings or updater).
    NRef<NString> updaterSettings();
    // The folder of this program's update feeds (the channel picks the file in it).
    static NRef<NString> appcastFolderURL();
    // The updater's install listener: starts an installer the updater verified and quits without
    // asking. Only a regular file of this user's inside the updater's private folder is started, as
    // a program with its arguments (never through a shell); an installer that is no program (no ELF
    // image, no "#!" script) is handed to the desktop's file manager instead. Anything else, or a
    // failed start, fails the update and the program keeps running. Answers whether it started.
    bool installDownloadedUpdate(NRef<NString> installer);
    void installDownloadedUpdateListener(NRef<NString> installer) {
        (void)installDownloadedUpdate(installer);
    }
    // The same checks and start for an installer in `verifiedFolder` (the updater's private folder);
    // false without telling the updater.
    bool startVerifiedInstaller(NString* installer, const std::string& verifiedFolder);
    // Instead of quitting after a started installer (tests).
    void setQuitAfterInstallerStarted(bool quit) { quitAfterInstaller_ = quit; }

protected:
    QDPlatformHelper();
    ~QDPlatformHelper() override;

    NRef<NString> appFilesFolderOverride_;
    NRef<NString> commonAppFilesFolderOverride_;

private:
    NRef<NLoggerOutputStream> fileOutput_;
    NRef<NString> logFilePath_;
    NRef<NString> appcastOverride_;
    NRef<NClipboardHelperPosix> clipboardHelper_;
    // The cached high-resolution variant of a loaded bitmap, decoded on first use.
    NRef<NBitmap> highResolutionBitmap(const std::string& key, const NRef<NBitmap>& normal);

    std::unordered_map<std::string, NRef<NBitmap>> normalBitmaps_;
    std::unordered_map<std::string, NRef<NBitmap>> highResolutionBitmaps_;
    bool useHighResolution_ = false;
    bool quitAfterInstaller_ = true;
    bool installListenerAdded_ = false;
    bool fileLoggerSetUp_ = false;
    bool scriptedAlerts_ = false;
    std::deque<int32_t> scriptedAnswers_;
    int32_t scriptedAlertsShown_ = 0;
};

class QDPlatformHelperPosix : public QDPlatformHelper {
    N_OBJECT(QDPlatformHelperPosix)
public:
    QDPlatformHelperPosix() = default;
    static NObject* create();
    void* cast(const char* token) override;

    NRef<NString> bundleIdentifier() override;
    NRef<NString> appCode() override;
    // "Linux <release> (<kernel version>)".
    NRef<NString> osVersionString();

protected:
    ~QDPlatformHelperPosix() override = default;
};
