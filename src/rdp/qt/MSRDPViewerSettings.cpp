// The computer's RDP settings onto the control, and the connect (MSRDPViewer::initializing).
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/QDMainWindowController.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "rdp/qt/MSRDPViewer.h"
#include "rdp/qt/MSRDPViewerPrivate.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

std::u16string u16(NString* text) {
    if (!text) return std::u16string();
    return std::u16string(text->characters(), text->length());
}

bool isEmpty(NString* text) {
    return !text || text->length() == 0;
}

bool equals(NString* text, NString* other) {
    return text && text->isEqual(other);
}

const char* utf8(NString* text) {
    const char* bytes = text ? text->UTF8String() : nullptr;
    return bytes ? bytes : "";
}

NRef<NString> stringFor(QDSettingsModel* settings, NString* key) {
    return settings ? settings->stringForKey(key) : nullptr;
}

bool isFullScreenProfile(NString* profile) {
    return equals(profile, kRDPSizeAutofit) || equals(profile, kRDPSizeFullscreen) ||
           equals(profile, kRDPSizeFullscreenPortrait) || equals(profile, kRDPSizeFullscreenLandscape);
}

}  // namespace

NRef<NString> MSRDPViewer::certificateIdentity(RDPSettings* settings) {
    if (!settings) return nullptr;
    NRef<NString> kind = stringFor(settings, kRFBKeyAgentUseAgentKind);
    if (equals(kind.get(), kRFBAgentUseCloud)) {
        // A cloud computer is known by its machine uid; "cloud/" keeps it apart from host names.
        NRef<NString> uid = stringFor(settings, kRFBKeyAgentMachineUID);
        if (isEmpty(uid.get())) return nullptr;
        return NString::stringWithCFormat("cloud/%N", uid.get());
    }
    NRef<NString> address = settings->address();  // as the tunnel's far end reaches it
    if (isEmpty(address.get())) return nullptr;
    // Behind an SSH server the address is the SSH server's name for the computer ("localhost", a
    // private address): kept apart from the same name reached directly or through another server.
    NRef<NString> tunnel = stringFor(settings, kRFBKeySSHTunnelUID);
    if (!isEmpty(tunnel.get())) return NString::stringWithCFormat("ssh/%N/%N", tunnel.get(), address.get());
    return address;
}

void MSRDPViewer::reportCall(long result, const char* description) {
    if (result < 0) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "UNSUCCESSFUL: %s.", description);
    } else if (result == kNComFalse) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "FALSE: %s.", description);
    }
}

int32_t MSRDPViewer::initializing(NHostEndpoint* entry, RDPSettings* settings, RDGServerSettings* gateway,
                                  QDCommonCredential* credential) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing viewer.");
    settings_ = NRef<RDPSettings>(settings);
    commonCredential_ = NRef<QDCommonCredential>(credential);
    if (!settings) return -1;
    if (!axWidget_ || axWidget_->isNull()) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "Can not create MS RDP component instance.");
        return kMSRDPStatusNoControl;
    }
    client_ = query<IMsRdpClient>();
    if (!client_) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not obtain IMsRdpClient iface.");
        return kMSRDPStatusNoControl;
    }

    NRef<NString> name = settings->name();
    NRef<NString> protocol = settings->protocolTitle();
    const QString title =
        QStringLiteral("%1 (%2)").arg(NStringQt::toQString(name.get()), NStringQt::toQString(protocol.get()));
    axWidget_->setWindowTitle(title);
    const std::u16string fullscreenTitle(reinterpret_cast<const char16_t*>(title.utf16()),
                                         size_t(title.size()));

    if (!initRemoteApp(settings)) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not init remote app mode.");
        startFailure_ = NStringQt::stringWithQString(QCoreApplication::translate(
            "MSRDPViewer",
            "This computer is set to run a RemoteApp program, which this RDP client cannot show. Choose "
            "the remote desktop in the computer's settings to connect.",
            "[Qt] msrdp window - label"));
        return -1;
    }
    initSoundRedirection(settings);
    initSoundRecording(settings);
    initPrinterRedirection(settings);
    initDriveRedirection(settings);
    if (!initPerformanceSettings(settings)) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not init performance settings.");
        return -1;
    }

    NRef<NString> server;
    int32_t port = 0;
    if (entry) {
        server = entry->host();
        port = entry->port();
    } else {
        if (gateway) {
            const int32_t status = initGatewaySettings(settings, gateway);
            if (status != 0) {
                nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                     "initializing: can not init RD gateway settings.");
                return status;
            }
        }
        server = settings->address();
        const int64_t wanted = settings->port();
        port = wanted >= 1 && wanted <= 65535 ? static_cast<int32_t>(wanted) : -1;  // -1: refused below
    }

    NRef<NString> user, password, domain;
    fillCredentials(settings, credential, &user, &password, &domain);

    // Table A.
    long result = kNComOK;
    NRef<NObject> bpp = settings->objectForKey(NSTR("rdp.colorDepth"));
    NNumber* depth = ncast<NNumber>(bpp.get());
    reportCall(
        client_->put_ColorDepth(depth ? static_cast<int32_t>(depth->longLongValue()) : kRDPDefaultColorDepth),
        "m_client->put_ColorDepth(bpp->qClass<NNumber>()->integerValue())");
    reportCall(client_->put_FullScreenTitle(fullscreenTitle.c_str()),
               "m_client->put_FullScreenTitle(fullscreenTitle)");
    result = client_->put_Server(u16(server.get()).c_str());
    reportCall(result, "m_client->put_Server(server)");
    if (result < 0) {
        // Never connect to another computer than the one named (the control's default one).
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: the address was refused.");
        startFailure_ = NStringQt::stringWithQString(QCoreApplication::translate(
            "MSRDPViewer", "The computer's address cannot be used: it is too long or not an address.",
            "[Qt] msrdp window - label"));
        return -1;
    }
    reportCall(client_->put_UserName(u16(user.get()).c_str()), "m_client->put_UserName(username)");
    reportCall(client_->put_Domain(u16(domain.get()).c_str()), "m_client->put_Domain(domainName)");

    NComPtr<IMsTscSecuredSettings> secured;
    result = client_->get_SecuredSettings(secured.put());
    if (result < 0 || !secured) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "initializing: can not obtain IMsTscSecuredSettings with error 0x%x.", unsigned(result));
    } else {
        NRef<NString> program = stringFor(settings, NSTR("rdp.alternateShell"));
        if (program)
            reportCall(secured->put_StartProgram(u16(program.get()).c_str()),
                       "securedSettings->put_StartProgram(program)");
        NRef<NString> dir = stringFor(settings, NSTR("rdp.shellWorkingDirectory"));
        if (dir)
            reportCall(secured->put_WorkDir(u16(dir.get()).c_str()), "securedSettings->put_WorkDir(dir)");
    }

    useMultimon_ = initMultimon(settings);
    NComPtr<IMsTscAdvancedSettings> mstsc;
    result = client_->get_AdvancedSettings(mstsc.put());
    if (result < 0 || !mstsc) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "initializing: can not obtain IMsTscAdvancedSettings with error 0x%x.", unsigned(result));
        useMultimon_ = false;
        containerHandlesFullScreen_ = false;
    } else {
        reportCall(mstsc->put_DisableRdpdr(0), "mstscAdvancedSettings->put_DisableRdpdr(VARIANT_FALSE)");
        reportCall(mstsc->put_Compress(settings->boolForKey(NSTR("rdp.compression")) ? 1 : 0),
                   "mstscAdvancedSettings->put_Compress(isCompressionEnabled)");
        result = mstsc->put_ContainerHandledFullScreen(-1);
        if (result == kNComOK) {
            containerHandlesFullScreen_ = true;
        } else {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "put_ContainerHandledFullScreen failed with error 0x%x.", unsigned(result));
            containerHandlesFullScreen_ = false;
            useMultimon_ = false;
        }
    }

    NComPtr<IMsRdpClient2> client2 = query<IMsRdpClient2>();
    if (!client2) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not obtain IMsRdpClient2.");
    } else {
        NComPtr<IMsRdpClientAdvancedSettings2> advanced2;
        result = client2->get_AdvancedSettings2(advanced2.put());
        if (result < 0 || !advanced2) {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "initializing: failed to obtain IMsRdpClientAdvancedSettings2 with error 0x%x.",
                 unsigned(result));
        } else {
            reportCall(
                advanced2->put_EnableAutoReconnect(nvariantBool(connection_->optionIsAutoreconnectEnabled())),
                "advancedSettings2->put_EnableAutoReconnect(m_connection->optionIsAutoreconnectEnabled() ? "
                "VARIANT_TRUE : VARIANT_FALSE)");
        }
    }
    setSmartSizing(true, true);

    NComPtr<IMsRdpClient5> client5 = query<IMsRdpClient5>();
    if (!client5) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not obtain IMsRdpClient5.");
    } else {
        NComPtr<IMsRdpClientAdvancedSettings5> advanced5;
        result = client5->get_AdvancedSettings5(advanced5.put());
        if (result < 0 || !advanced5) {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "initializing: can not obtain AdvancedSettings5 with error 0x%x.", unsigned(result));
        } else {
            reportCall(advanced5->put_RedirectClipboard(kNVariantTrue),
                       "advancedSettings5->put_RedirectClipboard(VARIANT_TRUE)");
            reportCall(advanced5->put_PublicMode(kNVariantTrue),
                       "advancedSettings5->put_PublicMode(VARIANT_TRUE)");
        }
    }

    NComPtr<IMsRdpClientAdvancedSettings> advanced;
    result = client_->get_ClientAdvancedSettings(advanced.put());
    if (result < 0 || !advanced) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "initializing: can not obtain AdvancedSettings with error 0x%x.", unsigned(result));
        return kMSRDPStatusControlTooOld;
    }
    if (password) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "putting password");
        reportCall(advanced->put_ClearTextPassword(u16(password.get()).c_str()),
                   "advancedSettings->put_ClearTextPassword(pwd)");
    } else {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "don't have password");
    }
    result = advanced->put_RDPPort(port);
    reportCall(result, "advancedSettings->put_RDPPort(port)");
    if (result < 0) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: the port %d was refused.", port);
        startFailure_ = NStringQt::stringWithQString(
            QCoreApplication::translate("MSRDPViewer",
                                        "The computer's port cannot be used: ports are 1 to 65535. Nothing "
                                        "was connected.",
                                        "[Qt] msrdp window - label"));
        return -1;
    }
    reportCall(
        advanced->put_ConnectToServerConsole(nvariantBool(settings->boolForKey(NSTR("rdp.consoleSession")))),
        "advancedSettings->put_ConnectToServerConsole(isConsoleSession)");
    reportCall(advanced->put_DisableCtrlAltDel(1), "advancedSettings->put_DisableCtrlAltDel(1)");

    NComPtr<IMsRdpClientSecuredSettings> secured2;
    result = client_->get_ClientSecuredSettings(secured2.put());
    if (result < 0 || !secured2) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "initializing: can not obtain SecuredSettings with error 0x%x.", unsigned(result));
    } else {
        reportCall(secured2->put_KeyboardHookMode(kNRdpKeyboardHookRemote),
                   "securedSettings2->put_KeyboardHookMode(KEYBOARD_HOOK_APPLY_REMOTE)");
    }

    NComPtr<IMsRdpClientNonScriptable2> ns2 = query<IMsRdpClientNonScriptable2>();
    if (!ns2) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not obtain nonScriptable2 iface.");
    } else {
        int64_t parentWindow = 0;
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared()) {
            if (QWidget* window = controller->window()) parentWindow = int64_t(window->winId());
        }
        result = ns2->put_UIParentWindowHandle(parentWindow);
        if (result < 0)
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "failed to set parent window handle with error 0x%x.", unsigned(result));
    }

    NComPtr<IMsRdpClientNonScriptable3> ns3 = query<IMsRdpClientNonScriptable3>();
    if (!ns3) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not obtain nonScriptable3 iface.");
    } else {
        reportCall(ns3->put_ConnectionBarText(fullscreenTitle.c_str()),
                   "ns3->put_ConnectionBarText(fullscreenTitle)");
        reportCall(ns3->put_EnableCredSspSupport(kNVariantTrue),
                   "ns3->put_EnableCredSspSupport(VARIANT_TRUE)");
        reportCall(ns3->put_PromptForCredentials(kNVariantFalse),
                   "ns3->put_PromptForCredentials(VARIANT_FALSE)");
    }
    NComPtr<IMsRdpClientNonScriptable4> ns4 = query<IMsRdpClientNonScriptable4>();
    if (!ns4) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not obtain nonScriptable4 iface.");
    } else {
        reportCall(ns4->put_AllowCredentialSaving(kNVariantFalse),
                   "ns4->put_AllowCredentialSaving(VARIANT_FALSE)");
        reportCall(ns4->put_PromptForCredsOnClient(kNVariantFalse),
                   "ns4->put_PromptForCredsOnClient(VARIANT_FALSE)");
    }
    NComPtr<IMsRdpClientNonScriptable5> ns5 = query<IMsRdpClientNonScriptable5>();
    if (!ns5) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not obtain nonScriptable5 iface.");
        useMultimon_ = false;
        return kMSRDPStatusControlTooOld;
    }
    reportCall(ns5->put_AllowPromptingForCredentials(kNVariantFalse),
               "ns5->put_AllowPromptingForCredentials(VARIANT_FALSE)");
    if (useMultimon_) reportCall(ns5->put_UseMultimon(kNVariantTrue), "ns5->put_UseMultimon(VARIANT_TRUE)");

    if (!initDesktopSize(settings, true)) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not init desktop sizes.");
        return -1;
    }

    NComPtr<IMsRdpExtendedSettings> extended = query<IMsRdpExtendedSettings>();
    if (!extended) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing: can not obtain extendedSettings iface.");
    } else {
        if (scalePercent_ > 0) {
            const uint32_t desktopScale = uint32_t(scalePercent_);
            const uint32_t deviceScale = desktopScale <= 100 ? 100 : desktopScale < 200 ? 140 : 180;
            (void)setExtendedProperty(u"DesktopScaleFactor", NRdpVariant::ofUInt32(desktopScale));
            (void)setExtendedProperty(u"DeviceScaleFactor", NRdpVariant::ofUInt32(deviceScale));
        }
        const bool zoom = setExtendedProperty(u"EnableZoom", NRdpVariant::ofBool(true));
        zoomAvailable_ = !autofit_ && zoom;
        // Through a local entry point the certificate met is the computer's: trusted per computer,
        // not per entry point (whose port is new on every connection).
        if (entry) {
            NRef<NString> identity = certificateIdentity(settings);
            if (identity) {
                (void)setExtendedProperty(u"CertificateHost", NRdpVariant::ofString(u16(identity.get())));
                (void)setExtendedProperty(u"CertificatePort",
                                          NRdpVariant::ofUInt32(uint32_t(settings->port() & 0xffff)));
            }
        }
    }
    buildSystemMenu();

    state_ = kMSRDPViewerConnecting;
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "MSRDP connecting to %s:%d", utf8(server.get()), port);
    result = client_->Connect();
    if (result < 0) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "failed to connect with error 0x%x.", unsigned(result));
        state_ = kMSRDPViewerStopped;
        return -1;
    }
    return 0;
}

void MSRDPViewer::fillCredentials(RDPSettings* settings, QDCommonCredential* credential, NRef<NString>* user,
                                  NRef<NString>* password, NRef<NString>* domain) {
    if (credential) {
        *user = credential->username();
        *password = credential->password();
        *domain = nullptr;
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "filling creds from common creds, user '%s', has password %d", utf8(user->get()),
             *password ? 1 : 0);
    } else {
        *user = stringFor(settings, kRDPKeyUsername);
        *domain = stringFor(settings, kRDPKeyDomain);
        *password = stringFor(settings, kRDPKeyPassword);
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "filling creds from settings, user '%s', domain '%s', has password %d", utf8(user->get()),
             utf8(domain->get()), *password ? 1 : 0);
    }
    splitUserName(user, domain);
}

void MSRDPViewer::splitUserName(NRef<NString>* user, NRef<NString>* domain) {
    if (!*user || !isEmpty(domain->get())) return;
    NString* name = user->get();
    const uint64_t length = name->length();
    const char16_t* units = name->characters();
    for (uint64_t p = 0; p < length; ++p) {
        if (units[p] != u'\\') continue;
        if (p > 0 && p < length - 1) {
            *domain = NString::stringWithCharacters(units, p);
            *user = NString::stringWithCharacters(units + p + 1, length - p - 1);
            nlog(kMSRDPViewerTag, nullptr, kNLogLevelDebug, "Username splitted into %s and %s",
                 utf8(domain->get()), utf8(user->get()));
        }
        return;
    }
}

bool MSRDPViewer::initRemoteApp(RDPSettings* settings) {
    if (!settings->boolForKey(NSTR("rdp.remoteAppMode"))) return true;
    remoteAppMode_ = true;
    NComPtr<IMsRdpClient5> client5 = query<IMsRdpClient5>();
    if (!client5) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "remote app: cannot get IMsRdpClient5 interface.");
        return false;
    }
    NComPtr<ITSRemoteProgram> program;
    long result = client5->get_RemoteProgram(program.put());
    if (result < 0 || !program) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "remote app: failed to obtain ITSRemoteProgram interface with error 0x%x.", unsigned(result));
        return false;
    }
    result = program->put_RemoteProgramMode(kNVariantTrue);
    if (result < 0) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "remote app: failed to enable RemoteApp mode with error 0x%x.", unsigned(result));
        return false;
    }
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "remote app: app will be executed upon connection.");
    remoteAppProgram_ = stringFor(settings, NSTR("rdp.remoteAppProgram"));
    remoteAppCommandLine_ = stringFor(settings, NSTR("rdp.remoteAppCmdLine"));
    remoteAppWorkDir_ = stringFor(settings, NSTR("rdp.remoteAppWorkDir"));
    return true;
}

void MSRDPViewer::initSoundRedirection(RDPSettings* settings) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing audio redirecting.");
    NComPtr<IMsRdpClient5> client5 = query<IMsRdpClient5>();
    if (!client5) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "audio redirection: can not obtain IMsRdpClient5 iface.");
        return;
    }
    NComPtr<IMsRdpClientAdvancedSettings5> advanced5;
    long result = client5->get_AdvancedSettings5(advanced5.put());
    if (result < 0 || !advanced5) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "audio redirection: can not obtain AdvancedSettings5 with error 0x%x.", unsigned(result));
        return;
    }
    NRef<NString> sound = stringFor(settings, NSTR("rdp.redirectSound"));
    uint32_t mode = kNRdpAudioPlayLocally;
    int32_t quality = -1;
    if (equals(sound.get(), kRDPSoundNone)) {
        mode = kNRdpAudioNone;
    } else if (equals(sound.get(), kRDPSoundPlayOnComputer)) {
        mode = kNRdpAudioPlayRemotely;
    } else if (equals(sound.get(), kRDPSoundQualityHigh)) {
        quality = kNRdpAudioQualityHigh;
    } else if (equals(sound.get(), kRDPSoundQualityMedium)) {
        quality = kNRdpAudioQualityMedium;
    } else {
        quality = kNRdpAudioQualityDynamic;
    }
    if (quality >= 0) {
        NComPtr<IMsRdpClient7> client7 = query<IMsRdpClient7>();
        NComPtr<IMsRdpClientAdvancedSettings7> advanced7;
        if (!client7) {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "audio redirection: can not obtain IMsRdpClient7 iface.");
        } else if (client7->get_AdvancedSettings7(advanced7.put()) < 0 || !advanced7) {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "audio redirection: can not obtain AdvancedSettings7.");
        } else {
            reportCall(advanced7->put_AudioQualityMode(uint32_t(quality)),
                       "advancedSettings7->put_AudioQualityMode(audioQuality)");
        }
    }
    reportCall(advanced5->put_AudioRedirectionMode(mode),
               "advancedSettings5->put_AudioRedirectionMode(redirectionMode)");
}

void MSRDPViewer::initSoundRecording(RDPSettings* settings) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing audio capturing.");
    NComPtr<IMsRdpClient7> client7 = query<IMsRdpClient7>();
    if (!client7) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "audio capture redirection: can not obtain IMsRdpClient7 iface.");
        return;
    }
    NComPtr<IMsRdpClientAdvancedSettings7> advanced7;
    long result = client7->get_AdvancedSettings7(advanced7.put());
    if (result < 0 || !advanced7) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "audio capture redirection: can not obtain AdvancedSettings7 with error 0x%x.",
             unsigned(result));
        return;
    }
    reportCall(advanced7->put_AudioCaptureRedirectionMode(
                   nvariantBool(settings->boolForKey(NSTR("rdp.redirectSoundRecording")))),
               "advancedSettings7->put_AudioCaptureRedirectionMode(audioCaptureEnabled)");
}

void MSRDPViewer::initPrinterRedirection(RDPSettings* settings) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing printers redirection.");
    if (!client_) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "printers redirection: can not obtain IMsRdpClient iface.");
        return;
    }
    NComPtr<IMsRdpClientAdvancedSettings> advanced;
    long result = client_->get_ClientAdvancedSettings(advanced.put());
    if (result < 0 || !advanced) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "printers redirection: can not obtain AdvancedSettings with error 0x%x.", unsigned(result));
        return;
    }
    reportCall(
        advanced->put_RedirectPrinters(nvariantBool(settings->boolForKey(NSTR("rdp.redirectPrinters")))),
        "advancedSettings->put_RedirectPrinters(isPrintersRedirectionEnabled)");
}

void MSRDPViewer::initDriveRedirection(RDPSettings* settings) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing drives redirection.");
    NRef<NString> mode = stringFor(settings, NSTR("rdp.redirectFilesMode"));
    const NVariantBool redirect = nvariantBool(equals(mode.get(), kRDPDisksAll));
    if (!client_) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "drives redirection: can not obtain IMsRdpClient iface.");
        return;
    }
    NComPtr<IMsRdpClientAdvancedSettings> advanced;
    long result = client_->get_ClientAdvancedSettings(advanced.put());
    if (result < 0 || !advanced) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "drives redirection: can not obtain IMsRdpClientAdvancedSettings iface with error 0x%x.",
             unsigned(result));
        return;
    }
    reportCall(advanced->put_RedirectDrives(redirect),
               "advancedSettings->put_RedirectDrives(isDrivesRedirectionEnabled)");
    NComPtr<IMsRdpClientNonScriptable3> ns3 = query<IMsRdpClientNonScriptable3>();
    if (!ns3) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "drives redirection: can not obtain IMsRdpClientNonScriptable3 iface.");
        return;
    }
    reportCall(ns3->put_RedirectDynamicDrives(redirect),
               "ns3->put_RedirectDynamicDrives(isDrivesRedirectionEnabled)");
}

bool MSRDPViewer::initPerformanceSettings(RDPSettings* settings) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing performance settings.");
    if (!client_) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "performance settings: no client interface.");
        return false;
    }
    NComPtr<IMsRdpClientAdvancedSettings8> advanced8;
    if (NComPtr<IMsRdpClient8> client8 = query<IMsRdpClient8>())
        (void)client8->get_AdvancedSettings8(advanced8.put());
    NRef<NString> profile = stringFor(settings, NSTR("rdp.performanceProfile"));
    if (equals(profile.get(), kRDPPerformanceAuto) && !advanced8) profile = NRef<NString>(kRDPPerformanceLAN);
    int32_t flags = 0;
    uint32_t network = kNRdpConnectionTypeAutoDetect;
    if (equals(profile.get(), kRDPPerformance3G)) {
        flags = kNRdpPerformanceDisableWallpaper | kNRdpPerformanceDisableFullWindowDrag |
                kNRdpPerformanceDisableMenuAnimations | kNRdpPerformanceDisableTheming;
        network = kNRdpConnectionTypeModem;
    } else if (equals(profile.get(), kRDPPerformanceLAN)) {
        flags = kNRdpPerformanceEnableFontSmoothing | kNRdpPerformanceEnableDesktopComposition;
        network = kNRdpConnectionTypeLAN;
    } else if (equals(profile.get(), kRDPPerformanceBroadband)) {
        flags = kNRdpPerformanceDisableWallpaper;
        network = kNRdpConnectionTypeBroadbandHigh;
    } else if (equals(profile.get(), kRDPPerformanceCustom)) {
        struct Switch {
            NString* key;
            bool when;
            int32_t bit;
        };
        const Switch switches[] = {
            {NSTR("rdp.enableWallpaper"), false, kNRdpPerformanceDisableWallpaper},
            {NSTR("rdp.enableFullWindowDrag"), false, kNRdpPerformanceDisableFullWindowDrag},
            {NSTR("rdp.enableMenuAnimations"), false, kNRdpPerformanceDisableMenuAnimations},
            {NSTR("rdp.enableTheming"), false, kNRdpPerformanceDisableTheming},
            {NSTR("rdp.enableCursorShadow"), false, kNRdpPerformanceDisableCursorShadow},
            {NSTR("rdp.enableCursorSettings"), false, kNRdpPerformanceDisableCursorSettings},
            {NSTR("rdp.enableFontSmoothing"), true, kNRdpPerformanceEnableFontSmoothing},
            {NSTR("rdp.enableDesktopComposition"), true, kNRdpPerformanceEnableDesktopComposition},
        };
        for (const Switch& s : switches)
            if (settings->boolForKey(s.key) == s.when) flags |= s.bit;
    }
    NComPtr<IMsRdpClientAdvancedSettings> advanced;
    long result = client_->get_ClientAdvancedSettings(advanced.put());
    if (result < 0 || !advanced) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "performance settings: can not obtain AdvancedSettings with error 0x%x.", unsigned(result));
        return false;
    }
    reportCall(advanced->put_PerformanceFlags(flags),
               "advancedSettings->put_PerformanceFlags(performanceFlags)");
    if (network == kNRdpConnectionTypeAutoDetect) {
        if (advanced8)
            reportCall(advanced8->put_BandwidthDetection(kNVariantTrue),
                       "advancedSettings8->put_BandwidthDetection(VARIANT_TRUE)");
    } else {
        NComPtr<IMsRdpClient7> client7 = query<IMsRdpClient7>();
        NComPtr<IMsRdpClientAdvancedSettings7> advanced7;
        if (!client7) {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "performance settings: can not obtain IMsRdpClient7 iface.");
        } else if ((result = client7->get_AdvancedSettings7(advanced7.put())) < 0 || !advanced7) {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
                 "performance settings: can not obtain AdvancedSettings7 with error 0x%x.", unsigned(result));
        } else {
            reportCall(advanced7->put_NetworkConnectionType(network),
                       "advancedSettings7->put_NetworkConnectionType(networkType)");
        }
    }
    return true;
}

int32_t MSRDPViewer::initGatewaySettings(RDPSettings* settings, RDGServerSettings* gateway) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing gateway settings.");
    NComPtr<IMsRdpClient5> client5 = query<IMsRdpClient5>();
    if (!client5) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "gateway settings: cannot get IMsRdpClient5 interface.");
        return -1;
    }
    NComPtr<IMsRdpClientTransportSettings> transport;
    long result = client5->get_TransportSettings(transport.put());
    if (result < 0 || !transport) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "failed to obtain IMsRdpClientTransportSettings with error 0x%x.", unsigned(result));
    } else {
        int32_t supported = 0;
        reportCall(transport->get_GatewayIsSupported(&supported),
                   "transportSettings->get_GatewayIsSupported(&isSupported)");
        if (!supported) {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "gateway setting: not supported.");
            return -1;
        }
        const bool bypassLocal = gateway->boolForKey(NSTR("rdp.tsgBypassLocal"));
        reportCall(transport->put_GatewayUsageMethod(bypassLocal ? kNRdpGatewayDetect : kNRdpGatewayDirect),
                   "transportSettings->put_GatewayUsageMethod(bypassLocal ? QD_TSC_PROXY_MODE_DETECT : "
                   "QD_TSC_PROXY_MODE_DIRECT)");
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "gateway settings: bypass local %d.",
             bypassLocal ? 1 : 0);
        NRef<NString> host = stringFor(gateway, NSTR("rdp.tsgHost"));
        QString hostText = NStringQt::toQString(host.get());
        NRef<NObject> portValue = gateway->objectForKey(NSTR("rdp.tsgPort"));
        if (host && ncast<NNumber>(portValue.get()))
            hostText += QStringLiteral(":%1").arg(ncast<NNumber>(portValue.get())->longLongValue());
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "gateway settings: host is %s.",
             hostText.toUtf8().constData());
        const std::u16string hostname(reinterpret_cast<const char16_t*>(hostText.utf16()),
                                      size_t(hostText.size()));
        reportCall(transport->put_GatewayHostname(hostname.c_str()),
                   "transportSettings->put_GatewayHostname(hostname)");
        reportCall(transport->put_GatewayCredsSource(kNRdpGatewayCredsUserPassword),
                   "transportSettings->put_GatewayCredsSource(QD_TSC_PROXY_CREDS_MODE_USERPASS)");
        reportCall(transport->put_GatewayUserSelectedCredsSource(kNRdpGatewayCredsUserPassword),
                   "transportSettings->put_GatewayUserSelectedCredsSource(QD_TSC_PROXY_CREDS_MODE_USERPASS)");
        reportCall(transport->put_GatewayProfileUsageMethod(kNRdpGatewayProfileExplicit),
                   "transportSettings->put_GatewayProfileUsageMethod(QD_TSC_PROXY_PROFILE_MODE_EXPLICIT)");
        transport.reset();
    }
    const bool useSame = gateway->boolForKey(NSTR("rdp.tsgUseSameCredentials"));
    NComPtr<IMsRdpClient6> client6 = query<IMsRdpClient6>();
    if (!client6) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "gateway settings: cannot get IMsRdpClient6 interface.");
        return 0;
    }
    NComPtr<IMsRdpClientTransportSettings2> transport2;
    result = client6->get_TransportSettings2(transport2.put());
    if (result < 0 || !transport2) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "gateway settings: failed to obtain IMsRdpClientTransportSettings2 with error 0x%x.",
             unsigned(result));
        return 0;
    }
    NRef<NString> user, password, domain;
    if (useSame) {
        fillCredentials(settings, commonCredential_.get(), &user, &password, &domain);
        if (isEmpty(user.get()) || (isEmpty(password.get()) && !credentialsFromPrompt_)) {
            nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "use same creds, but rdp creds are empty.");
            return commonCredential_ ? kMSRDPStatusCommonCredentialFailed : kMSRDPStatusCredentialsMissing;
        }
    } else {
        user = stringFor(gateway, NSTR("rdp.tsgUsername"));
        password = stringFor(gateway, NSTR("rdp.tsgPassword"));
        domain = stringFor(gateway, NSTR("rdp.tsgDomain"));
        splitUserName(&user, &domain);
    }
    if (user)
        reportCall(transport2->put_GatewayUsername(u16(user.get()).c_str()),
                   "transportSettings2->put_GatewayUsername(username)");
    if (password)
        reportCall(transport2->put_GatewayPassword(u16(password.get()).c_str()),
                   "transportSettings2->put_GatewayPassword(pwd)");
    if (domain)
        reportCall(transport2->put_GatewayDomain(u16(domain.get()).c_str()),
                   "transportSettings2->put_GatewayDomain(dmn)");
    reportCall(transport2->put_GatewayCredSharing(useSame ? 1 : 0),
               "transportSettings2->put_GatewayCredSharing(isUsingSameCreds)");
    reportCall(transport2->put_GatewayPreAuthRequirement(0),
               "transportSettings2->put_GatewayPreAuthRequirement(0)");
    return 0;
}

bool MSRDPViewer::initMultimon(RDPSettings* settings) {
    if (!settings->boolForKey(NSTR("rdp.useMultimon")) || remoteAppMode_) return false;
    NRef<NString> profile = stringFor(settings, kRDPKeyDesktopSizeProfile);
    if (!isFullScreenProfile(profile.get())) return false;
    return QGuiApplication::screens().size() > 1;
}

bool MSRDPViewer::initDesktopSize(RDPSettings* settings, bool apply) {
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "initializing remote desktop size.");
    NRef<NString> profile =
        remoteAppMode_ ? NRef<NString>(kRDPSizeFullscreen) : stringFor(settings, kRDPKeyDesktopSizeProfile);
    QSize size(kRDPDefaultDesktopWidth, kRDPDefaultDesktopHeight);
    NRef<NString> scale = stringFor(settings, NSTR("rdp.desktopScaleProfile"));
    struct ScaleRow {
        NString* profile;
        int32_t percent;
    };
    const ScaleRow scales[] = {{kRDPScaleAuto, 0},  {kRDPScale100, 100}, {kRDPScale125, 125},
                               {kRDPScale150, 150}, {kRDPScale175, 175}, {kRDPScale200, 200}};
    scalePercent_ = -1;
    for (const ScaleRow& row : scales)
        if (equals(scale.get(), row.profile)) scalePercent_ = row.percent;
    autofit_ = equals(profile.get(), kRDPSizeAutofit) && query<IMsRdpClient9>();
    const bool fullScreenProfile = isFullScreenProfile(profile.get());
    if (fullScreenProfile) {
        if (useMultimon_) {
            QRect all;
            for (QScreen* s : QGuiApplication::screens()) all |= s->geometry();
            monitorRect_ = QRect(QPoint(0, 0), all.size());
        } else {
            monitorRect_ = monitorAt(referencePoint(), nullptr);
        }
        if (!monitorRect_.isEmpty()) size = monitorRect_.size();
    } else {
        RDPDesktopSize own{size.width(), size.height()};
        if (settings->desktopSize(&own).isOK()) size = QSize(int(own.width), int(own.height));
        monitorRect_ = monitorAt(referencePoint(), nullptr);
    }
    if (size == desktopSize_) return true;
    if (!client_) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "desktop size: can not obtain IMsRdpClient iface.");
        return false;
    }
    desktopSize_ = size;
    applyZoomToWindow(true);
    reportCall(client_->put_DesktopWidth(size.width()), "m_client->put_DesktopWidth(desktopSize.width)");
    reportCall(client_->put_DesktopHeight(size.height()), "m_client->put_DesktopHeight(desktopSize.height)");
    if (apply) isFullScreen_ = fullScreenProfile;
    return true;
}

void MSRDPViewer::setSmartSizing(bool on, bool force) {
    if (!force && on == smartSizing_) return;
    NComPtr<IMsRdpClient2> client2 = query<IMsRdpClient2>();
    if (!client2) return;
    NComPtr<IMsRdpClientAdvancedSettings2> advanced2;
    long result = client2->get_AdvancedSettings2(advanced2.put());
    if (result < 0 || !advanced2) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug,
             "smart size: failed to obtain IMsRdpClientAdvancedSettings2 with error 0x%x.", unsigned(result));
        return;
    }
    result = advanced2->put_SmartSizing(nvariantBool(on));
    reportCall(result, on ? "advancedSettings2->put_SmartSizing(VARIANT_TRUE)"
                          : "advancedSettings2->put_SmartSizing(VARIANT_FALSE)");
    if (result >= 0) smartSizing_ = on;
}

bool MSRDPViewer::setExtendedProperty(const char16_t* name, const NRdpVariant& value) {
    if (!axWidget_) return false;
    NComPtr<IMsRdpExtendedSettings> extended = query<IMsRdpExtendedSettings>();
    if (!extended) {
        nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "property: can not obtain extendedSettings iface.");
        return false;
    }
    const long result = extended->put_Property(name, &value);
    if (result == kNComOK) return true;
    nlog(kMSRDPViewerTag, this, kNLogLevelDebug, "property: failed to change property %s with error 0x%x.",
         nrdpUTF8(std::u16string(name)).c_str(), unsigned(result));
    return false;
}
