#include "app/QDPlatformHelper.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <cstdlib>
#include <string>

#include "app/NClipboardHelperPosix.h"
#include "app/QDQApplication.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/NRCParser.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NOutputStreamFileRotate.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "settings/QDGlobalPolicy.h"
#include "update/NUpdater.h"

namespace {

constexpr char kQDPlatformHelperTag[] = "PHelper";
constexpr char kQDPlatformHelperPosixTag[] = "PHelperWin";
constexpr char kQDPlatformHelperUpdateHost[] = "https://updates.vostrel.com";

NRef<NString> platformHelperVersionValue(NString* key) {
    NRef<NRCParser> parser = NRCParser::shared();
    return parser ? parser->valueForKey(key) : nullptr;
}

QString platformHelperQString(NString* text) {
    return text ? QString::fromUtf8(text->UTF8String()) : QString();
}

}  // namespace

QDPlatformHelper::QDPlatformHelper() {
    // An automated run answers its alerts from the environment.
    if (const char* answers = std::getenv("QUENDAL_ALERT_ANSWERS")) {
        std::deque<int32_t> list;
        std::string text(answers);
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            std::string item =
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!item.empty()) list.push_back(int32_t(std::strtol(item.c_str(), nullptr, 10)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        setScriptedAlertAnswers(list);
    }
}

QDPlatformHelper::~QDPlatformHelper() {
    if (fileOutput_) {
        NRef<NLogger> logger = NLogger::sharedLogger();
        logger->removeOutput(fileOutput_.get());
    }
}

void* QDPlatformHelper::cast(const char* token) {
    N_CAST_AS(QDPlatformHelper)
    return NObject::cast(token);
}

NRef<QDPlatformHelper> QDPlatformHelper::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory->singletonAs<QDPlatformHelper>(QDPlatformHelper::kClass);
}

NRef<NString> QDPlatformHelper::buildNumberString() {
    return NString::stringWithFormat(NSTR("%d"), buildNumber());
}

int32_t QDPlatformHelper::buildNumber() {
    NRef<NString> text = platformHelperVersionValue(NSTR("BuildNumber"));
    return text ? int32_t(std::strtol(text->UTF8String(), nullptr, 10)) : 0;
}

NRef<NString> QDPlatformHelper::versionString() {
    NRef<NString> text = platformHelperVersionValue(NSTR("ProductVersion"));
    return text ? text : NString::constantString("");
}

NRef<NString> QDPlatformHelper::fullVersionString() {
    NRef<NString> version = versionString();
    NRef<NString> build = buildNumberString();
    return NString::stringWithFormat(NSTR("%N (%N)"), version.get(), build.get());
}

NRef<NString> QDPlatformHelper::settingsIdentifier() {
    NRef<NRCParser> parser = NRCParser::shared();
    NRef<NString> identifier = parser ? parser->settingsIdentifier() : nullptr;
    return identifier && identifier->length() ? identifier : productName();
}

NRef<NString> QDPlatformHelper::productName() {
    return NString::constantString("Quendal");
}

NRef<NString> QDPlatformHelper::companyName() {
    NRef<NRCParser> parser = NRCParser::shared();
    NRef<NString> company = parser ? parser->companyName() : nullptr;
    return company ? company : NString::constantString("Vostrel");
}

NRef<NString> QDPlatformHelper::appSettingsFolder() {
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    if (!directories) return nullptr;
    if (QDGlobalPolicy::isCommonSettingsForced()) {
        NRef<NString> name = commonAppFilesFolderOverride_ && commonAppFilesFolderOverride_->length()
                                 ? commonAppFilesFolderOverride_
                                 : commonAppFilesFolderName();
        return directories->commonAppDataFolder(name.get(), false);
    }
    NRef<NString> name = appFilesFolderOverride_ && appFilesFolderOverride_->length()
                             ? appFilesFolderOverride_
                             : commonAppFilesFolderName();
    return directories->appDataFolder(name.get(), true);
}

NRef<NString> QDPlatformHelper::logsFolder() {
    NRef<NString> folder = appSettingsFolder();
    return folder ? folder->stringByAppendingPathComponent(NSTR("logs")) : nullptr;
}

void QDPlatformHelper::overrideAppFilesFolderName(NString* name) {
    nlog(kQDPlatformHelperPosixTag, this, kNLogLevelDebug, "overriding appfiles folder's name to [%N].",
         name);
    appFilesFolderOverride_ = NRef<NString>(name);
}

void QDPlatformHelper::overrideCommonAppFilesFolderName(NString* name) {
    nlog(kQDPlatformHelperPosixTag, this, kNLogLevelDebug,
         "overriding common appfiles folder's name to [%N].", name);
    commonAppFilesFolderOverride_ = NRef<NString>(name);
}

void QDPlatformHelper::setupFileLogger(NAppSettings* settings) {
    if (fileLoggerSetUp_) return;
    fileLoggerSetUp_ = true;
    NRef<NString> folder = logsFolder();
    if (!folder) {
        nlog(kQDPlatformHelperTag, this, kNLogLevelWarn, "no system logs dir.");
        return;
    }
    NRef<NFileManager> files = NFileManager::defaultManager();
    if (!settings->boolForKey(NSTR("isUsingLogRotate"))) {
        bool isFolder = false;
        NResult removed = files->fileExistsAtPath(folder.get(), &isFolder)
                              ? files->removeItemAtPath(folder.get())
                              : NResultOK;
        if (!removed.isOK()) {
            nlog(kQDPlatformHelperTag, this, kNLogLevelDebug, "failed to enable log rotate.");
        } else {
            nlog(kQDPlatformHelperTag, this, kNLogLevelDebug, "removed old logs, enabled log rotate.");
            settings->setBoolForKey(true, NSTR("isUsingLogRotate"));
            // Written beside the start (a failure is logged by the settings).
            settings->synchronizeLater();
        }
    }
    bool isFolder = false;
    if (!files->fileExistsAtPath(folder.get(), &isFolder)) {
        NResult made = files->createDirectoryAtPath(folder.get(), true, nullptr);
        if (!made.isOK()) {
            nlog(kQDPlatformHelperTag, this, kNLogLevelWarn, "logs dir creation failed: %d.", made.code());
            nlog(kQDPlatformHelperTag, this, kNLogLevelWarn, "no logs dir.");
            return;
        }
    } else if (!isFolder) {
        nlog(kQDPlatformHelperTag, this, kNLogLevelWarn, "logs dir is file.");
        nlog(kQDPlatformHelperTag, this, kNLogLevelWarn, "no logs dir.");
        return;
    }
    int32_t level = settings->boolForKey(NSTR("verboseLogs")) ? kNLogLevelDebug : kNLogLevelInfo;
    NRef<NString> fileName = NString::stringWithFormat(NSTR("%N.log"), productName().get());
    logFilePath_ = folder->stringByAppendingPathComponent(fileName.get());
    NRef<NOutputStreamFileRotate> stream =
        NOutputStreamFileRotate::openAtPath(logFilePath_.get(), kQDLogFileLimit, kQDLogFileGenerations);
    nlog(kQDPlatformHelperTag, this, kNLogLevelDebug, "using log file: [%N], level: %d.", logFilePath_.get(),
         level);
    fileOutput_ = stream ? NLogger::createStreamOutput(level, stream.get()) : nullptr;
    if (!fileOutput_) {
        nlog(kQDPlatformHelperTag, this, kNLogLevelWarn, "logger init failed.");
        return;
    }
    setFileLoggerLevel(level);
    NRef<NLogger> logger = NLogger::sharedLogger();
    NResult added = logger->addOutput(fileOutput_.get());
    if (!added.isOK()) nlog(kQDPlatformHelperTag, this, kNLogLevelWarn, "logger init failed.");
}

void QDPlatformHelper::setFileLoggerLevel(int32_t level) {
    if (!fileOutput_) return;
    nlog(kQDPlatformHelperTag, this, kNLogLevelDebug, "setting file logger log level to %d.", level);
    fileOutput_->setMaxLevel(level);
    fileOutput_->setShowsDate(true);
    fileOutput_->setShowsTime(true);
    bool verbose = level == kNLogLevelDebug;
    fileOutput_->setShowsThreadId(verbose);
    fileOutput_->setShowsModule(verbose);
    fileOutput_->setShowsObject(verbose);
}

void QDPlatformHelper::setScriptedAlertAnswers(const std::deque<int32_t>& answers) {
    scriptedAlerts_ = true;
    scriptedAnswers_ = answers;
}

int32_t QDPlatformHelper::showAlert(NString* title, NString* text, NString* first, NString* second,
                                    NString* third, int32_t style) {
    int32_t buttons = third ? 3 : second ? 2 : 1;
    if (scriptedAlerts_) {
        ++scriptedAlertsShown_;
        int32_t answer = buttons - 1;  // as if the box was closed
        if (!scriptedAnswers_.empty()) {
            answer = scriptedAnswers_.front();
            scriptedAnswers_.pop_front();
        }
        if (answer < 0 || answer >= buttons) answer = buttons - 1;
        nlog(kQDPlatformHelperTag, this, kNLogLevelInfo, "alert [%N]: [%N] answered %d.", title, text,
             answer);
        return answer;
    }
    if (!QApplication::instance()) return buttons - 1;
    QMessageBox box;
    box.setWindowTitle(platformHelperQString(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(platformHelperQString(text));
    switch (style) {
        case kQDAlertStyleQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case kQDAlertStyleInformation:
            box.setIcon(QMessageBox::Information);
            break;
        case kQDAlertStyleWarning:
            box.setIcon(QMessageBox::Warning);
            break;
        case kQDAlertStyleCritical:
            box.setIcon(QMessageBox::Critical);
            break;
        default:
            break;
    }
    QPushButton* firstButton = nullptr;
    QPushButton* secondButton = nullptr;
    if (buttons == 1) {
        firstButton =
            box.addButton(platformHelperQString(first ? first : NSTR("OK")), QMessageBox::AcceptRole);
    } else {
        firstButton = box.addButton(platformHelperQString(first), QMessageBox::YesRole);
        secondButton = box.addButton(platformHelperQString(second), QMessageBox::NoRole);
        if (buttons == 3) box.addButton(platformHelperQString(third), QMessageBox::RejectRole);
    }
    box.setDefaultButton(firstButton);
    (void)box.exec();  // the clicked button tells the answer
    if (box.clickedButton() == firstButton) return 0;
    if (buttons == 3 && box.clickedButton() == secondButton) return 1;
    return buttons - 1;
}

int32_t QDPlatformHelper::systemAlertPanelWithCallback(const AlertCallback& callback, NString* title,
                                                       NString* message, NString* first, NString* second,
                                                       NString* third, NObject* context, int32_t style) {
    NRef<NObject> kept(context);
    const int32_t result = showAlert(title, message, first, second, third, style);
    if (callback) callback(result, kept.get());
    return result;
}

void QDPlatformHelper::quitApplication(bool ask) {
    QDQApplication* application = QDQApplication::instance();
    uint32_t count = 0;
    if (ask && application && application->windowsWantingToCancelTermination(&count)) {
        nlog(kQDPlatformHelperPosixTag, this, kNLogLevelDebug, "windows want to cancel termination [%u].",
             count);
        NRef<NString> name = productName();
        NRef<NString> text = NString::stringWithFormat(
            NSTR("You have several connections in progress. Are you sure you want to quit %N?"), name.get());
        if (showAlert(name.get(), text.get(), NSTR("Yes"), NSTR("No"), nullptr, kQDAlertStyleWarning) != 0)
            return;
    }
    QCoreApplication::quit();
}

NResult QDPlatformHelper::revealInFileManager(NString* path, NString* fallbackFolder) {
    if (!path) return NResultFail;
    NRef<NFileManager> files = NFileManager::defaultManager();
    NRef<NString> folder;
    bool isFolder = false;
    if (files->fileExistsAtPath(path, &isFolder)) {
        folder = isFolder ? NRef<NString>(path) : path->stringByDeletingLastPathComponent();
    } else if (fallbackFolder && files->fileExistsAtPath(fallbackFolder, &isFolder) && isFolder) {
        folder = NRef<NString>(fallbackFolder);
    } else {
        return NResultFail;
    }
    // The folder is one argument of its own: no shell, no quoting.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {platformHelperQString(folder.get())})) {
        nlog(kQDPlatformHelperPosixTag, this, kNLogLevelDebug,
             "revealInFileManager: create process error [%lu].", 0ul);
        return NResultFail;
    }
    return NResultOK;
}

void QDPlatformHelper::showLogsFolder() {
    NRef<NString> folder = logsFolder();
    if (!folder) return;
    nlog(kQDPlatformHelperPosixTag, this, kNLogLevelDebug, "showing logs folder.");
    (void)revealInFileManager(logFilePath_ ? logFilePath_.get() : folder.get(), folder.get());  // best effort
}

void QDPlatformHelper::setAppcastOverride(NString* url) {
    appcastOverride_ = NRef<NString>(url);
}

NRef<NString> QDPlatformHelper::appcastFolderURL() {
    return NString::stringWithFormat(NSTR("%s/updates/kwsm-linux"), kQDPlatformHelperUpdateHost);
}

void QDPlatformHelper::initializeUpdater() {
    nlog(kQDPlatformHelperPosixTag, this, kNLogLevelDebug, "initializing updater.");
    NRef<NUpdater> updater = NUpdater::sharedUpdater();
    if (!updater) return;
    updater->setApplicationInfo(bundleIdentifier().get(), versionString().get(), buildNumber());
    updater->setModal(false);
    if (QDPlatformHelperPosix* posix = ncast<QDPlatformHelperPosix>(this))
        updater->setSiParameter(posix->osVersionString().get());
    if (!installListenerAdded_) {
        installListenerAdded_ = true;
        updater->installListeners().addMethod(this, &QDPlatformHelper::installDownloadedUpdateListener);
    }
    (void)updaterSettings();  // answers the feed applied
}

NRef<NString> QDPlatformHelper::updaterSettings() {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    NRef<NUpdater> updater = NUpdater::sharedUpdater();
    if (!settings || !updater) return nullptr;
    NRef<NString> channel = settings->stringForKey(NSTR("appcastChannel"));
    return updater->applyFeedSettings(channel.get(), settings->boolForKey(NSTR("adv.disableCheckForUpdates")),
                                      appcastOverride_.get(), appcastFolderURL().get());
}

NObject* QDPlatformHelperPosix::create() {
    return new QDPlatformHelperPosix();
}

void* QDPlatformHelperPosix::cast(const char* token) {
    N_CAST_AS(QDPlatformHelperPosix)
    return QDPlatformHelper::cast(token);
}

NRef<NString> QDPlatformHelperPosix::bundleIdentifier() {
    return NString::constantString("com.vostrel.quendallinux");
}

NRef<NString> QDPlatformHelperPosix::appCode() {
    return NString::constantString("qd-l");
}

NRef<NString> QDPlatformHelperPosix::osVersionString() {
    utsname name{};
    if (uname(&name) != 0) return NString::constantString("Linux");
    return NString::stringWithFormat(NSTR("%s (%s)"), name.sysname, name.release);
}
