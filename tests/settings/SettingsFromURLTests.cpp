// Settings from connection links: the parameter dictionary, every scheme and type (good and bad, with
// the error texts), cloud computers by host suffix or machine uid, the trust of a gateway a link names,
// and the redacted log of the parameters.
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "settings/QDPSettings.h"
#include "settings/QDSettingsFromURL.h"
#include "settings/RDPSettings.h"
#include "settings/RFBSettings.h"
#include "support/LogCapture.h"

using namespace settingstest;

namespace {

struct Outcome {
    NRef<RFBServerSettings> settings;
    std::string error;  // empty when settings were made
    uint32_t flags = 0xFFFFFFFFu;
};

Outcome fromLink(const std::string& link, const QDSettingsFromURLOptions& options = {}) {
    Outcome out;
    NRef<NURL> url = NURL::URLWithString(str(link).get());
    EXPECT_NE(url, nullptr) << link;
    NRef<NError> error;
    out.settings = QDSettingsFromURL::settingsWithURLString(url.get(), &error, &out.flags, options);
    if (error) {
        EXPECT_EQ(error->code(), NResultFail);
        out.error = text(error->localizedDescription());
    }
    EXPECT_EQ(out.settings == nullptr, !out.error.empty()) << link;
    return out;
}

std::string classOf(RFBServerSettings* settings) {
    if (!settings) return "<none>";
    if (ncast<RDPSettings>(settings)) return "RDP";
    if (ncast<QDPSettings>(settings)) return "QDP";
    if (ncast<RFBSettings>(settings)) return "VNC";
    return "base";
}

bool confirmYes(NString*, void* context) {
    ++*static_cast<int*>(context);
    return true;
}

bool confirmNo(NString*, void* context) {
    ++*static_cast<int*>(context);
    return false;
}

}  // namespace

TEST(SettingsFromURL, SchemesAndTypes) {
    struct Case {
        const char* link;
        const char* result;  // class, or the error text
        uint32_t flags;
    };
    const Case cases[] = {
        {"vnc://office.example:5901", "VNC", 0},
        {"rdp://office.example", "RDP", 0},
        {"turbo://office.example", "RDP", 0},
        {"qdp://office.example", "QDP", 0},
        {"tarn://office.example", "QDP", 0},
        {"ft://office.example", "QDP", 4},
        {"quendal://office.example?type=qdp_ft", "QDP", 4},
        {"quendal://office.example?type=vnc", "VNC", 0},
        {"qarvodesktop://office.example?type=rdp", "RDP", 0},
        {"corvendconnect://office.example?type=ft", "QDP", 4},
        {"corvendconnect2://office.example?type=tarn", "QDP", 0},
        {"quendal://office.example#type=qdp_ft", "QDP", 4},
        // The scheme itself is the protocol for other schemes; "type" is not read.
        {"vnc://office.example?type=rdp", "VNC", 0},
        {"quendal://office.example", "URL must contain 'type' parameter", 0},
        {"quendal://office.example?type=VNC", "Unknown connection type 'VNC'", 0},
        {"ssh://office.example", "Unknown connection type 'ssh'", 0},
        {"quendal:///?type=vnc", "Host is not set", 0},
        // The host comes first: a link without one fails so even with a wrong type.
        {"quendal:///?type=nope", "Host is not set", 0},
        {"quendal:///?type=vnc&host=office.example", "VNC", 0},
        {"quendal://.machines.quendal-cloud.net?type=qdp", "Invalid Computer ID", 0},
        {"quendal://.connect.quendal.com?type=qdp", "Invalid Computer ID", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Outcome out = fromLink(c.link);
        EXPECT_EQ(out.settings ? classOf(out.settings.get()) : out.error, c.result);
        EXPECT_EQ(out.flags, c.flags);
    }
}

TEST(SettingsFromURL, DirectComputerGetsTheLinkParameters) {
    Outcome vnc = fromLink("vnc://office.example:5901");
    ASSERT_NE(vnc.settings, nullptr);
    EXPECT_EQ(text(vnc.settings->address()), "office.example");
    EXPECT_EQ(text(vnc.settings->name()), "office.example");
    EXPECT_EQ(vnc.settings->port(), 5901);
    EXPECT_FALSE(vnc.settings->agentUseCloud());

    Outcome rdp = fromLink("rdp://alice@office.example?rdpUsername=alice&wallpaper=0&token=T1");
    ASSERT_NE(rdp.settings, nullptr);
    EXPECT_EQ(text(rdp.settings->stringForKey(kRDPKeyUsername)), "alice");
    EXPECT_FALSE(rdp.settings->boolForKey(kRDPKeyEnableWallpaper));
    EXPECT_EQ(text(rdp.settings->cloudConnectToken()), "T1");

    // The link's own user and password, unless the parameters name the RDP user.
    struct Case {
        const char* link;
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"rdp://bob@office.example", "bob", "<null>"},
        {"rdp://bob:pw%201%40x@office.example:3390", "bob", "pw 1@x"},
        {"rdp://b%C3%B6b:pw%2@office.example", "b\xc3\xb6\x62", "pw%2"},
        {"rdp://bob:urlpw@office.example?rdpUsername=alice&rdpPassword=rdppw", "alice", "rdppw"},
        {"rdp://bob:urlpw@office.example?rdpUsername=alice", "alice", "<null>"},
        {"rdp://office.example", "<null>", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Outcome linked = fromLink(c.link);
        ASSERT_NE(linked.settings, nullptr);
        NRef<NString> user = linked.settings->stringForKey(kRDPKeyUsername);
        NRef<NString> password = linked.settings->stringForKey(kRDPKeyPassword);
        EXPECT_EQ(user ? text(user) : "<null>", c.user);
        EXPECT_EQ(password ? text(password) : "<null>", c.password);
    }
}

TEST(SettingsFromURL, CloudComputers) {
    struct Case {
        const char* link;
        const char* machineUID;  // "": a direct computer
        const char* gateway;     // "": none
    };
    const Case cases[] = {
        {"quendal://M-42.machines.quendal-cloud.net?type=qdp", "M-42", ""},
        {"quendal://M-42.connect.quendal.com?type=qdp", "M-42", ""},
        // The suffix decides: "machineuid" is not read then.
        {"quendal://M-42.machines.quendal-cloud.net?type=qdp&machineuid=OTHER", "M-42", ""},
        {"qarvodesktop://gs.quendal-cloud.net:8443/api?type=tarn&machineuid=M-7&token=tok", "M-7",
         "https://gs.quendal-cloud.net:8443/api"},
        {"quendal://office.example?type=qdp&machineuid=", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        Outcome out = fromLink(c.link);
        ASSERT_NE(out.settings, nullptr) << out.error;
        EXPECT_EQ(classOf(out.settings.get()), "QDP");
        bool cloud = *c.machineUID != 0;
        EXPECT_EQ(out.settings->agentUseCloud(), cloud);
        if (cloud) {
            EXPECT_EQ(text(out.settings->agentMachineUID()), c.machineUID);
            EXPECT_EQ(text(out.settings->name()), c.machineUID);
        }
        EXPECT_EQ(out.settings->cloudGSURL() ? text(out.settings->cloudGSURL()) : "", c.gateway);
        EXPECT_FALSE(QDSettingsFromURL::gatewayChosenByLink(out.settings.get()));
        EXPECT_EQ(out.flags, 0u);
    }
    Outcome withToken =
        fromLink("qarvodesktop://gs.quendal-cloud.net:8443/api?type=tarn&machineuid=M-7&token=tok");
    EXPECT_EQ(text(withToken.settings->cloudConnectToken()), "tok");
}

TEST(SettingsFromURL, GatewayOfAnotherHostNeedsConfirmation) {
    const std::string link = "quendal://gw.attacker.example/x?type=qdp&machineuid=M-7&token=tok";
    // Nobody to ask: refused with a clear text.
    Outcome refused = fromLink(link);
    EXPECT_EQ(refused.error, "The link names a gateway server that is not trusted: gw.attacker.example");
    // The user says no.
    int asked = 0;
    QDSettingsFromURLOptions options;
    options.confirmGateway = confirmNo;
    options.confirmContext = &asked;
    EXPECT_FALSE(fromLink(link, options).error.empty());
    EXPECT_EQ(asked, 1);
    // The user agrees: the gateway is used and marked, in memory only.
    options.confirmGateway = confirmYes;
    Outcome confirmed = fromLink(link, options);
    ASSERT_NE(confirmed.settings, nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(text(confirmed.settings->cloudGSURL()), "https://gw.attacker.example/x");
    EXPECT_TRUE(QDSettingsFromURL::gatewayChosenByLink(confirmed.settings.get()));
    EXPECT_EQ(confirmed.settings->dictionaryRepresentation()->objectForKey(kRFBKeyCloudGSURLChosenByLink),
              nullptr);
    // A trusted host is not asked about (hosts compare without case).
    asked = 0;
    EXPECT_NE(fromLink("quendal://GS.Quendal-Cloud.net?type=qdp&machineuid=M-7", options).settings, nullptr);
    EXPECT_EQ(asked, 0);
    // A configured list replaces the default one.
    QDSettingsFromURL::setTrustedGatewayHosts(NArray::arrayWithObjects(NSTR("gw.corp.example")).get());
    EXPECT_TRUE(QDSettingsFromURL::isTrustedGatewayHost(NSTR("gw.corp.example")));
    EXPECT_FALSE(QDSettingsFromURL::isTrustedGatewayHost(NSTR("gs.quendal-cloud.net")));
    QDSettingsFromURL::setTrustedGatewayHosts(nullptr);
    EXPECT_TRUE(QDSettingsFromURL::isTrustedGatewayHost(NSTR("gs.quendal-cloud.net")));
    EXPECT_FALSE(QDSettingsFromURL::isTrustedGatewayHost(nullptr));
}

TEST(SettingsFromURL, ParameterDictionary) {
    NRef<NURL> url = NURL::URLWithString(NSTR("vnc://bob:pw@office.example:5901/p?a=1&b=x#b=y&c=3"));
    ASSERT_NE(url, nullptr);
    NRef<NMutableDictionary> parameters = QDSettingsFromURL::urlParameters(url.get());
    EXPECT_EQ(sortedKeys(parameters.get()),
              (std::vector<std::string>{"a", "b", "c", "urlHost", "urlPassword", "urlPath", "urlPort",
                                        "urlScheme", "urlUser"}));
    EXPECT_EQ(text(parameters->stringForKey(NSTR("b"))), "y");
    EXPECT_EQ(parameters->objectOfClassForKey<NNumber>(NSTR("urlPort"))->longLongValue(), 5901);
    EXPECT_EQ(text(parameters->stringForKey(NSTR("urlUser"))), "bob");
    // The URL's parts replace query parameters of the same name.
    NRef<NURL> spoof = NURL::URLWithString(NSTR("vnc://office.example?urlHost=elsewhere"));
    EXPECT_EQ(text(QDSettingsFromURL::urlParameters(spoof.get())->stringForKey(NSTR("urlHost"))),
              "office.example");
    EXPECT_EQ(QDSettingsFromURL::urlParameters(nullptr)->count(), 0u);
}

TEST(SettingsFromURL, LoggedParametersHideSecrets) {
    LogCapture log;
    Outcome out = fromLink(
        "quendal://bob:urlpw@office.example?type=rdp&rdpPassword=rdppw&accessCode=code1&token=tok1"
        "&masterPassword=mpw&sshTunnelPassword=sshpw&rdgPassword=gwpw&rdpUsername=alice");
    ASSERT_NE(out.settings, nullptr);
    EXPECT_TRUE(log.mentions("generating settings with properties:"));
    EXPECT_TRUE(log.mentions("alice"));
    for (const char* secret : {"urlpw", "rdppw", "code1", "tok1", "mpw", "sshpw", "gwpw"})
        EXPECT_FALSE(log.mentions(secret)) << secret;
    EXPECT_TRUE(log.mentions("<REDACTED>"));
}

TEST(SettingsFromURL, ProtocolFromTheParameterDictionary) {
    // Schemes the URL reader refuses (such as one with "_") can still reach the reader as parameters.
    NRef<NMutableDictionary> parameters = dict({{"urlScheme", "qdp_ft"}, {"urlHost", "office.example"}});
    NRef<NError> error;
    uint32_t flags = 0;
    NRef<RFBServerSettings> settings =
        QDSettingsFromURL::applyProtocolParameters(parameters.get(), &error, &flags);
    EXPECT_EQ(classOf(settings.get()), "QDP");
    EXPECT_EQ(flags, kQDSettingsFromURLFileTransfer);
    EXPECT_EQ(QDSettingsFromURL::settingsWithURL(nullptr, &error, &flags), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(text(error->localizedDescription()), "Host is not set");
}
