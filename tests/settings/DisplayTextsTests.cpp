// The display texts of computers with a port and of found computers: connection labels, titles and
// operating-system titles.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "settings/QDServerInfo.h"

using namespace settingstest;

namespace {

// A computer on a port of its own (the protocol classes answer theirs).
class PortedSettings : public RFBServerSettings {
public:
    explicit PortedSettings(int64_t port) : port_(port) {}
    int64_t port() override { return port_; }

private:
    int64_t port_;
};

NRef<RFBServerSettings> ported(NString* type, int64_t port) {
    NRef<PortedSettings> settings = nnew<PortedSettings>(port);
    settings->initWithConnectionType(type, NSTR("n"), NSTR("h"));
    return settings;
}

}  // namespace

TEST(DisplayTexts, LabelsByTypePortAndReferences) {
    struct Case {
        NString* type;
        int64_t port;
        const char* reference;  // key set to "R-1", or null
        const char* title;
    };
    const Case cases[] = {
        {kQDConnectionTypeVNC, 5900, nullptr, "VNC"},
        {kQDConnectionTypeVNC, 5901, nullptr, "VNC:5901"},
        {kQDConnectionTypeVNC, 5901, "ssh.tunnelUID", "VNC+SSH"},
        {kQDConnectionTypeRDP, 3389, nullptr, "RDP"},
        {kQDConnectionTypeRDP, 3390, nullptr, "RDP:3390"},
        {kQDConnectionTypeRDP, 3390, "rdpTsg.UID", "RDP+RDG"},
        {kQDConnectionTypeRDP, 3390, "ssh.tunnelUID", "RDP+SSH"},
        {kQDConnectionTypeSSH, 0, nullptr, "SSH"},
        {kQDConnectionTypeSSH, 2222, nullptr, "SSH:2222"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        NRef<RFBServerSettings> settings = ported(c.type, c.port);
        if (c.reference) (void)settings->setObjectForKey(NSTR("R-1"), str(c.reference).get());
        EXPECT_EQ(text(settings->connectionTypesTitle()), c.title);
    }
}

TEST(DisplayTexts, FoundComputers) {
    NRef<QDServerInfo> info = QDServerInfo::initWithName(NSTR("Box"), NSTR("box.local"));
    info->setHasQDPFileTransferService(true);
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeQDP, NSTR("Box"), NSTR("box.local"), nullptr);
    settings->setScannedServerInfo(info.get());
    EXPECT_EQ(strings(settings->connectionTypeLabels().get()), (std::vector<std::string>{"TARN", "FT"}));
    EXPECT_EQ(text(settings->connectionTypesTitle()), "TARN FT");

    struct Case {
        const char* version;
        const char* title;
    };
    const Case cases[] = {{"11.0", "macOS 11"}, {"10.15.7", "macOS 10.15.7"}, {".0", "macOS .0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        info->setOS(NSTR("macOS"));
        info->setOSVersion(str(c.version).get());
        (void)settings->setObjectForKey(NSTR("macosx"), kRFBKeyHostOS);
        EXPECT_EQ(text(settings->hostOSTitle()), c.title);
    }
}
