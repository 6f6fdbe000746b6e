#include "app/QDStartup.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFont>
#include <QImageReader>
#include <QLocale>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QThreadPool>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/QDAboutDialog.h"
#include "app/QDAppSettingsController.h"
#include "app/QDCommandLineHelp.h"
#include "app/QDCrashReports.h"
#include "app/QDDefaultAppSettings.h"
#include "app/QDDesktopIntegration.h"
#include "app/QDDispatcher.h"
#include "app/QDInitDialogWindowController.h"
#include "app/QDInstanceChannel.h"
#include "app/QDMachineSettings.h"
#include "app/QDMainWindowController.h"
#include "app/QDMasterPassword.h"
#include "app/QDPlatformHelper.h"
#include "app/QDQApplication.h"
#include "app/QDServerConnection.h"
#include "app/QDStartupWarmUp.h"
#include "app/QDStorageDialog.h"
#include "app/QDTrayMenu.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/NRCParser.h"
#include "foundation/NStartup.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NCommandLine.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NString.h"
#include "keyboard/KeyboardStartup.h"
#include "media/codecs/CodecsStartup.h"
#include "media/hardware/IntelMediaStartup.h"
#include "media/hardware/NNvidiaStartup.h"
#include "media/imaging/qt/MediaQtStartup.h"
#include "media/screencodecs/ScreenCodecsStartup.h"
#include "peerlink/PeerLinkStartup.h"
#include "platform/clipboard/qt/SystemClipboardQtStartup.h"
#include "platform/device/NElevation.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "qdp/QDPStartup.h"
#include "rfb/RFBStartup.h"
#include "security/NDeviceInfo.h"
#include "security/NKeychainGeneric.h"
#include "security/NMD5.h"
#include "servers/ServersStartup.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/SettingsStartup.h"
#include "update/UpdateStartup.h"
#include "widgets/WidgetsStartup.h"

namespace {

constexpr char kQDStartupTag[] = "MAIN";
constexpr char kQDStartupOpenGLKey[] = "kQDSettingQtOpenGLType";
constexpr char kQDStartupOpenGLDesktop[] = "kQDQtOpenGLDesktop";
constexpr char kQDStartupOpenGLAngle[] = "kQDQtOpenGLAngle";
constexpr char kQDStartupContextKey[] = "kQDSettingDisableOGLContextKostyl";
// When no window comes up (a start that shows none), the deferred network work starts after this.
constexpr int kQDStartupDeferredFallbackMilliseconds = 3000;

bool startupHasArgument(NArray* arguments, const char* text) {
    NRef<NString> wanted = NString::stringWithUTF8String(text);
    for (uint64_t index = 0; arguments && index < arguments->count(); ++index) {
        NRef<NObject> item = arguments->objectAtIndex(index);
        if (item && item->isEqual(wanted.get())) return true;
    }
    return false;
}

std::vector<std::string> startupArgumentStrings(NArray* arguments) {
    std::vector<std::string> list;
    for (uint64_t index = 0; arguments && index < arguments->count(); ++index) {
        NRef<NObject> item = arguments->objectAtIndex(index);
        if (NString* text = ncast<NString>(item.get())) list.emplace_back(text->UTF8String());
    }
    return list;
}

// Only the number of a request's arguments is logged: they may hold passwords or tokens.
void startupLogRequest(uint64_t count) {
    if (count > 0)
        nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "queued a request of [%d] arguments.", int(count));
}

NRef<NArray> startupArgumentArray(const std::vector<std::string>& list) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const std::string& item : list) {
        NRef<NString> text = NString::stringWithUTF8String(item.c_str());
        if (text) array->addObject(text.get());
    }
    return NArray::arrayWithArray(array.get());
}

void setEnvironmentWhenUnset(const char* name, const char* value) {
    const char* current = std::getenv(name);
    if (!current || !*current) setenv(name, value, 1);
}

NRef<NString> startupSettingsPath(NString* folder, const char* name) {
    return folder->stringByAppendingPathComponent(NString::stringWithUTF8String(name).get());
}

void startupLoadTranslations(QDQApplication* application, std::unique_ptr<QTranslator>* translator) {
    auto made = std::make_unique<QTranslator>();
    QString identifier = QLocale().name();
    nlog(kQDStartupTag, nullptr, kNLogLevelDebug, "locale is [%s].", identifier.toUtf8().constData());
    bool loaded = made->load(QStringLiteral(":/translations/") + identifier);
    nlog(kQDStartupTag, nullptr, kNLogLevelDebug, "translation is loaded [%d].", loaded ? 1 : 0);
    if (loaded) {
        application->installTranslator(made.get());
        *translator = std::move(made);
    }
}

// The OpenGL context check: unless switched off, a context is made once and, when none can be made
// or it is an OpenGL ES one, the default surface format asks for an 8-bit alpha buffer. Making the
// context loads the GL driver, so the check waits for the first session: the Dispatcher runs it once
// that session's connect has begun on its own thread (the two overlap), before any of the session's
// events reach the GUI thread, where its drawing and so the program's first GL context begin.
void startupCheckOpenGLContext(NAppSettings* settings) {
    if (settings && settings->boolForKey(NString::stringWithUTF8String(kQDStartupContextKey).get())) return;
    // Where the processor draws in place of a software GL, no GL is loaded at all (Mesa's driver and
    // LLVM cost time and memory): the check is for a GL the program uses.
    if (nd3d11DrawsOnProcessor()) return;
    nlog(kQDStartupTag, nullptr, kNLogLevelDebug, "modifying gl context.");
    QOpenGLContext context;
    if (!context.create() || context.isOpenGLES()) {
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setAlphaBufferSize(8);
        QSurfaceFormat::setDefaultFormat(format);
    }
}

// Application object and shutdown: everything after the settings are loaded.
int startupRunApplication(int argc, char** argv, NRef<QDQApplication>* applicationOut) {
    NRef<NRCParser> version = NRCParser::shared();
    NRef<NString> productName = version ? version->productName() : nullptr;
    NRef<NString> companyName = version ? version->companyName() : nullptr;
    if (!productName) productName = QDPlatformHelper::productName();
    QCoreApplication::setApplicationName(QString::fromUtf8(productName->UTF8String()));
    NRef<NSystemDirectories> directories = NSystemDirectories::create();
    NRef<NString> executable = directories ? directories->executablePath() : nullptr;
    if (executable)
        QCoreApplication::addLibraryPath(
            QString::fromUtf8(executable->stringByDeletingLastPathComponent()->UTF8String()));

    // Machine policies: only the machine-wide settings switch before the instance check.
    NRef<NFileManagerRegistry> registry = NFileManagerRegistry::create();
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared();
    if (policy && registry &&
        QDGlobalPolicy::isPolicyValueSet(registry.get(), companyName.get(), productName.get(),
                                         kQDPolicyUseCommonSettings))
        policy->setUsesCommonSettings(true);

    NRef<NCommandLine> commandLine = NCommandLine::sharedCommandLine();
    NRef<NArray> arguments = commandLine->arguments();
    bool managed = startupHasArgument(arguments.get(), "--managed");
    if (startupHasArgument(arguments.get(), kQDPrepareCommonSettingsArgument)) {
        // The elevated run asked for by a user's start: it only makes the machine-wide folder.
        if (!NElevation::isUserAdmin()) return 1;
        NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
        NRef<NSystemDirectories> common = NSystemDirectories::create();
        NRef<NString> folder =
            common ? common->commonAppDataFolder(helper->commonAppFilesFolderName().get(), false) : nullptr;
        return folder && qdCreateCommonSettingsFolder(folder->UTF8String()).isOK() ? 0 : 1;
    }
    std::string socketPath = qdInstanceSocketPathFromEnvironment();
    if (!managed &&
        !QDQApplicationPosix::checkSingleInstance(socketPath, startupArgumentStrings(arguments.get())))
        return 0;
    // This start goes on: the font configuration loads beside it from here on (joined after the
    // event loop).
    auto warmUp = std::make_unique<QDStartupWarmUp>();

    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    qdApplyAppFolderNameOverrides(helper.get());
    QDMachineSettingsLock machineLock;
    if (QDGlobalPolicy::isCommonSettingsForced()) {
        if (!qdPrepareCommonSettings(helper.get(), &machineLock)) {
            nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "terminating.");
            return 0;
        }
    }

    NRef<NString> folder = helper->appSettingsFolder();
    if (folder && QDGlobalPolicy::isCommonSettingsForced() &&
        !qdCanShareCommonSettingsFile(startupSettingsPath(folder.get(), "appsettings.plist")->UTF8String())) {
        // Another user's file this user may not read and write: it is left alone, never moved aside.
        nlog(kQDStartupTag, nullptr, kNLogLevelWarn,
             "common settings file is not shared with this user, falling back to user settings.");
        if (policy) policy->setUsesCommonSettings(false);
        machineLock.release();
        folder = helper->appSettingsFolder();
    }
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (folder) {
        NResult loaded = settings->loadFromPath(startupSettingsPath(folder.get(), "appsettings.plist").get());
        if (!loaded.isOK())
            nlog(kQDStartupTag, nullptr, kNLogLevelWarn,
                 "settings could not be read [%d]: starting with defaults.", loaded.code());
    } else {
        nlog(kQDStartupTag, nullptr, kNLogLevelWarn, "no settings folder: settings are not kept.");
    }
    helper->setupFileLogger(settings.get());
    std::vector<std::string> crashReports;
    if (folder) {
        std::string crashFolder = std::string(folder->UTF8String()) + "/crashes";
        crashReports = qdPendingCrashReports(crashFolder);
        // Without a handler the program still runs.
        if (qdArmCrashReporter(crashFolder, helper.get())) warmUp->describeDeviceForCrashReports();
    }
    nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "");
    nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "******** STARTING %N %d ********",
         helper->versionString().get(), helper->buildNumber());
    nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "");
    if (managed) nlog(kQDStartupTag, nullptr, kNLogLevelDebug, "managed launch.");
    if (QDGlobalPolicy::isCommonSettingsForced())
        nlog(kQDStartupTag, nullptr, kNLogLevelDebug, "forcing common settings.");

    // This system has no display adapters that need the GLES back-end.
    if (!qdApplyOpenGLSwitches(arguments.get(), settings.get(), false))
        nlog(kQDStartupTag, nullptr, kNLogLevelWarn, "OpenGL choice could not be stored.");
    NRef<NString> appcast = qdAppcastURLFromArguments(arguments.get());
    if (appcast) helper->setAppcastOverride(appcast.get());

    // The web engine is not loaded at start: its module registers the program's URL schemes when a
    // page first needs it (QDDesktopIntegration.h). Widget windows draw to plain X windows: without
    // this every top-level window asks for an OpenGL visual, which loads the GL driver (on Mesa's
    // software driver, LLVM: about 50 MB and a third of a second) for windows that never use it. The
    // render view's surface is a window of its own with its own OpenGL surface. The windows also keep
    // the screen's default visual, so tools that read the screen window by window by visual (xwd,
    // screen recorders) read a window lying over a viewer as itself, not through the GL window below.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    NRef<QDQApplicationPosix> application = nadoptNew(new QDQApplicationPosix(argc, argv, socketPath));
    *applicationOut = NRef<QDQApplication>(application.get());
    application->installTerminationSignals();
    // Qt's image-format plug-ins (a dozen libraries with theirs) are loaded by the first icon a
    // widget style makes (the main window's menu bar makes one), on the GUI thread. Loaded on a pool
    // thread now, they are there by the time the first window is built (the application object waits
    // for the pool when it goes).
    QThreadPool::globalInstance()->start([] { (void)QImageReader::supportedImageFormats(); });

    NRef<NKeychain> keychain = NKeychain::sharedKeychain();
    MKeychainGeneric* generic = keychain ? ncast<MKeychainGeneric>(keychain.get()) : nullptr;
    NResult opened = NResultFail;
    if (generic && folder) {
        // Keychains stay per user, also when the settings are the machine's.
        NRef<NString> keychainFolder = folder;
        if (QDGlobalPolicy::isCommonSettingsForced() && directories)
            keychainFolder = directories->appDataFolder(helper->commonAppFilesFolderName().get(), true);
        if (!keychainFolder) keychainFolder = folder;
        NRef<NString> itemsPath = startupSettingsPath(keychainFolder.get(), "keychain.plist");
        // A keychain made now has no legacy items, so no legacy key is needed for it: a first start
        // does not wait for the device identifier (which a first start writes to the disk, on the
        // warm-up thread). Otherwise the identifier it is made of was read meanwhile on the warm-up
        // thread, when the crash handler was armed.
        NRef<NFileManager> files = NFileManager::defaultManager();
        NRef<NData> legacyKey = files && !files->fileExistsAtPath(itemsPath.get())
                                    ? qdUnusedLegacyKeychainKey()
                                    : qdLegacyKeychainKey();
        // A first start's key files are written beside the start, not before its first window.
        if (NKeychainGeneric* local = ncast<NKeychainGeneric>(keychain.get()))
            local->setWritesNewKeyFileLater(true);
        opened = generic->openAtPath(itemsPath.get(), legacyKey.get(), nullptr);
        if (opened.isOK() && generic->hasMasterKey()) {
            NResult rekeyed = qdRekeyLegacyKeychainItems(keychain.get());
            if (!rekeyed.isOK())
                nlog(kQDStartupTag, nullptr, kNLogLevelWarn, "legacy keychain items not re-encoded [%d].",
                     rekeyed.code());
        }
    }
    if (!opened.isOK()) {
        nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "setKeychainFilePath failed.");
        QString text = QCoreApplication::translate("QDStartup", "Keychain file is corrupted.",
                                                   "[desktop] keychain file corrupted");
        NRef<NString> message = NString::stringWithUTF8String(text.toUtf8().constData());
        (void)helper->showAlert(productName.get(), message.get(), NSTR("OK"), nullptr, nullptr,
                                kQDAlertStyleCritical);
        application->destroyMessageWindow();
        return -1;
    }

    qdApplyApplicationFont();
    qdInstallWebContentMaker();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!helper->createClipboardHelper())
        nlog(kQDStartupTag, nullptr, kNLogLevelWarn, "no clipboard helper: the clipboard is not shared.");
    std::unique_ptr<QTranslator> translator;
    startupLoadTranslations(application.get(), &translator);
    NResult defaults = qdRegisterDefaultAppSettings(settings.get());
    if (folder && QDGlobalPolicy::isCommonSettingsForced()) {
        // The machine-wide file is shared with the folder's group once it is there.
        settings->flushPendingWrites();
        qdShareCommonSettingsFile(startupSettingsPath(folder.get(), "appsettings.plist")->UTF8String());
    }
    if (!defaults.isOK())
        nlog(kQDStartupTag, nullptr, kNLogLevelWarn, "default settings not written [%d].", defaults.code());
    if (policy && registry)
        QDGlobalPolicy::applyMachinePolicies(policy.get(), registry.get(), companyName.get(),
                                             productName.get());

    NRef<QDAppSettingsController> settingsController = QDAppSettingsController::shared();

    // Reports of earlier runs leave this machine only when the user agrees.
    if (!crashReports.empty()) (void)qdOfferCrashReports(crashReports, helper.get());  // logged inside

    // The Dispatcher opens the server list and the local HTTP API and queues the command line; the
    // requests run once the main window is up. Requests are handed on, never kept here (they may
    // hold passwords or tokens).
    startupLogRequest(arguments.get() ? arguments->count() : 0);
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    if (dispatcher) {
        // The gateway registration and the discovery scanners wait for the first window (below).
        dispatcher->setDefersNetworkServices(true);
        dispatcher->setBeforeFirstSession([settings] { startupCheckOpenGLContext(settings.get()); });
        dispatcher->initialize();
    }
    NRef<QDMainWindowController> mainWindow = QDMainWindowController::shared();
    mainWindow->setAddressOpener([](const QString& typed) {
        NRef<QDDispatcher> shared = QDDispatcher::shared();
        NRef<NString> problem =
            shared ? shared->openTypedAddress(NStringQt::stringWithQString(QString(typed)).get()) : nullptr;
        return NStringQt::toQString(problem.get());
    });
    application->setArgumentsHandler([mainWindow, dispatcher](const std::vector<std::string>& handed) {
        // While the master password locks the program, its requester comes up instead; the
        // arguments wait in the Dispatcher's queue (it starts once the gate opens).
        bool locked = qdStartupGateHolds();
        if (handed.empty() && !locked) mainWindow->activate();
        startupLogRequest(handed.size());
        if (dispatcher) dispatcher->queueArguments(startupArgumentArray(handed).get());
    });
    application->setAcceptsInstanceMessages(true);
    nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "accepting requests of other starts.");
    // Network work of the start waits until the first window is on the screen: the gateway
    // registration, the discovery scanners and the updater (whose first check comes later still).
    // A start with a link has its main window made then too, under the session's window (below).
    auto firstWindowUp = std::make_shared<bool>(false);
    // Answers whether it asks first; the queued requests run once the gate is open.
    (void)qdRunStartupGate([mainWindow, dispatcher, firstWindowUp] {
        // A link (or a file) to open, with no window up yet: the session's connect begins at once and
        // the main window is made once the session's first window (its picture, a question or an
        // error) is on the screen, under it; the session's window keeps the keyboard focus.
        if (dispatcher && !*firstWindowUp && dispatcher->hasQueuedRequest()) {
            dispatcher->setDefersMainWindow(true);
            dispatcher->start();
            return;
        }
        mainWindow->activate();
        if (dispatcher) dispatcher->start();
    });
    // Made once the gate's work is done, so that the fallback's time counts from there (a loaded
    // machine can take seconds to build the main window, which is then the first window).
    QDAfterFirstWindow afterFirstWindow(
        [dispatcher, helper, mainWindow, firstWindowUp] {
            *firstWindowUp = true;
            if (dispatcher && dispatcher->defersMainWindow()) {
                dispatcher->setDefersMainWindow(false);
                dispatcher->initializeMainWindow();
                mainWindow->showBehindActiveWindow();
            }
            if (dispatcher) dispatcher->startDeferredServices();
            helper->initializeUpdater();
        },
        kQDStartupDeferredFallbackMilliseconds);

    // The warm-up is joined once the loop has ended: a first start's writes there (the device's
    // identifiers) wait for the disk, and the first window does not wait for them.
    int status = application->exec();
    warmUp.reset();

    application->destroyMessageWindow();
    nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "******** SHUTTING DOWN ********");
    machineLock.release();
    if (NRef<QDMasterPasswordController> gate = QDMasterPasswordController::shared()) gate->closeRequester();
    QDAboutDialog::destroyShared();
    if (QDTrayMenuController* tray = QDTrayMenuController::current()) tray->destroyQtSide();
    if (dispatcher) dispatcher->terminate();
    mainWindow->destroyWindow();
    if (translator) application->removeTranslator(translator.get());
    // Writes asked for beside the start and the windows (the main window's last state too) land
    // before the program ends.
    settings->flushPendingWrites();
    if (NKeychainGeneric* local = ncast<NKeychainGeneric>(keychain.get())) local->flushPendingWrites();
    return status;
}

}  // namespace

void nstartupOfferApp(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferSettings);  // the policy service and the keychain
    catalog.include(nstartupOfferServers);   // the Dispatcher's stored computers: the cloud file storage
    catalog.include(nstartupOfferUpdate);
    catalog.include(nstartupOfferWidgets);            // the open panels and the theme of the windows
    catalog.include(nstartupOfferKeyboard);           // the key names of shortcut texts
    catalog.include(nstartupOfferMediaQt);            // the image decoders of resource bitmaps
    catalog.include(nstartupOfferSystemClipboardQt);  // the clipboard helper's system clipboard
    catalog.offer(QDAppSettingsController::kClass, &QDAppSettingsController::create);
    catalog.offer(QDPlatformHelperPosix::kClass, &QDPlatformHelperPosix::create, QDPlatformHelper::kClass);
    catalog.offer(QDMainWindowController::kClass, &QDMainWindowController::create);
    catalog.offer(QDMasterPasswordController::kClass, &QDMasterPasswordController::create);
    catalog.offer(QDDispatcher::kClass, &QDDispatcher::create);
    catalog.offer(QDStorageDialogController::kClass, &QDStorageDialogController::create);
    catalog.offer(QDTrayMenuController::kClass, &QDTrayMenuController::create);
    // The sessions the Dispatcher's server connections open, and the server connection itself.
    catalog.include(nstartupOfferRFB);
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferPeerLink);             // cloud computers: gateway connector, relay client
    catalog.include(nstartupOfferIntelMedia);           // the sessions' video decoders: Intel hardware,
    catalog.include(nstartupOfferMediaHardwareNvidia);  // NVIDIA hardware,
    catalog.include(nstartupOfferMediaCodecs);          // then the software ones
    catalog.include(nstartupOfferScreenCodecs);         // and screen decoders
    catalog.offer(QDServerConnection::kClass, &QDServerConnection::create);
    catalog.offer(QDInitDialogWindowController::kClass, &QDInitDialogWindowController::create,
                  QDInitDialogController::kClass);
}

void qdPrepareProcessEnvironment() {
    setEnvironmentWhenUnset("QMLSCENE_DEVICE", "softwarecontext");
    setEnvironmentWhenUnset("QT_AUTO_SCREEN_SCALE_FACTOR", "1");
    const char* ci = std::getenv("CI");
    const char* optOut = std::getenv("QUENDAL_WEBENGINE_NO_SANDBOX");
    bool noSandbox = geteuid() == 0 || (ci && *ci) || (optOut && std::string(optOut) == "1");
    setEnvironmentWhenUnset("QTWEBENGINE_CHROMIUM_FLAGS",
                            noSandbox ? "--disable-gpu --no-sandbox" : "--disable-gpu");
}

int qdRunProgram(int argc, char** argv) {
    // "--help" and switches nobody reads are answered before any window, lock or hand-over.
    const std::vector<std::string> given =
        argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    const int answered = qdAnswerCommandLine(given, argc > 0 && argv[0] ? argv[0] : "", stdout, stderr);
    if (answered >= 0) return answered;
    NRef<NCommandLine> commandLine = NCommandLine::sharedCommandLine();
    commandLine->setArguments(argc, argv);
    {
        NRef<NLogger> logger = NLogger::sharedLogger();
        (void)commandLine->applyLogOptions(logger.get());  // unknown switches are left to the program
        logger->setMemoryOutputCapacity(200);
    }
    NRef<QDQApplication> application;
    int status = startupRunApplication(argc, argv, &application);
    nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "try cleaning class factory.");
    if (application) {
        application->disconnect();
        application->cleanClassFactoryWhenIdle();
        // Sessions ended by the shutdown may still be ending on their own threads, and a session whose
        // window has gone releases the renderer and its GL objects there: that needs Qt's platform, so
        // the managed threads are cancelled and joined while the application object still exists (the
        // foundation's shutdown would join them only after it has gone).
        NClassFactory::shared()->threadRegistry()->cancelAndJoinAll();
        application = nullptr;
    }
    nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "main thread terminated.");
    nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "******** FINISHED ********");
    qdDisarmCrashReporter();
    return status;
}

NRef<NString> qdAppcastURLFromArguments(NArray* arguments) {
    NRef<NString> found;
    for (uint64_t index = 0; arguments && index < arguments->count(); ++index) {
        NRef<NObject> item = arguments->objectAtIndex(index);
        NString* text = ncast<NString>(item.get());
        if (!text) continue;
        std::string value = text->UTF8String();
        if (value.size() >= 10 && value.compare(0, 9, "--appcast") == 0)
            found = value.size() > 10 ? NString::stringWithUTF8String(value.c_str() + 10) : nullptr;
    }
    return found;
}

bool qdApplyOpenGLSwitches(NArray* arguments, NAppSettings* settings, bool adaptersWantGLES) {
    NRef<NString> typeKey = NString::stringWithUTF8String(kQDStartupOpenGLKey);
    NRef<NString> contextKey = NString::stringWithUTF8String(kQDStartupContextKey);
    bool changed = false;
    if (startupHasArgument(arguments, "--gl:auto")) {
        settings->removeObjectForKey(typeKey.get());
        changed = true;
    } else if (startupHasArgument(arguments, "--gl:desktop")) {
        settings->setObjectForKey(NString::stringWithUTF8String(kQDStartupOpenGLDesktop).get(),
                                  typeKey.get());
        changed = true;
    } else if (startupHasArgument(arguments, "--gl:angle") || adaptersWantGLES) {
        settings->setObjectForKey(NString::stringWithUTF8String(kQDStartupOpenGLAngle).get(), typeKey.get());
        changed = true;
    }
    if (startupHasArgument(arguments, "--disable-context")) {
        settings->setBoolForKey(true, contextKey.get());
        changed = true;
    } else if (startupHasArgument(arguments, "--enable-context")) {
        settings->removeObjectForKey(contextKey.get());
        changed = true;
    }
    bool written = true;
    if (changed) {
        NResult result = settings->synchronize();
        written = result.isOK();
    }
    NRef<NString> choice = settings->stringForKey(typeKey.get());
    if (choice && choice->isEqual(NString::stringWithUTF8String(kQDStartupOpenGLDesktop).get())) {
        nlog(kQDStartupTag, nullptr, kNLogLevelDebug, "forcing desktop gl.");
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
        // The render view draws with the display's GL even where that is a software rasteriser (by
        // default the processor then draws and no GL is loaded; docs/viewer.md).
        nd3d11KeepDisplayGL();
    } else if (choice && choice->isEqual(NString::stringWithUTF8String(kQDStartupOpenGLAngle).get())) {
        nlog(kQDStartupTag, nullptr, kNLogLevelDebug, "forcing angle.");
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    }
    return written;
}

NRef<NData> qdUnusedLegacyKeychainKey() {
    uint8_t key[16] = {};
    if (!nrandomBytes(key, sizeof(key)).isOK()) return nullptr;
    return NData::dataWithBytes(key, sizeof(key));
}

NRef<NData> qdLegacyKeychainKey() {
    uint8_t key[16] = {};
    NRef<NDeviceInfo> device = NDeviceInfo::sharedInfo();
    NRef<NString> identifier = device ? device->deviceIdentifier() : nullptr;
    if (identifier && identifier->length()) {
        const char* text = identifier->UTF8String();
        NMD5::digest(text, std::strlen(text), key);
    } else if (!nrandomBytes(key, sizeof(key)).isOK()) {
        return nullptr;
    }
    return NData::dataWithBytes(key, sizeof(key));
}

NResult qdRekeyLegacyKeychainItems(NKeychain* keychain) {
    NKeychainGeneric* generic = ncast<NKeychainGeneric>(keychain);
    if (!generic) return NResultOK;  // another implementation has no legacy items
    int32_t count = 0;
    NResult result = generic->reencodeLegacyItems(&count);
    if (result.isOK() && count > 0)
        nlog(kQDStartupTag, nullptr, kNLogLevelInfo, "keychain re-keyed [%d] items.", count);
    return result;
}

void qdAppendLogToReport(std::string* report) {
    NRef<NLogger> logger = NLogger::sharedLogger();
    NRef<NArray> lines = logger->memoryOutputLines();
    if (!lines) return;
    report->append("\nLog:\n");
    for (uint64_t index = 0; index < lines->count(); ++index) {
        NRef<NObject> item = lines->objectAtIndex(index);
        if (NString* line = ncast<NString>(item.get())) report->append(line->UTF8String());
        report->append("\n");
    }
}
