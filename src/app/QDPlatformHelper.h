// The platform helper: the one process-wide object through which the program reaches what belongs
// to the product or differs between systems — its identity texts, the settings and log folders, the
// log file, modal alerts, revealing files, quitting with confirmation and the updater's set-up.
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
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class NAppSettings;
class NLoggerOutputStream;

// Alert styles.
constexpr int32_t kQDAlertStyleQuestion = 1;
constexpr int32_t kQDAlertStyleInformation = 2;
constexpr int32_t kQDAlertStyleWarning = 3;
constexpr int32_t kQDAlertStyleCritical = 4;

// The log file's size limit and the number of older generations kept beside it.
constexpr uint64_t kQDLogFileLimit = 2097152;
constexpr int32_t kQDLogFileGenerations = 5;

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
    virtual NRef<NString> commonAppFilesFolderName() { return settingsIdentifier(); }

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
    void setScriptedAlertAnswers(const std::deque<int32_t>& answers);
    int32_t scriptedAlertsShown() const { return scriptedAlertsShown_; }

    // ---- actions ----
    // Asks when windows hold sessions (unless `ask` is false), then ends the event loop.
    void quitApplication(bool ask);
    // Shows the path's folder (or the fallback folder) in the desktop's file manager: 0, or -1 when
    // neither exists or no file manager could be started.
    virtual NResult revealInFileManager(NString* path, NString* fallbackFolder);
    void showLogsFolder();

    // ---- the updater ----
    void setAppcastOverride(NString* url);
    NRef<NString> appcastOverride() const { return NRef<NString>(appcastOverride_.get()); }
    void initializeUpdater();
    // The feed and interval by the application settings (also after the user changes them); answers
    // the feed address applied (null without settings or updater).
    NRef<NString> updaterSettings();
    // The folder of this program's update feeds (the channel picks the file in it).
    static NRef<NString> appcastFolderURL();

protected:
    QDPlatformHelper();
    ~QDPlatformHelper() override;

    NRef<NString> appFilesFolderOverride_;
    NRef<NString> commonAppFilesFolderOverride_;

private:
    NRef<NLoggerOutputStream> fileOutput_;
    NRef<NString> logFilePath_;
    NRef<NString> appcastOverride_;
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
