// The texts shown for a computer: its address line, operating system and connection labels.
#include "foundation/containers/NNumber.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"

namespace {

// The DNS suffix under which Apple's Back to My Mac published the addresses of users' computers.
#define kBackToMyMacSuffix NSTR(".members.btmm.icloud.com.")
// The RFB version that Apple's screen sharing announces.
constexpr int32_t kAppleRFBMajor = 3;
constexpr int32_t kAppleRFBMinor = 889;

#define kOSWindows NSTR("windows")
#define kOSMacOSX NSTR("macosx")
#define kOSLinux NSTR("linux")

// "windows", "macosx" or "linux" for the record's os word, else null.
NString* osNameOfRecordWord(NString* os) {
    if (!os) return nullptr;
    if (os->isEqual(NSTR("windows"))) return kOSWindows;
    if (os->isEqual(NSTR("macOS"))) return kOSMacOSX;
    if (os->isEqual(NSTR("linux"))) return kOSLinux;
    return nullptr;
}

// Decides from the first RDP connection, or VNC connection with Apple's RFB version.
NString* osNameOfConnections(QDServerInfo* info) {
    NRef<NMutableArray> connections = info->connections();
    for (uint64_t i = 0; i < connections->count(); ++i) {
        QDServerInfoConnection* connection =
            ncast<QDServerInfoConnection>(connections->objectAtIndexNoRetain(i));
        if (!connection) continue;
        NRef<NString> type = connection->connectionType();
        if (nisEqualObjects(type.get(), kQDConnectionTypeRDP)) return kOSWindows;
        if (nisEqualObjects(type.get(), kQDConnectionTypeVNC) &&
            connection->rfbVersionMajor() == kAppleRFBMajor &&
            connection->rfbVersionMinor() == kAppleRFBMinor)
            return kOSMacOSX;
    }
    return nullptr;
}

NRef<NString> portLabel(const char* base, int64_t port, int64_t standardPort) {
    if (port == 0 || port == standardPort) return NString::stringWithUTF8String(base);
    return NString::stringWithCFormat("%s:%d", base, static_cast<int>(port));
}

}  // namespace

NRef<NString> RFBServerSettings::backToMyMacName() {
    NRef<NString> stored = address();
    if (!stored) return nullptr;
    NString* suffix = kBackToMyMacSuffix;
    NRange first = stored->rangeOfString(suffix);
    if (first.location == NNotFound || first.location != stored->length() - suffix->length()) return nullptr;
    NRef<NString> before = stored->substringToIndex(first.location);
    NRange dot = before->rangeOfStringOptions(NSTR("."), kNStringBackwards);
    return dot.location == NNotFound ? before : before->substringToIndex(dot.location);
}

NRef<NString> RFBServerSettings::displayAddress() {
    NRef<NString> backToMyMac = backToMyMacName();
    if (backToMyMac) return backToMyMac->stringByAppendingString(NSTR(" (iCloud)"));
    NRef<NString> kind = agentUseAgentKind();
    if (nisEqualObjects(kind.get(), kRFBAgentUseAgentNone)) {
        NRef<NString> stored = address();
        return stored ? stored : NRef<NString>(NSTR("<unknown address>"));
    }
    if (nisEqualObjects(kind.get(), kRFBAgentUseLocal)) return address();
    if (nisEqualObjects(kind.get(), kRFBAgentUseCloud)) return agentMachineUID();
    return NString::string();
}

NRef<NString> RFBServerSettings::effectiveHostOS() {
    NRef<NString> type = dictString(kRFBKeyConnectionType);
    if (nisEqualObjects(type.get(), kQDConnectionTypeRDP)) return NRef<NString>(kOSWindows);
    return dictString(kRFBKeyHostOS);
}

NRef<NString> RFBServerSettings::hostOSName() {
    NRef<QDServerInfo> info = scannedServerInfo();
    if (info && info->isCloudComputer()) {
        if (NString* name = osNameOfRecordWord(info->os().get())) return NRef<NString>(name);
    }
    NRef<NString> chosen = effectiveHostOS();
    if (!nisEqualObjects(chosen.get(), kRFBHostOSOther)) return chosen;
    if (!info) return NRef<NString>(kRFBHostOSOther);
    if (NString* name = osNameOfRecordWord(info->os().get())) return NRef<NString>(name);
    if (info->isAdvertised()) return NRef<NString>(kOSMacOSX);
    if (NString* name = osNameOfConnections(info.get())) return NRef<NString>(name);
    return NRef<NString>(kRFBHostOSOther);
}

NRef<NString> RFBServerSettings::hostOSTitle() {
    NRef<NString> os = hostOSName();
    NRef<QDServerInfo> info = scannedServerInfo();
    NRef<NString> recordOS = info ? info->os() : nullptr;
    if (nisEqualObjects(os.get(), kOSWindows)) {
        NRef<NString> detail = nisEqualObjects(recordOS.get(), NSTR("windows")) ? info->osName() : nullptr;
        return detail ? NRef<NString>(NString::stringWithFormat(NSTR("Windows %N"), detail.get()))
                      : NRef<NString>(NSTR("Windows"));
    }
    if (nisEqualObjects(os.get(), kOSMacOSX)) {
        NRef<NString> version = nisEqualObjects(recordOS.get(), NSTR("macOS")) ? info->osVersion() : nullptr;
        if (!version) return NRef<NString>(NSTR("macOS"));
        if (version->length() >= 3 && version->hasSuffix(NSTR(".0")))
            version = version->substringToIndex(version->length() - 2);
        return NString::stringWithFormat(NSTR("macOS %N"), version.get());
    }
    if (nisEqualObjects(os.get(), kOSLinux)) return NRef<NString>(NSTR("Linux"));
    return NString::string();
}

NRef<NArray> RFBServerSettings::connectionTypeLabels() {
    NRef<NMutableArray> labels = NMutableArray::array();
    NRef<NString> type = dictString(kRFBKeyConnectionType);
    bool viaSSH = objectForKey(kRFBKeySSHTunnelUID) != nullptr;
    bool viaLocalAgent = nisEqualObjects(agentUseAgentKind().get(), kRFBAgentUseLocal);
    if (nisEqualObjects(type.get(), kQDConnectionTypeVNC)) {
        labels->addObject(viaSSH          ? NRef<NString>(NSTR("VNC+SSH")).get()
                          : viaLocalAgent ? NRef<NString>(NSTR("VNC+A")).get()
                                          : portLabel("VNC", port(), kQDStandardPortVNC).get());
    } else if (nisEqualObjects(type.get(), kQDConnectionTypeRDP)) {
        bool viaGateway = objectForKey(kRFBKeyRDPTsgUID) != nullptr;
        labels->addObject(viaSSH          ? NRef<NString>(NSTR("RDP+SSH")).get()
                          : viaGateway    ? NRef<NString>(NSTR("RDP+RDG")).get()
                          : viaLocalAgent ? NRef<NString>(NSTR("RDP+A")).get()
                                          : portLabel("RDP", port(), kQDStandardPortRDP).get());
    } else if (nisEqualObjects(type.get(), kQDConnectionTypeSSH)) {
        labels->addObject(portLabel("SSH", port(), kQDStandardPortSSH).get());
    } else if (nisEqualObjects(type.get(), kQDConnectionTypeQDP)) {
        labels->addObject(NSTR("TARN"));
        NRef<QDServerInfo> info = scannedServerInfo();
        if (info && info->hasQDPFileTransferService()) labels->addObject(NSTR("FT"));
    }
    return labels;
}

NRef<NString> RFBServerSettings::connectionTypesTitle() {
    return connectionTypeLabels()->componentsJoinedByString(NSTR(" "));
}

#undef kBackToMyMacSuffix
#undef kOSWindows
#undef kOSMacOSX
#undef kOSLinux
