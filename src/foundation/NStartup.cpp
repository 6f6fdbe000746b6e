#include "foundation/NStartup.h"

#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/NRCParser.h"
#include "foundation/NStartupPlatform.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NDebug.h"
#include "foundation/text/NString.h"  // (before NNumber.h, which uses it)
#include "foundation/thread/NIOLoop.h"
#include "foundation/thread/NNotificationCenter.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSocketPoll.h"
#include "foundation/thread/NThread.h"

namespace {

// Every registration of the system, in start-up order. Platform implementations carry this OS's
// class names (the "Posix" classes); rows of classes that are not built yet are skipped until a
// library offers them. All priorities are 1 except that of
// NNetScannerBonjourSRV (its interface has no other implementation). NThreadPosix is registered for
// "NThread" so that the thread class can be found by name like the other platform classes;
// NThread::threadWithSelector creates it directly. The classes of the foundation's Qt layer
// (foundation/qt/) end in "Qt".
const NStartupRegistration kRegistrations[] = {
    {"NNull", nullptr, 1},
    {"NCPUInfoPosix", "NCPUInfo", 1},
    {"NDateFormatterQt", "NDateFormatter", 1},
    {"NTextServicesQt", "NTextServices", 1},
    {"NFileManagerPosix", "NFileManager", 1},
    {"NLocalePosix", "NLocale", 1},
    {"NFileManagerRegistry", nullptr, 1},
    {"NSystemDirectoriesPosix", "NSystemDirectories", 1},
    {"NGLDirectX11FrameBuffer", "NGLFrameBuffer", 1},
    {"NGLDirectX11Program", "NGLProgram", 1},
    {"NGLDirectX11StateManager", "NGLStateManager", 1},
    {"NGLDirectX11Texture", "NGLTexture", 1},
    {"NGLDirectX11VertexBuffer", "NGLVertexBuffer", 1},
    {"NGLDirectX11ShadersCreator", "NGLShaderCreator", 1},
    {"NGLDirectX9FrameBuffer", "NGLFrameBuffer", 1},
    {"NGLDirectX9Program", "NGLProgram", 1},
    {"NGLDirectX9StateManager", "NGLStateManager", 1},
    {"NGLDirectX9Texture", "NGLTexture", 1},
    {"NGLDirectX9VertexBuffer", "NGLVertexBuffer", 1},
    {"NGLDirectX9ShadersCreator", "NGLShaderCreator", 1},
    {"NGLVideoSpriteDX11", "NGLVideoSprite", 1},
    {"NGLVideoSpriteDX9", "NGLVideoSprite", 1},
    {"NGLRGBVideoSprite", "NGLVideoSprite", 1},
    {"NImageEncoderJPEG", "NImageEncoder", 1},
    {"NImageDecoderPNG", "NImageDecoder", 1},
    {"NImageEncoderPNG", "NImageEncoder", 1},
    {"NBitmapQt", "NBitmapPlatform", 1},
    {"NFontQtHelper", nullptr, 1},
    {"NFontQt", "NFont", 1},
    {"NImagingInitializerQt", nullptr, 1},
    {"NImageDecoderQt", "NImageDecoder", 1},
    {"NSystemClipboardQt", "NSystemClipboard", 1},
    {"NOleClipboardQt", "NOleClipboard", 1},
    {"NKeyboardHookX11", "NKeyboardHook", 1},
    {"NCoreAudioDevicesPosix", "NAudioDevices", 1},
    {"NCoreAudioOutPosix", "NAudioOut", 1},
    {"NMediaType", nullptr, 1},
    {"IntelH264Decoder", "NVideoDecoder", 1},
    {"NMFAACDecoder", "NAudioDecoder", 1},
    {"NMFApiLoader", nullptr, 1},
    {"NVidiaCUvidManager", nullptr, 1},
    {"NVidiaH264Decoder", "NVideoDecoder", 1},
    {"NOpenH264Decoder", "NVideoDecoder", 1},
    {"NOpusDecoder", "NAudioDecoder", 1},
    {"NOpusEncoder", "NAudioEncoder", 1},
    {"NCommandLine", nullptr, 1},
    {"NAppSettingsGeneric", "NAppSettings", 1},
    {"NARPQueryPosix", "NARPQuery", 1},
    {"NBonjourServerAvahi", "NBonjourServer", 1},
    {"NCloudFileStorageDropbox", "NCloudFileStorage", 1},
    {"NDeviceInfoPosix", "NDeviceInfo", 1},
    {"NDeviceUIDPosixGlobal", "NDeviceUID", 1},
    {"NFileIconExtractorQt", "NFileIconExtractor", 1},
    {"NHTTPConnectionGeneric", "NHTTPConnection", 1},
    {"NHTTPConnectionManager", nullptr, 1},
    {"NHTTPCookieManager", nullptr, 1},
    {"NInstanceCheckerPosix", "NInstanceChecker", 1},
    {"NIOLoop", "NRunLoop", 1},
    {"NKeychainGeneric", "NKeychain", 1},
    {"QDHyperUDPMakerDefault", "QDHyperUDPMaker", 1},
    {"NDeviceAudioSessionPosix", "NDeviceAudioSession", 1},
    {"NMultipleHandleWaitPosix", "NMultipleHandleWait", 1},
    {"NNetIfaceListPosix", "NNetIfaceList", 1},
    {"NNetScannerBonjourSRV", "NNetScannerBonjour", 2},
    {"NNetScannerICMPPosix", "NNetScannerICMP", 1},
    {"NNetworkReachabilityPosix", "NNetworkReachability", 1},
    {"NOpenPanelQt", "NOpenPanel", 1},
    {"NSavePanelQt", "NSavePanel", 1},
    {"NOpenSSLHelper", nullptr, 1},
    {"NHTTPProxyClient", "NProxyClient", 1},
    {"NSocksProxyClient", "NProxyClient", 1},
    {"NProxySettingsPosix", "NProxySettings", 1},
    {"NRandomStreamPosix", "NRandomStream", 1},
    {"NRCParser", nullptr, 1},
    {"NSocketPollPosix", "NSocketPoll", 1},
    {"NSSHHelper", nullptr, 1},
    {"NOpenSSLStream", "NSSLStream", 1},
    {"NSSLSystemTrustPosix", "NSSLSystemTrust", 1},
    {"NThreadPosix", "NThread", 1},
    {"NUpdater", nullptr, 1},
    {"NQtUpdaterDialogController", "NUpdaterUIController", 1},
    {"NCSVerifierPosix", "NCSVerifier", 1},
    {"NWebSocketClientGeneric", "NWebSocketClient", 1},
    {"NWTSApiHelper", nullptr, 1},
    {"QDAppSettingsController", nullptr, 1},
    {"QDEventsHelperQt", "QDEventsHelper", 1},
    {"QDQtFileTransferSupervisor", "QDFileTransferSupervisor", 1},
    {"QDMainWindowController", nullptr, 1},
    {"QDMasterPasswordController", nullptr, 1},
    {"QDPlatformHelperPosix", "QDPlatformHelper", 1},
    {"QDKeyboardManagerPosix", "QDKeyboardManager", 1},
    {"QDTheme", nullptr, 1},
    {"QDActionsController", nullptr, 1},
    {"QDDispatcher", nullptr, 1},
    {"QDServerConnection", nullptr, 1},
    {"QDFXController", nullptr, 1},  // the file manager of a file-transfer session (filemanager_qt)
    {"QDInitDialogWindowController", "QDInitDialogController", 1},
    {"QDQtViewer", "QDSessionViewer", 1},
    {"QDQtMultiViewer", "MQDMultiViewerWindow", 1},  // the multi-viewer's window controller (multiviewer_qt)
    // the multi-viewer the Dispatcher opens (multiviewer_qt)
    {"QDMultiViewerQtLauncher", "QDMultiViewerLauncher", 1},
    {"WDispatcherImpl", "WDispatcher", 1},  // the local HTTP API (webapi)
    {"QDKeyMapper", nullptr, 1},
    {"QDStorageDialogController", nullptr, 1},
    {"QDTrayMenuController", nullptr, 1},
    {"QDPointerHelper", nullptr, 1},
    {"QDChat", nullptr, 1},
    {"QDFileContractRunnerPosix", "QDFileContractRunner", 1},
    {"QDFileContractPosix", "QDFileContract", 1},
    {"QDKeyStrings", nullptr, 1},
    {"QDConnInfoGSImpl", "QDConnInfoGS", 1},
    {"QDGlobalPolicyImpl", "QDGlobalPolicy", 1},
    {"QDGSConnection", nullptr, 1},
    {"QDGSConnectionManager", nullptr, 1},
    {"QDKeymap", nullptr, 1},
    {"RFBKeymapStrings", nullptr, 1},
    {"MSRDPConnection", "QDRemoteConnection", 1},
    {"QDConnectorSSHImpl", "QDConnectorSSH", 1},
    {"QDConnectorTunnelImpl", "QDConnectorTunnel", 1},
    {"QDConnectorGSImpl", "QDConnectorGS", 1},
    {"QDGLRendererHolder", "MQDPRenderer", 1},
    {"QDGLDirectX11ShaderCreator", "NGLShaderCreator", 1},
    {"QDGLDirectX9ShaderCreator", "NGLShaderCreator", 1},
    {"RFBConnection", "QDRemoteConnection", 1},
    {"QDPFileClient", "MQDPFileClient", 1},
    {"QDPClientAsyncImpl", "QDPClientAsync", 1},
    {"QDPClientImpl", "QDPClient", 1},
    {"QDPNVSDecoder", "QDPDecoder", 1},
    {"RFBDecoderMVS", nullptr, 1},  // the RFB client's MVS decoder, made by name by its decoder factory
    {"QDRemoteConnectionQDP", "QDRemoteConnection", 1},
    {"QDServerList", nullptr, 1},
    {"QDDesktopModel", "QDCommonModel", 1},
    {"QDKioskModel", "QDCommonModel", 1},
    {"QDMobileModel", "QDCommonModel", 1},
    {"QDTVModel", "QDCommonModel", 1},
    {"RDPSettings", "RFBServerSettings", 1},
    {"RFBSettings", "RFBServerSettings", 1},
    {"QDPSettings", "RFBServerSettings", 1},
};

// The process-wide initialisations, run after the registrations in this order when offered.
const char* const kSteps[] = {
    "OpenSSLUntilExit",         // before OpenSSL's first use: no exit handler of its own
    "NWinSock::startup",        // the sockets' process set-up
    "NIOLoopAddressMaker",      // the I/O run loop's resolutions answer socket addresses
    "QDStyleConstants",         // style sheet, fallback colour, palette
    "QDWidgetResources",        // the widget kit's images in Qt's resource system
    "QDServerListBadgeCache",   // the cache of rendered tag badges
    "QDKeyboardMappingTable",   // the keyboard subsystem's mapping table
    "NCoreAudioClasses",        // the audio stand-in's classes in the COM-style class registry
    "NMediaFoundationClasses",  // the media library stand-in: its virtual libraries and the AAC decoder class
    "NDirect3D11Libraries",     // the Direct3D 11 stand-in's virtual libraries "d3d11.dll" and "dxgi.dll"
    "NRdpControlClasses",       // the RDP control stand-in's class id in the COM-style class registry
};

bool gStarted = false;

}  // namespace

// ---- the catalog ----

void NStartupCatalog::offer(const char* classToken, NClassFactoryFunction factory,
                            const char* interfaceToken) {
    if (!classToken || find(classToken)) return;
    offers_.push_back(Offer{classToken, factory, interfaceToken, false});
}

void NStartupCatalog::offerStep(const char* name, void (*run)()) {
    if (!name || !run || findStep(name)) return;
    steps_.push_back(Step{name, run, false});
}

void NStartupCatalog::include(NStartupOffer offerFunction) {
    if (!offerFunction) return;
    if (std::find(included_.begin(), included_.end(), offerFunction) != included_.end()) return;
    included_.push_back(offerFunction);
    offerFunction(*this);
}

NStartupCatalog::Offer* NStartupCatalog::find(const char* className) {
    for (Offer& o : offers_)
        if (o.classToken == className || std::strcmp(o.classToken, className) == 0) return &o;
    return nullptr;
}

NStartupCatalog::Step* NStartupCatalog::findStep(const char* name) {
    for (Step& s : steps_)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// ---- the routine ----

const NStartupRegistration* nstartupRegistrations(uint64_t* count) {
    if (count) *count = sizeof(kRegistrations) / sizeof(kRegistrations[0]);
    return kRegistrations;
}

uint64_t nstartupRegisterClasses(NClassFactory* factory, NStartupCatalog& catalog) {
    uint64_t made = 0;
    for (const NStartupRegistration& row : kRegistrations) {
        NStartupCatalog::Offer* offer = catalog.find(row.className);
        if (!offer) continue;
        const char* offeredInterface = offer->interfaceToken;
        bool sameInterface = row.interfaceName
                                 ? offeredInterface && std::strcmp(offeredInterface, row.interfaceName) == 0
                                 : offeredInterface == nullptr;
        nassertWithMessage(sameInterface, __FILE__, __LINE__,
                           "class %s is offered for interface %s, registered for %s", row.className,
                           offeredInterface ? offeredInterface : "(none)",
                           row.interfaceName ? row.interfaceName : "(none)");
        if (offeredInterface)
            factory->registerImplementation(offer->classToken, offeredInterface, offer->factory,
                                            row.priority);
        else
            factory->registerClass(offer->classToken, offer->factory);
        offer->registered = true;
        ++made;
    }
    for (const NStartupCatalog::Offer& offer : catalog.offers())
        nassertWithMessage(offer.registered, __FILE__, __LINE__,
                           "class %s is offered but has no start-up registration", offer.classToken);
    return made;
}

void nstartup(NStartupOffer offer) {
    nassertWithMessage(!gStarted, __FILE__, __LINE__, "start-up runs once");
    nassertWithMessage(NThread::isMainThread(), __FILE__, __LINE__, "start-up runs on the main thread");
    gStarted = true;
    // Every layer's log calls reach the shared logger from now on.
    nlogSetHandler(&nloggerHandleEntry);

    NStartupCatalog catalog;
    catalog.include(nstartupOfferFoundation);
    catalog.include(offer);

    NRef<NClassFactory> factory = NClassFactory::shared();
    nstartupRegisterClasses(factory.get(), catalog);
    factory->closeRegistrations();

    nstartupRunSteps(catalog);
}

uint64_t nstartupRunSteps(NStartupCatalog& catalog) {
    uint64_t ran = 0;
    for (const char* name : kSteps) {
        NStartupCatalog::Step* step = catalog.findStep(name);
        if (!step || step->done) continue;
        step->run();
        step->done = true;
        ++ran;
    }
    for (const NStartupCatalog::Step& step : catalog.steps())
        nassertWithMessage(step.done, __FILE__, __LINE__, "start-up step %s is offered but not in the table",
                           step.name);
    return ran;
}

void nshutdown() {
    {
        NRef<NClassFactory> factory = NClassFactory::shared();
        // Entries due within a few seconds are waited for, asking every half second.
        while (factory->drainDelayedReleases()) NThread::sleepForTimeInterval(0.5);
    }
    NClassFactory::releaseShared();
    NNotificationCenter::releaseDefaultCenter();
    NLogger::releaseSharedLogger();
    gStarted = false;
}

// This OS's locale (posix/NTextServicesPosix.cpp).
void nstartupOfferTextServices(NStartupCatalog& catalog);

void nstartupOfferFoundation(NStartupCatalog& catalog) {
    catalog.offer(NNull::kClass, &NNull::create);
    nstartupOfferTextServices(catalog);
    catalog.offer(NIOLoop::kClass, &NIOLoop::createInstance, NRunLoop::kClass);
    nstartupOfferFoundationPosix(catalog);
    catalog.offer(NRCParser::kClass, &NRCParser::create);
}
