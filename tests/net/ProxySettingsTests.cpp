// Proxy settings: the system's settings from the environment (which variable for which scheme, the
// proxy address forms, the no_proxy exclusions), the user's own list, and the process-wide settings.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "net/NProxyInfo.h"
#include "net/NProxySettings.h"
#include "net/posix/NProxySettingsPosix.h"

namespace {

using Environment = std::map<std::string, std::string>;

NRef<NString> ns(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

// "type host:port user:password" of a proxy, or "none".
std::string summary(NProxyInfo* proxy) {
    if (!proxy) return "none";
    auto text = [](NRef<NString> s) { return s ? s->stdString(NStringEncodingUTF8) : std::string("-"); };
    return text(proxy->type()) + " " + text(proxy->host()) + ":" + std::to_string(proxy->port()) + " " +
           text(proxy->user()) + ":" + text(proxy->password());
}

std::string proxyFor(const Environment& environment, const char* scheme) {
    NRef<NProxySettingsPosix> settings = NProxySettingsPosix::settingsWithEnvironment(environment);
    return summary(settings->proxyForScheme(ns(scheme).get()).get());
}

TEST(ProxySettings, WhichVariableServesWhichScheme) {
    struct Row {
        Environment environment;
        const char* scheme;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {{}, "http", "none"},
        {{{"http_proxy", "http://p:3128"}}, "http", "http p:3128 -:-"},
        {{{"http_proxy", "http://p:3128"}}, "https", "none"},
        // HTTP_PROXY is never read: a web server's CGI caller may set it from a request header.
        {{{"HTTP_PROXY", "http://p:3128"}}, "http", "none"},
        {{{"HTTP_PROXY", "http://p:3128"}, {"all_proxy", "socks5://s:1081"}}, "http", "socks s:1081 -:-"},
        {{{"https_proxy", "http://p:3128"}}, "https", "https p:3128 -:-"},
        {{{"HTTPS_PROXY", "http://p:3128"}}, "https", "https p:3128 -:-"},
        {{{"https_proxy", "http://lower:1"}, {"HTTPS_PROXY", "http://upper:2"}},
         "https",
         "https lower:1 -:-"},
        {{{"https_proxy", ""}, {"ALL_PROXY", "http://all:9"}}, "https", "https all:9 -:-"},
        {{{"all_proxy", "http://all:9"}, {"https_proxy", "http://p:1"}}, "tcp", "https all:9 -:-"},
        {{{"https_proxy", "http://p:1"}}, "tcp", "https p:1 -:-"},
        {{{"http_proxy", "http://p:1"}}, "tcp", "none"},
        {{{"ALL_PROXY", "socks://s"}}, "http", "socks s:1080 -:-"},
        {{{"ftp_proxy", "http://f:21"}}, "ftp", "https f:21 -:-"},
        {{{"FTP_PROXY", "http://f:21"}}, "ftp", "https f:21 -:-"},
    };
    for (const Row& row : rows) {
        std::string context;
        for (const auto& variable : row.environment) context += variable.first + "=" + variable.second + " ";
        EXPECT_EQ(proxyFor(row.environment, row.scheme), row.expected) << context << "for " << row.scheme;
    }
}

TEST(ProxySettings, ProxyAddressForms) {
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"p.example:3128", "https p.example:3128 -:-"},
        {"http://p.example", "https p.example:1080 -:-"},
        {"HTTP://P.example:8080/", "https P.example:8080 -:-"},
        {"http://user:pa%3As%40s@p:8080", "https p:8080 user:pa:s@s"},
        {"http://us%20er@p:8080", "https p:8080 us er:-"},
        {"http://user:@p:8080", "https p:8080 user:"},
        {"http://[::1]:8080", "https ::1:8080 -:-"},
        {"http://[2001:db8::2]", "https 2001:db8::2:1080 -:-"},
        {"socks5h://u:p@s:1080", "socks s:1080 u:p"},
        {"socks5://s:1", "socks s:1 -:-"},
        {"  http://p:1  ", "https p:1 -:-"},
        // Not supported, or not a proxy address: no proxy.
        {"https://p:443", "none"},
        {"socks4://s:1080", "none"},
        {"socks4a://s:1080", "none"},
        {"http://p:99999", "none"},
        {"http://p:0", "none"},
        {"http://p:x", "none"},
        {"http://:8080", "none"},
        {"http://us%zzer@p:1", "none"},
        {"http://[::1", "none"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(summary(NProxySettingsPosix::proxyWithURLText(row.first, "https").get()), row.second)
            << row.first;
    // The kind follows the connection's scheme for HTTP proxies only.
    EXPECT_EQ(summary(NProxySettingsPosix::proxyWithURLText("http://p:1", "http").get()), "http p:1 -:-");
    EXPECT_EQ(summary(NProxySettingsPosix::proxyWithURLText("socks5://p:1", "http").get()), "socks p:1 -:-");
}

TEST(ProxySettings, NoProxyExclusions) {
    struct Row {
        const char* list;
        const char* host;
        int32_t port;
        bool excluded;
    };
    const std::vector<Row> rows = {
        {"", "example.com", 80, false},
        {"*", "anything.example", 443, true},
        {"example.com", "example.com", 80, true},
        {"example.com", "EXAMPLE.COM.", 80, true},
        {"example.com", "www.example.com", 80, true},
        {".example.com", "example.com", 80, true},
        {".example.com", "a.b.example.com", 80, true},
        {"*.example.com", "www.example.com", 80, true},
        {"example.com", "badexample.com", 80, false},
        {"example.com", "example.com.evil", 80, false},
        {"www.example.com", "example.com", 80, false},
        {"a.test, example.com", "x.example.com", 80, true},
        {"a.test example.com", "x.example.com", 80, true},
        {"a.test,,b.test", "b.test", 80, true},
        {"example.com:8080", "example.com", 8080, true},
        {"example.com:8080", "example.com", 80, false},
        {"example.com:8080", "example.com", -1, false},
        {"10.1.2.3", "10.1.2.3", 80, true},
        {"10.1.2.3", "10.1.2.4", 80, false},
        {"10.0.0.0/8", "10.200.3.4", 80, true},
        {"10.0.0.0/8", "11.0.0.1", 80, false},
        {"192.168.1.0/23", "192.168.0.9", 80, true},
        {"192.168.1.0/23", "192.168.2.9", 80, false},
        {"10.0.0.0/8", "ten.example", 80, false},
        {"2001:db8::/32", "2001:db8:1::5", 80, true},
        {"2001:db8::/32", "[2001:db9::5]", 80, false},
        {"::2", "[::2]", 80, true},
        {"[::2]:8443", "::2", 8443, true},
        {"[::2]:8443", "::2", 443, false},
        {"10.1.2.3:22", "10.1.2.3", 22, true},
        // Entries that do not parse are ignored, not read as "everything".
        {"10.0.0.0/33, 10.0.0.0/x, [::1, .", "10.1.1.1", 80, false},
    };
    for (const Row& row : rows) {
        NRef<NProxySettingsPosix> settings =
            NProxySettingsPosix::settingsWithEnvironment({{"no_proxy", row.list}});
        EXPECT_EQ(settings->bypassesHost(ns(row.host).get(), row.port), row.excluded)
            << "no_proxy=" << row.list << " host " << row.host << ":" << row.port;
    }
    // no_proxy before NO_PROXY.
    NRef<NProxySettingsPosix> both =
        NProxySettingsPosix::settingsWithEnvironment({{"no_proxy", "a.test"}, {"NO_PROXY", "b.test"}});
    EXPECT_TRUE(both->bypassesHost(NSTR("a.test"), 80));
    EXPECT_FALSE(both->bypassesHost(NSTR("b.test"), 80));
    NRef<NProxySettingsPosix> upper = NProxySettingsPosix::settingsWithEnvironment({{"NO_PROXY", "b.test"}});
    EXPECT_TRUE(upper->bypassesHost(NSTR("b.test"), 80));
}

TEST(ProxySettings, LocalHostsGoDirectly) {
    NRef<NProxySettingsPosix> settings = NProxySettingsPosix::settingsWithEnvironment(
        {{"https_proxy", "http://p:3128"}, {"no_proxy", "intranet.test, 10.0.0.0/8"}});
    struct Row {
        const char* host;
        bool direct;
    };
    const std::vector<Row> rows = {
        {"localhost", true},    {"127.0.0.1", true},     {"127.5.6.7", true},          {"::1", true},
        {"db.localhost", true}, {"intranet.test", true}, {"wiki.intranet.test", true}, {"10.9.8.7", true},
        {"example.com", false}, {"11.0.0.1", false}};
    for (const Row& row : rows) {
        NRef<NProxyInfo> proxy = settings->proxyForHost(NSTR("https"), ns(row.host).get(), 443);
        EXPECT_EQ(!proxy, row.direct) << row.host;
    }
}

TEST(ProxySettings, CustomListAndProcessWideSettings) {
    NRef<NProxySettingsCustom> custom = nnew<NProxySettingsCustom>();
    EXPECT_FALSE(custom->isSystem());
    EXPECT_FALSE(custom->proxyForScheme(NSTR("https")));
    NRef<NProxyInfo> first =
        NProxyInfo::proxyWithType(NSTR("socks"), NSTR("s"), 1080, NSTR("u"), NSTR("secret"));
    NRef<NProxyInfo> second = NProxyInfo::proxyWithType(NSTR("https"), NSTR("h"), 3128, nullptr, nullptr);
    custom->addProxy(first.get());
    custom->addProxy(nullptr);
    custom->addProxy(second.get());
    EXPECT_EQ(custom->proxies()->count(), 2u);
    for (const char* scheme : {"tcp", "http", "https"})
        EXPECT_EQ(custom->proxyForScheme(ns(scheme).get()).get(), first.get()) << scheme;
    EXPECT_EQ(custom->description()->stdString(NStringEncodingUTF8).find("secret"), std::string::npos);

    NRef<NProxySettings> system = NProxySettings::create();
    ASSERT_TRUE(system);
    EXPECT_TRUE(system->isSystem());
    EXPECT_TRUE(ncast<NProxySettingsPosix>(system.get()));

    EXPECT_FALSE(NProxySettings::currentSettings());  // direct connections until someone sets them
    NProxySettings::setCurrentSettings(custom.get());
    EXPECT_EQ(NProxySettings::currentSettings().get(), custom.get());
    NProxySettings::setCurrentSettings(system.get());
    EXPECT_TRUE(NProxySettings::currentSettings()->isSystem());
    NProxySettings::setCurrentSettings(nullptr);
    EXPECT_FALSE(NProxySettings::currentSettings());
    EXPECT_EQ(custom->retainCount(), 1);
}

}  // namespace
