// The DNS-SD scanner's own rules, driven through a scripted DNS-SD service object: the TXT reader and
// the re-serialiser of Avahi's lists, the service kinds of the types, and how resolutions and losses
// become host records (host names, cloud names from a uid entry, unknown types, changed data, removal,
// new service types). The daemon itself is exercised in DnsSdLabTests.cpp.
#include <avahi-common/strlst.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DiscoveryTestSupport.h"
#include "discovery/NBonjourServer.h"
#include "discovery/NNetScannerBonjourSRV.h"
#include "foundation/containers/NDictionary.h"
#include "net/NSocketEndpoint.h"
#include "platform/dnssd/NDNSSDText.h"
#include "settings/QDConnectionTypes.h"

namespace {

std::map<std::string, std::string> dnssdEntries(NDictionary* dictionary) {
    std::map<std::string, std::string> entries;
    if (!dictionary) return entries;
    NRef<NArray> keys = dictionary->allKeys();
    NFOREACH(NString, key, keys) {
        NRef<NString> value = ncast<NString>(dictionary->objectForKey(key.get()));
        entries[utf8(key.get())] = value ? utf8(value.get()) : "(not a text)";
    }
    return entries;
}

TEST(DnsSdText, ReaderChecksEveryLengthAgainstTheBytesLeft) {
    struct Case {
        const char* name;
        std::string bytes;
        bool dictionary;  // false: null
        std::map<std::string, std::string> entries;
    };
    const Case cases[] = {
        {"one entry",
         std::string("\x03"
                     "a=b",
                     4),
         true,
         {{"a", "b"}}},
        {"one byte", std::string("\x00", 1), false, {}},
        {"nothing", std::string(), false, {}},
        {"length past the end",
         std::string("\x05"
                     "a=b",
                     4),
         true,
         {}},
        {"later key wins, bad entries dropped",
         std::string("\x03"
                     "k=1"
                     "\x01"
                     "x"
                     "\x05"
                     "a=b=c"
                     "\x03"
                     "k=2"
                     "\x02"
                     "e=",
                     19),
         true,
         {{"k", "2"}, {"e", ""}}},
        {"empty strings between",
         std::string("\x00\x00\x03"
                     "u=v",
                     6),
         true,
         {{"u", "v"}}},
        {"second length runs past",
         std::string("\x03"
                     "a=b"
                     "\xff"
                     "zz",
                     7),
         true,
         {{"a", "b"}}},
        {"not UTF-8",
         std::string("\x03"
                     "a=\xff"
                     "\x03"
                     "b=c",
                     8),
         true,
         {{"b", "c"}}},
        {"UTF-8 value",
         std::string("\x07"
                     "n=\xc3\xa9t\xc3\xa9",
                     8),
         true,
         {{"n", "\xc3\xa9t\xc3\xa9"}}},
    };
    for (const Case& c : cases) {
        NRef<NMutableDictionary> parsed = NNetScannerBonjourSRV::parseTXTRecord(
            reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(parsed != nullptr, c.dictionary) << c.name;
        EXPECT_EQ(dnssdEntries(parsed.get()), c.entries) << c.name;
    }
}

TEST(DnsSdText, AvahiListsBecomeWireBytesTheReaderTakes) {
    struct Case {
        const char* name;
        std::vector<std::string> strings;
        std::string wire;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"two",
         {"a=b", "uid=XY"},
         std::string("\x03"
                     "a=b"
                     "\x06"
                     "uid=XY",
                     11)},
        {"empty string kept",
         {"", "k=v"},
         std::string("\x00\x03"
                     "k=v",
                     5)},
        {"a 255-byte string fits",
         {std::string(253, 'x') + "=y"},
         std::string("\xff", 1) + std::string(253, 'x') + "=y"},
        {"a 256-byte string has no wire form",
         {std::string(256, 'x'), "k=v"},
         std::string("\x03"
                     "k=v",
                     4)},
        {"binary value",
         {std::string("b=\x00\x01", 4)},
         std::string("\x04"
                     "b=\x00\x01",
                     5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ndnssdSerializeTXT(c.strings), std::vector<uint8_t>(c.wire.begin(), c.wire.end()))
            << c.name;
        // Through an Avahi list (which keeps its strings newest first).
        AvahiStringList* list = nullptr;
        for (const std::string& s : c.strings)
            list =
                avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t*>(s.data()), s.size());
        list = avahi_string_list_reverse(list);
        EXPECT_EQ(ndnssdStringsOfList(list), c.strings) << c.name;
        avahi_string_list_free(list);
    }
}

TEST(DnsSdText, ServiceKindsOfTypes) {
    const std::pair<const char*, int32_t> cases[] = {
        {"_rfb._tcp", kNNetScannerServiceRFB},
        {"_rfb._tcp.", kNNetScannerServiceRFB},
        {"_ssh._tcp", kNNetScannerServiceSSH},
        {"_net-assistant._udp", kNNetScannerServiceARD},
        {"_tarn._tcp", kNNetScannerServiceQDPTCP},
        {"_tarn._udp.", kNNetScannerServiceQDPUDP},
        {"_quendalagent._tcp", kNNetScannerServiceAgent},
        {"_ipp._tcp", -1},
        {"_rfb._tcp..", -1},
        {"_RFB._tcp", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NNetScannerBonjourSRV::serviceKindForType(text(c.first).get()), c.second) << c.first;
    EXPECT_EQ(NNetScannerBonjourSRV::serviceKindForType(nullptr), -1);
}

// ---- a scripted DNS-SD service object ----

class ScriptedBonjourServer;

class ScriptedBrowser : public NBonjourServiceBrowser {
public:
    ScriptedBrowser(NBonjourServer* server, NString* type, NString* domain)
        : NBonjourServiceBrowser(server, type, domain) {}
    void start() override { started = true; }
    void cancel() override { cancelled = true; }
    void report(bool found, const char* name, const char* domain = "local") {
        Handlers copy = handlers_;
        (found ? copy.foundHandlers : copy.lostHandlers)
            .perform(NRef<NBonjourServiceBrowser>(this), text(name), type_, text(domain));
    }
    bool handlersAttached() {
        return !handlers_.foundHandlers.isEmpty() || !handlers_.lostHandlers.isEmpty();
    }
    bool started = false;
    bool cancelled = false;
};

class ScriptedResolver : public NBonjourServiceResolver {
public:
    ScriptedResolver(NBonjourServer* server, NString* name, NString* type, NString* domain)
        : NBonjourServiceResolver(server, name, type, domain) {}
    void start() override { started = true; }
    void cancel() override { cancelled = true; }
    void report(const char* host, const char* ipv4, int32_t port, const std::string& txt = std::string()) {
        NRef<NData> data = txt.empty() ? NRef<NData>() : NData::dataWithBytes(txt.data(), txt.size());
        NRef<NSocketEndpoint> endpoint = NSocketEndpoint::endpointWithAddress(address(ipv4).get(), port);
        Handlers copy = handlers_;
        copy.resolvedHandlers.perform(NRef<NBonjourServiceResolver>(this), name_, type_, domain_, text(host),
                                      data, endpoint);
    }
    bool handlersAttached() { return !handlers_.resolvedHandlers.isEmpty(); }
    bool started = false;
    bool cancelled = false;
};

class ScriptedBonjourServer : public NBonjourServer {
public:
    NRef<NBonjourServiceBrowser> createBrowser(NString* type, NString* domain) override {
        NRef<ScriptedBrowser> browser = nnew<ScriptedBrowser>(this, type, domain);
        browsers.push_back(browser);
        return browser;
    }
    NRef<NBonjourServiceResolver> createResolver(NString* name, NString* type, NString* domain) override {
        NRef<ScriptedResolver> resolver = nnew<ScriptedResolver>(this, name, type, domain);
        resolvers.push_back(resolver);
        return resolver;
    }
    bool isReady() override { return ready; }
    int32_t start() override { return ready ? 0 : -1; }
    void stop() override {}
    void lockReplies() override { lock_.lock(); }
    void unlockReplies() override { lock_.unlock(); }

    // The browser of a type made last, and the resolver of an instance made last.
    ScriptedBrowser* browser(const char* type) {
        for (auto it = browsers.rbegin(); it != browsers.rend(); ++it)
            if (utf8((*it)->type().get()) == type) return it->get();
        return nullptr;
    }
    ScriptedResolver* resolver(const char* name) {
        for (auto it = resolvers.rbegin(); it != resolvers.rend(); ++it)
            if (utf8((*it)->name().get()) == name) return it->get();
        return nullptr;
    }

    bool ready = true;
    std::vector<NRef<ScriptedBrowser>> browsers;
    std::vector<NRef<ScriptedResolver>> resolvers;

private:
    NRecursiveLock lock_;
};

class DnsSdScanner : public testing::Test {
protected:
    void SetUp() override {
        server_ = nnew<ScriptedBonjourServer>();
        scanner_ = nnew<NNetScannerBonjourSRV>();
        scanner_->setBonjourServer(server_.get());
        scanner_->editObservers([this](NNetScanner::Observers& observers) {
            observers.serversChangedSelectors.addFunction(this->reports_.get(), &DnsSdScanner::noteReport);
        });
    }
    void TearDown() override {
        scanner_->stop();
        server_->browsers.clear();  // they hold the server
        server_->resolvers.clear();
    }

    static void noteReport(NMutableArray* reports, NRef<NNetScanner>, NRef<NArray> servers) {
        reports->addObject(servers.get());
    }

    // Browse, found, resolved in one step.
    void resolve(const char* type, const char* name, const char* host, const char* ipv4, int32_t port,
                 const std::string& txt = std::string()) {
        ScriptedBrowser* browser = server_->browser(type);
        ASSERT_TRUE(browser) << type;
        browser->report(true, name);
        ScriptedResolver* resolver = server_->resolver(name);
        ASSERT_TRUE(resolver) << name;
        EXPECT_TRUE(resolver->started);
        resolver->report(host, ipv4, port, txt);
    }

    // "name [address] kind:port:instance:type:domain ..." per record of the last report.
    std::vector<std::string> lastReport() {
        std::vector<std::string> lines;
        if (reports_->count() == 0) return lines;
        NRef<NArray> servers = ncast<NArray>(reports_->objectAtIndex(reports_->count() - 1));
        NFOREACH(NNetScannerServer, record, servers) {
            NRef<NString> name = record->name();
            std::string line = (name ? utf8(name.get()) : "-") + " [" + addressText(record.get()) + "]";
            NFOREACH(NNetScannerService, service, record->services()) {
                line += " " + std::to_string(service->kind()) + ":" + std::to_string(service->port()) + ":" +
                        utf8(service->instanceName().get()) + ":" + utf8(service->serviceType().get()) + ":" +
                        utf8(service->domain().get());
                if (!service->isValid()) line += ":invalid";
                for (const auto& entry : dnssdEntries(service->txtRecord().get()))
                    line += ":" + entry.first + "=" + entry.second;
            }
            lines.push_back(line);
        }
        return lines;
    }

    NRef<ScriptedBonjourServer> server_;
    NRef<NNetScannerBonjourSRV> scanner_;
    NRef<NMutableArray> reports_ = NMutableArray::array();
};

TEST_F(DnsSdScanner, ResolutionsBecomeHostRecords) {
    scanner_->start();
    ASSERT_EQ(server_->browsers.size(), 2u);  // the default types
    EXPECT_EQ(utf8(server_->browsers[0]->type().get()), "_rfb._tcp");
    EXPECT_EQ(utf8(server_->browsers[1]->type().get()), "_ssh._tcp");
    EXPECT_EQ(utf8(server_->browsers[0]->domain().get()), "local.");
    EXPECT_TRUE(server_->browsers[0]->started && server_->browsers[1]->started);

    resolve("_rfb._tcp", "Mac Mini Screen", "mac-mini.local", "10.0.0.5", 5900,
            std::string("\x03"
                        "a=b",
                        4));
    EXPECT_EQ(lastReport(), (std::vector<std::string>{
                                "mac-mini.local. [10.0.0.5] 0:5900:Mac Mini Screen:_rfb._tcp.:local.:a=b"}));
    // A second service of the same host joins its record, which keeps its address.
    resolve("_ssh._tcp", "Mac Mini Shell", "mac-mini.local", "10.0.0.99", 22);
    EXPECT_EQ(lastReport(), (std::vector<std::string>{
                                "mac-mini.local. [10.0.0.5] 0:5900:Mac Mini Screen:_rfb._tcp.:local.:a=b "
                                "1:22:Mac Mini Shell:_ssh._tcp.:local."}));
    // A uid entry names the host by its cloud name, without an address.
    resolve("_rfb._tcp", "Office", "office.local", "10.0.0.6", 5901,
            std::string("\x06"
                        "uid=AB"
                        "\x03"
                        "x=y",
                        11));
    const std::string cloud = "AB" + utf8(kQDCloudDomainSuffix);
    ASSERT_EQ(lastReport().size(), 2u);
    EXPECT_EQ(lastReport()[1], cloud + " [] 0:5901:Office:_rfb._tcp.:local.:uid=AB:x=y");
    // Losing one of two services leaves the record with the other; losing the last removes it.
    server_->browser("_ssh._tcp")->report(false, "Mac Mini Shell");
    ASSERT_EQ(lastReport().size(), 2u);
    EXPECT_EQ(lastReport()[0], "mac-mini.local. [10.0.0.5] 0:5900:Mac Mini Screen:_rfb._tcp.:local.:a=b");
    EXPECT_TRUE(server_->resolver("Mac Mini Shell")->cancelled);
    server_->browser("_rfb._tcp")->report(false, "Mac Mini Screen");
    EXPECT_EQ(lastReport(),
              (std::vector<std::string>{cloud + " [] 0:5901:Office:_rfb._tcp.:local.:uid=AB:x=y"}));
    // A loss of something never seen changes nothing, and still reports.
    const uint64_t before = reports_->count();
    server_->browser("_rfb._tcp")->report(false, "Never Seen");
    EXPECT_EQ(reports_->count(), before + 1);
    EXPECT_EQ(lastReport().size(), 1u);
}

TEST_F(DnsSdScanner, UnknownTypesShortHostsAndChangedData) {
    NRef<NArray> types = NArray::arrayWithObjects(NSTR("_ipp._tcp"), NSTR("_rfb._tcp"));
    EXPECT_EQ(scanner_->setScanParams(types.get()), 0);
    scanner_->start();
    ASSERT_EQ(server_->browsers.size(), 2u);
    // A type outside the table gives a record without a service; "local" alone is not a host in
    // "local" and gets no final dot.
    resolve("_ipp._tcp", "Printer", "local", "10.0.0.9", 631);
    EXPECT_EQ(lastReport(), (std::vector<std::string>{"local [10.0.0.9]"}));
    // The resolver reports again with new TXT data, then without any (the dictionary stays), then
    // with a uid: the service moves to the cloud name and its old record goes.
    resolve("_rfb._tcp", "Desk", "desk.local", "10.0.0.7", 5900,
            std::string("\x05"
                        "v=one",
                        6));
    ScriptedResolver* desk = server_->resolver("Desk");
    desk->report("desk.local", "10.0.0.7", 5900,
                 std::string("\x05"
                             "v=two",
                             6));
    ASSERT_EQ(lastReport().size(), 2u);
    EXPECT_EQ(lastReport()[1], "desk.local. [10.0.0.7] 0:5900:Desk:_rfb._tcp.:local.:v=two");
    desk->report("desk.local", "10.0.0.7", 5900);
    ASSERT_EQ(lastReport().size(), 2u);
    EXPECT_EQ(lastReport()[1], "desk.local. [10.0.0.7] 0:5900:Desk:_rfb._tcp.:local.:v=two");
    desk->report("desk.local", "10.0.0.7", 5902,
                 std::string("\x06"
                             "uid=CD",
                             7));
    EXPECT_EQ(lastReport(),
              (std::vector<std::string>{"local [10.0.0.9]", "CD" + utf8(kQDCloudDomainSuffix) +
                                                                " [] 0:5902:Desk:_rfb._tcp.:local.:uid=CD"}));
}

TEST_F(DnsSdScanner, StopDetachesAndNewTypesStartEmpty) {
    scanner_->start();
    EXPECT_TRUE(scanner_->isRunning());
    resolve("_rfb._tcp", "Desk", "desk.local", "10.0.0.7", 5900);
    server_->browser("_ssh._tcp")->report(true, "Pending Shell");
    ScriptedResolver* pending = server_->resolver("Pending Shell");
    ScriptedBrowser* rfb = server_->browser("_rfb._tcp");
    NRef<NBonjourServiceBrowser> rfbKept(rfb);
    NRef<NBonjourServiceResolver> pendingKept(pending);

    NRef<NArray> types = NArray::arrayWithObject(NSTR("_tarn._udp"));
    EXPECT_EQ(scanner_->setScanParams(types.get()), 0);
    EXPECT_FALSE(scanner_->isRunning());
    // Stopped: every handler detached, browsers and resolvers ended; the results stay readable.
    EXPECT_FALSE(rfb->handlersAttached());
    EXPECT_TRUE(rfb->cancelled);
    EXPECT_FALSE(pending->handlersAttached());
    EXPECT_TRUE(pending->cancelled);
    EXPECT_EQ(scanner_->servers()->count(), 1u);
    const uint64_t reports = reports_->count();
    rfb->report(false, "Desk");
    pending->report("shell.local", "10.0.0.8", 22);
    EXPECT_EQ(reports_->count(), reports);

    scanner_->start();
    EXPECT_EQ(scanner_->servers()->count(), 0u);
    ASSERT_EQ(server_->browsers.size(), 3u);
    EXPECT_EQ(utf8(server_->browsers[2]->type().get()), "_tarn._udp");
    resolve("_tarn._udp", "Desk", "desk.local", "10.0.0.7", 4000);
    EXPECT_EQ(lastReport(),
              (std::vector<std::string>{"desk.local. [10.0.0.7] 7:4000:Desk:_tarn._udp.:local."}));
}

TEST_F(DnsSdScanner, AvailabilityFollowsTheServiceObject) {
    EXPECT_TRUE(scanner_->isAvailable());
    server_->ready = false;
    EXPECT_FALSE(scanner_->isAvailable());
    // Without DNS-SD the browsers are made all the same; they never report.
    scanner_->start();
    EXPECT_EQ(server_->browsers.size(), 2u);
    EXPECT_TRUE(scanner_->isRunning());
}

}  // namespace
