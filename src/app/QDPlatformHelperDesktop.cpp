// The platform helper's desktop side: web links and their openers, screen metrics, the about panel,
// bitmaps from the resources, modifier and shortcut texts, the clipboard helper and the start of a
// downloaded installer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QUrl>
#include <string>

#include "app/NClipboardHelperPosix.h"
#include "app/QDAboutDialog.h"
#include "app/QDPlatformHelper.h"
#include "foundation/NRCParser.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "keyboard/QDShortcutMapping.h"
#include "keyboard/RFBKeymapStrings.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageCoder.h"
#include "update/NUpdater.h"

namespace {

constexpr char kQDPlatformHelperDesktopTag[] = "PHelperWin";
constexpr char kQDPlatformHelperDesktopWeb[] = "https://www.vostrel.com";

NRef<NString> platformHelperDesktopLink(const char* path) {
    return NString::stringWithFormat(NSTR("%s%s"), kQDPlatformHelperDesktopWeb, path);
}

QScreen* platformHelperDesktopScreen() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen()
                                                                        : nullptr;
}

// Whether the file starts like a program this system runs: an ELF image or a "#!" script.
bool platformHelperDesktopIsProgram(int descriptor) {
    char head[4] = {};
    ssize_t got = pread(descriptor, head, sizeof(head), 0);
    if (got >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    return got >= 2 && head[0] == '#' && head[1] == '!';
}

}  // namespace

NRef<NString> QDPlatformHelper::cloudServiceName() {
    return NString::constantString("Corvend Cloud");
}

NRef<NString> QDPlatformHelper::agentName() {
    return NString::constantString("Quendal Agent");
}

NRef<NString> QDPlatformHelper::legalNotice() {
    NRef<NRCParser> parser = NRCParser::shared();
    NRef<NString> notice = parser ? parser->legalNotice() : nullptr;
    return notice && notice->length()
               ? notice
               : NString::constantString("Copyright \xC2\xA9 Vostrel. All rights reserved.");
}

int64_t QDPlatformHelper::processIdentifier() {
    return int64_t(getpid());
}

// ---- links ----

NRef<NString> QDPlatformHelper::helpURL() {
    return platformHelperDesktopLink("/quendal/help/linux");
}
NRef<NString> QDPlatformHelper::twitterPageURL() {
    return NString::constantString("https://twitter.com/vostrel");
}
NRef<NString> QDPlatformHelper::facebookPageURL() {
    return NString::constantString("https://www.facebook.com/vostrel");
}
NRef<NString> QDPlatformHelper::twitterName() {
    return NString::constantString("Vostrel");
}
NRef<NString> QDPlatformHelper::facebookName() {
    return NString::constantString("Vostrel");
}
NRef<NString> QDPlatformHelper::forumURL() {
    return platformHelperDesktopLink("/forum");
}
NRef<NString> QDPlatformHelper::supportURL() {
    return platformHelperDesktopLink("/support/contact");
}
NRef<NString> QDPlatformHelper::supportPageURL() {
    return platformHelperDesktopLink("/support");
}
NRef<NString> QDPlatformHelper::productPageURL() {
    return platformHelperDesktopLink("/quendal");
}
NRef<NString> QDPlatformHelper::downloadPageURL() {
    return platformHelperDesktopLink("/quendal/download");
}
NRef<NString> QDPlatformHelper::remoteComputersHelpURL() {
    return platformHelperDesktopLink("/quendal/help/remote-computers");
}
NRef<NString> QDPlatformHelper::apiHelpURL() {
    return platformHelperDesktopLink("/quendal/help/api");
}

bool QDPlatformHelper::openURL(NString* address) {
    if (!address) return false;
    QUrl url(NStringQt::toQString(address), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

bool QDPlatformHelper::openHelp() {
    return openURL(helpURL().get());
}
bool QDPlatformHelper::openForum() {
    return openURL(forumURL().get());
}
bool QDPlatformHelper::openSupport() {
    return openURL(supportURL().get());
}
bool QDPlatformHelper::openTwitterPage() {
    return openURL(twitterPageURL().get());
}
bool QDPlatformHelper::openFacebookPage() {
    return openURL(facebookPageURL().get());
}

// ---- screen metrics ----

double QDPlatformHelper::screenScaleFactor() {
    QScreen* screen = platformHelperDesktopScreen();
    if (!screen) return scaleFactor();
    if (screen->logicalDotsPerInchX() != screen->logicalDotsPerInchY()) return screen->devicePixelRatio();
    return screen->logicalDotsPerInch() / 96.0;
}

void QDPlatformHelper::primaryScreenSize(int64_t* width, int64_t* height) {
    QScreen* screen = platformHelperDesktopScreen();
    QRect geometry = screen ? screen->geometry() : QRect();
    if (width) *width = geometry.width();
    if (height) *height = geometry.height();
}

void QDPlatformHelper::availableScreenRect(int64_t* x, int64_t* y, int64_t* width, int64_t* height) {
    QScreen* screen = platformHelperDesktopScreen();
    QRect geometry = screen ? screen->availableGeometry() : QRect();
    if (x) *x = geometry.x();
    if (y) *y = geometry.y();
    if (width) *width = geometry.width();
    if (height) *height = geometry.height();
}

void QDPlatformHelper::beep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

// ---- the about panel and updates ----

void QDPlatformHelper::showAboutPanel() {
    nlog(kQDPlatformHelperDesktopTag, this, kNLogLevelDebug, "showing about panel.");
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QDAboutDialog::shared()->showAbout();
}

void QDPlatformHelper::checkForUpdates() {
    NRef<NUpdater> updater = NUpdater::sharedUpdater();
    if (updater) updater->checkForUpdates(false);
}

NClipboardHelperPosix* QDPlatformHelper::createClipboardHelper() {
    if (!clipboardHelper_) clipboardHelper_ = NClipboardHelperPosix::create();
    return clipboardHelper_.get();
}

// ---- bitmaps ----

NRef<NBitmap> QDPlatformHelper::loadResourceBitmap(NString* name) {
    if (!name || !name->length()) return nullptr;
    QFile file(QStringLiteral(":/") + NStringQt::toQString(name));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return nullptr;
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return nullptr;
    NRef<NData> data = NData::dataWithBytes(bytes.constData(), uint64_t(bytes.size()));
    NRef<NBitmap> bitmap = NBitmap::bitmapWithFormat(NBitmapFormatRGBA32);
    if (!bitmap || !NImageDecoder::decodeImageData(data.get(), bitmap.get()).isOK()) return nullptr;
    return bitmap;
}

NResult QDPlatformHelper::loadBitmap(NString* name) {
    if (!name) return NResultFail;
    std::string key = name->UTF8String();
    auto normal = normalBitmaps_.find(key);
    if (normal == normalBitmaps_.end()) {
        NRef<NBitmap> loaded = loadResourceBitmap(name);
        if (!loaded) return NResultFail;
        normal = normalBitmaps_.emplace(key, loaded).first;
    }
    // The high-resolution variant (four times the pixels to decode) only where it is drawn.
    if (useHighResolution_) (void)highResolutionBitmap(key, normal->second);
    return NResultOK;
}

NRef<NBitmap> QDPlatformHelper::highResolutionBitmap(const std::string& key, const NRef<NBitmap>& normal) {
    auto found = highResolutionBitmaps_.find(key);
    if (found != highResolutionBitmaps_.end()) return found->second;
    // The extension belongs to the last path component only ("a.b/c" has none).
    size_t slash = key.rfind('/');
    size_t dot = key.rfind('.');
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string stem = hasExtension ? key.substr(0, dot) : key;
    std::string extension = hasExtension ? key.substr(dot) : std::string();
    NRef<NBitmap> high;
    for (const char* suffix : {"@2x", "_2x"}) {
        NRef<NString> variant = NString::stringWithUTF8String((stem + suffix + extension).c_str());
        high = loadResourceBitmap(variant.get());
        if (high) break;
    }
    if (!high) {
        nlog(kQDPlatformHelperDesktopTag, this, kNLogLevelDebug,
             "failed to load high resolution bitmap for [%s].", key.c_str());
        high = normal;
    }
    highResolutionBitmaps_[key] = high;
    return high;
}

NRef<NBitmap> QDPlatformHelper::cachedBitmap(NString* name) {
    if (!name) return nullptr;
    const std::string key = name->UTF8String();
    auto normal = normalBitmaps_.find(key);
    if (normal == normalBitmaps_.end()) return nullptr;
    return useHighResolution_ ? highResolutionBitmap(key, normal->second) : normal->second;
}

// ---- modifier and shortcut texts ----

NRef<NString> QDPlatformHelper::modifierDisplayName(NString* name) {
    static const struct {
        const char* name;
        const char* text;
    } kNames[] = {{"modifier_shift", QT_TRANSLATE_NOOP("QDPlatformHelper", "Shift")},
                  {"modifier_alt", QT_TRANSLATE_NOOP("QDPlatformHelper", "Alt")},
                  {"modifier_ctrl", QT_TRANSLATE_NOOP("QDPlatformHelper", "Ctrl")},
                  {"modifier_cmd", QT_TRANSLATE_NOOP("QDPlatformHelper", "Cmd")},
                  {"modifier_win", QT_TRANSLATE_NOOP("QDPlatformHelper", "Win")}};
    if (!name) return nullptr;
    for (const auto& entry : kNames) {
        if (std::string(name->UTF8String()) == entry.name)
            return NStringQt::stringWithQString(
                QCoreApplication::translate("QDPlatformHelper", entry.text, "[Mac] KeyMap modifier"));
    }
    return NRef<NString>(name);
}

NRef<NString> QDPlatformHelper::shortcutText(uint16_t modifiers, uint16_t keysym) {
    NRef<RFBKeymapStrings> strings = RFBKeymapStrings::shared();
    NRef<NString> key = strings ? strings->nameForKeyCode(keysym) : nullptr;
    if (!key) return nullptr;
    std::string text;
    static const struct {
        uint16_t flag;
        const char* prefix;
    } kPrefixes[] = {{kQDModifierCtrl, "Ctrl+"},
                     {kQDModifierShift, "Shift+"},
                     {kQDModifierAlt, "Alt+"},
                     {kQDModifierWin, "Win+"},
                     {kQDModifierCmd, "Cmd+"}};
    for (const auto& prefix : kPrefixes)
        if (modifiers & prefix.flag) text += prefix.prefix;
    text += key->UTF8String();
    return NString::stringWithUTF8String(text.c_str());
}

NRef<NString> QDPlatformHelper::sourceShortcutText(QDShortcutMapping* mapping) {
    return mapping ? shortcutText(mapping->fromModifiers(), mapping->fromXKeysym()) : nullptr;
}

NRef<NString> QDPlatformHelper::targetShortcutText(QDShortcutMapping* mapping) {
    return mapping ? shortcutText(mapping->toModifiers(), mapping->toXKeysym()) : nullptr;
}

// ---- the downloaded installer ----

bool QDPlatformHelper::installDownloadedUpdate(NRef<NString> installer) {
    NRef<NUpdater> updater = NUpdater::sharedUpdater();
    bool started = updater && !updater->privateFolder().empty() &&
                   startVerifiedInstaller(installer.get(), updater->privateFolder());
    if (!started) {
        if (updater) updater->failUpdate();
        return false;
    }
    if (quitAfterInstaller_) quitApplication(false);
    return true;
}

bool QDPlatformHelper::startVerifiedInstaller(NString* installer, const std::string& verifiedFolder) {
    auto fail = [&](const char* why) {
        nlog(kQDPlatformHelperDesktopTag, this, kNLogLevelWarn, "installer not started: %s.", why);
        return false;
    };
    if (!installer || verifiedFolder.empty()) return fail("no verified installer");
    std::string path = installer->UTF8String();
    const std::string& folder = verifiedFolder;
    // Only the file the updater verified: directly inside its private folder, by name.
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/' || path.find('/', folder.size() + 1) != std::string::npos)
        return fail("outside the updater's folder");
    int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return fail("cannot be opened");
    struct stat status {};
    bool ours = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
    bool program = ours && platformHelperDesktopIsProgram(descriptor);
    // Executable for its owner alone; the file stays the one that was checked (same descriptor).
    bool executable = program && fchmod(descriptor, 0700) == 0;
    close(descriptor);
    if (!ours) return fail("not a regular file of this user's");
    bool started = false;
    if (program) {
        if (!executable) return fail("cannot be made executable");
        NRef<NSystemDirectories> directories = NSystemDirectories::create();
        NRef<NString> executablePath = directories ? directories->executablePath() : nullptr;
        QString installFolder =
            executablePath ? NStringQt::toQString(executablePath->stringByDeletingLastPathComponent().get())
                           : QString();
        // One argument per item: the folder is never quoted into a command line.
        started = QProcess::startDetached(QString::fromStdString(path),
                                          {QStringLiteral("/INSTDIR=") + installFolder});
    } else {
        // A package or archive: the user opens it from the file manager.
        started = revealInFileManager(installer, nullptr).isOK();
    }
    if (!started) return fail("start failed");
    nlog(kQDPlatformHelperDesktopTag, this, kNLogLevelInfo, "installer started.");
    return true;
}
