// The cloud machine list against the fake gateway (tests/peers/GatewayPeer.h): the full list, the
// long poll's events applied in order, its time-out, the one-at-a-time request queue, the edits, the
// gateway state changes; and, without a gateway, the machine records, the status table and the web
// page addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/QDNetScannerInet.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NString.h"
#include "gateway/GatewayTestSupport.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDServerInfo.h"

using namespace gwtest;

namespace {

NRef<NObject> cloudListJSON(const std::string& text) {
    NRef<NData> data = NData::dataWithBytes(text.data(), text.size());
    NRef<NObject> value = NJSON::objectWithData(data.get());
    EXPECT_TRUE(value) << text;
    return value;
}

// "uid:name" of each record, in list order.
std::vector<std::string> cloudListEntries(NArray* machines) {
    std::vector<std::string> entries;
    for (uint64_t i = 0; machines && i < machines->count(); ++i) {
        QDServerInfo* info = ncast<QDServerInfo>(machines->objectAtIndexNoRetain(i));
        entries.push_back(sv(info->cloudMachineUID()) + ":" + sv(info->name()));
    }
    return entries;
}

// What the scanner hands on, as the server list and the chat object would see it.
class CloudListRecorder : public NObject, public MQDNetScannerInetOwner {
    N_OBJECT(CloudListRecorder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(CloudListRecorder)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDNetScannerInetOwner)
        return nullptr;
    }
    void saveCloudAccountTokens() override { ++tokenSaves; }
    void listed(NRef<QDNetScannerInet>, bool loaded, NRef<NArray> machines) {
        lists.push_back({loaded, cloudListEntries(machines.get())});
    }
    void grouped(NRef<NArray> list, int64_t stamp) { groups.push_back({list, stamp}); }
    void chatted(NRef<NDictionary> message) { chats.push_back(message); }
    void chatFailed(NRef<NDictionary> parameters, int32_t status) {
        chatFailures.push_back({parameters, status});
    }
    void stateChanged() { ++stateChanges; }

    struct List {
        bool loaded;
        std::vector<std::string> entries;
    };
    std::vector<List> lists;
    std::vector<std::pair<NRef<NArray>, int64_t>> groups;
    std::vector<NRef<NDictionary>> chats;
    std::vector<std::pair<NRef<NDictionary>, int32_t>> chatFailures;
    int tokenSaves = 0;
    int stateChanges = 0;
};

const char kCloudListRegister[] =
    R"("register": [{"plist": {"status": 0, "session_id": "sess-0123456789abcdefghij-TAILSECRET",
    "machineuid": "this-pc", "token_info": {"auth": "https://auth.example.com/authorize"},
    "hub_info": {"is_active": true, "activation_url": "https://hub.example.com/activate",
                 "startpage_url": "https://hub.example.com/start", "hub_url": "http://hub.example.com/hub",
                 "controls_url": "https://hub.example.com/controls/"}}}])";

class CloudMachineList : public GatewayTest {
protected:
    void TearDown() override {
        if (scanner) scanner->stop();
        scanner = nullptr;
        GatewayTest::TearDown();
    }

    // The gateway with the register answer, the list answers and a held long poll, and a started
    // scanner over a session signed in there. The long poll's clock counts 1, 2, 3, ...
    void startSignedIn(const std::string& machineList, const std::string& more = std::string()) {
        ASSERT_TRUE(startGateway(std::string("{") + kCloudListRegister + R"(, "machinelist": [)" +
                                 machineList + R"(], "machinelistupdate": [{"poll": true}])" + more + "}"));
        makeSession();
        scanner = QDNetScannerInet::scannerWithOwner(recorder.get(), session.get());
        scanner->setClock([this] { return ++clockValue; });
        scanner->machineListHandlers().addMethod(recorder.get(), &CloudListRecorder::listed);
        scanner->groupsHandlers().addMethod(recorder.get(), &CloudListRecorder::grouped);
        scanner->chatMessageHandlers().addMethod(recorder.get(), &CloudListRecorder::chatted);
        scanner->chatFailureHandlers().addMethod(recorder.get(), &CloudListRecorder::chatFailed);
        scanner->stateObservers().addMethod(recorder.get(), &CloudListRecorder::stateChanged);
        scanner->start();
        session->start();
    }

    // Pushes one long-poll answer and waits until the scanner has opened the next long poll.
    void pushAndWait(const std::string& answer) {
        const int polls = countOf("machinelistupdate");
        ASSERT_TRUE(peer.pushEvent(answer));
        ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") == polls + 1; })) << answer;
    }

    std::vector<double> pollStamps() {
        std::vector<double> stamps;
        for (Recorded& r : requestsNamed("machinelistupdate")) {
            NRef<NNumber> ts = ncast<NNumber>(r.params()->objectForKey(NSTR("ts")));
            stamps.push_back(ts ? ts->doubleValue() : -1);
        }
        return stamps;
    }

    NRef<CloudListRecorder> recorder = nnew<CloudListRecorder>();
    NRef<QDNetScannerInet> scanner;
    double clockValue = 0;
};

TEST_F(CloudMachineList, ListAndLongPollEventsAreAppliedInOrder) {
    // The full list: two machines, one without a string uid (skipped), one element that is no
    // dictionary (skipped).
    startSignedIn(R"({"plist": {"status": 0, "groups": ["g1"], "lastGroupsUpdate": 5, "machines": [
        {"name": "Alpha", "machineuid": "a"}, {"name": "Broken", "machineuid": 7}, "text",
        {"name": "Beta", "machineuid": "b"}]}})");
    ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") == 1; })) << peer.log();
    EXPECT_EQ(1, recorder->tokenSaves);
    ASSERT_FALSE(recorder->lists.empty());
    EXPECT_TRUE(recorder->lists.back().loaded);
    EXPECT_EQ((std::vector<std::string>{"a:Alpha", "b:Beta"}), recorder->lists.back().entries);
    ASSERT_EQ(1u, recorder->groups.size());
    EXPECT_EQ(5, recorder->groups[0].second);
    EXPECT_EQ(kQDNetScannerInetStatusListed, scanner->connectionStatus());
    EXPECT_EQ(2, requestsNamed("machinelistupdate")[0].params()->numberForKey(NSTR("v"))->intValue());
    const size_t listsBefore = recorder->lists.size();

    // One change set: add, update, remove, a repeated "add" (replaces its entry in place), a removal
    // of an unknown uid; new groups with a new stamp.
    pushAndWait(R"({"plist": {"status": 0, "msgtype": "machinelistupdate", "groups": ["g1", "g2"],
        "lastGroupsUpdate": 6, "machines": [
        {"update": "add", "name": "Gamma", "machineuid": "c"},
        {"update": "update", "name": "Alpha 2", "machineuid": "a"},
        {"update": "remove", "machineuid": "b"},
        {"update": "add", "name": "Alpha 3", "machineuid": "a"},
        {"update": "remove", "machineuid": "zz"}]}})");
    ASSERT_EQ(listsBefore + 1, recorder->lists.size());
    EXPECT_EQ((std::vector<std::string>{"a:Alpha 3", "c:Gamma"}), recorder->lists.back().entries);
    ASSERT_EQ(2u, recorder->groups.size());
    EXPECT_EQ(6, recorder->groups[1].second);
    EXPECT_EQ(2u, recorder->groups[1].first->count());

    // Only a removal of an unknown uid: still a change, the handlers hear the same list again.
    pushAndWait(R"({"plist": {"status": 0, "msgtype": "machinelistupdate", "groups": ["g1"],
        "lastGroupsUpdate": 6, "machines": [{"update": "remove", "machineuid": "nobody"}]}})");
    ASSERT_EQ(listsBefore + 2, recorder->lists.size());
    EXPECT_EQ((std::vector<std::string>{"a:Alpha 3", "c:Gamma"}), recorder->lists.back().entries);
    EXPECT_EQ(2u, recorder->groups.size()) << "an unchanged stamp hands no groups on";

    // Chat content, badge counters, a time-out answer, an answer without a type.
    pushAndWait(R"({"plist": {"status": 0, "msgtype": "chat", "text": "hello"}})");
    pushAndWait(R"({"plist": {"status": 0, "msgtype": "badges_update", "counters": {"m-1": 3}}})");
    pushAndWait(R"({"plist": {"status": 0, "msgtype": "timeout"}})");
    pushAndWait(R"({"plist": {"status": 0, "msgtype": "something new"}})");
    pushAndWait(R"({"plist": {"status": 0}})");
    ASSERT_EQ(2u, recorder->chats.size());
    EXPECT_EQ("hello", sv(recorder->chats[0]->stringForKey(NSTR("text"))));
    NRef<NObject> badges =
        cloudListJSON(R"({"tag": "iq", "content": [{"query": "set-unread-counts", "counts": {"m-1": 3}}]})");
    EXPECT_TRUE(recorder->chats[1]->isEqual(badges.get())) << sv(recorder->chats[1]->description());
    EXPECT_EQ(listsBefore + 2, recorder->lists.size());

    // Every answer renewed the stamp: 1 for the first poll, then one more per answer.
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}), pollStamps());
    // Never two requests besides the long poll at the gateway at once.
    for (Recorded& r : requests()) EXPECT_LE(r.record->numberForKey(NSTR("in_flight_queued"))->intValue(), 1);
}

TEST_F(CloudMachineList, TimedOutLongPollGoesAgainWithItsStamp) {
    // A list answer without "machines" is a loaded, empty list; groups without a stamp go on with
    // the current one.
    startSignedIn(R"({"plist": {"status": 0, "groups": ["g1"]}})");
    scanner->setLongPollTimeout(0.5);
    ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") == 1; })) << peer.log();
    ASSERT_FALSE(recorder->lists.empty());
    EXPECT_TRUE(recorder->lists.back().loaded);
    EXPECT_TRUE(recorder->lists.back().entries.empty());
    ASSERT_EQ(1u, recorder->groups.size());
    EXPECT_EQ(0, recorder->groups[0].second);
    // Nothing is pushed: the poll times out and goes again, each time with the first stamp.
    ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") >= 3; })) << peer.log();
    for (double stamp : pollStamps()) EXPECT_EQ(1, stamp);
    EXPECT_TRUE(connected()) << "a time-out is no lost connection";
    EXPECT_EQ(1, countOf("machinelist"));
}

TEST_F(CloudMachineList, RequestsGoOneAtATimeWithTheirParameters) {
    // Each answer takes a while, so queued requests would overlap if the queue let them.
    startSignedIn(R"({"plist": {"status": 0, "machines": []}})", R"(,
        "removemachine": [{"plist": {"status": 0}, "delay": 0.05}],
        "updateusergroup": [{"plist": {"status": -12}, "delay": 0.05}],
        "updatemachine": [{"plist": {"status": 0}, "delay": 0.05}],
        "chat": [{"plist": {"status": 0, "reply": "sent"}, "delay": 0.05}])");
    // Not signed in yet: refused, nothing sent.
    NRef<NArray> uids = ncast<NArray>(cloudListJSON(R"(["m-1", "m-2"])"));
    EXPECT_EQ(kQDNetScannerInetNotLoggedIn, scanner->removeMachines(uids.get()));
    EXPECT_EQ(kQDNetScannerInetNotLoggedIn, scanner->updateMachine(NSTR("m-1"), NSTR("x"), nullptr, nullptr));
    ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") == 1; })) << peer.log();

    NRef<NArray> groups = ncast<NArray>(cloudListJSON(R"([{"uid": "g1", "name": "Office"}])"));
    NRef<NDictionary> chat = ncast<NDictionary>(cloudListJSON(R"({"action": "typing", "to": "m-1"})"));
    EXPECT_EQ(0, scanner->removeMachines(uids.get()));
    EXPECT_EQ(0, scanner->updateUserGroups(groups.get()));  // answered with a failure status
    EXPECT_EQ(0, scanner->updateMachine(NSTR("m-1"), NSTR("New name"), nullptr, nullptr));
    EXPECT_EQ(0, scanner->sendChatMessage(chat.get()));
    EXPECT_EQ(-1, scanner->sendChatMessage(nullptr));
    EXPECT_EQ(0, scanner->removeMachines(uids.get()));
    ASSERT_TRUE(runUntil([&] { return scanner->queuedRequestCount() == 0 && countOf("removemachine") == 2; }))
        << peer.log();

    std::vector<std::string> order;
    for (Recorded& r : requests()) {
        if (r.name() == "register" || r.name() == "machinelistupdate") continue;
        order.push_back(r.name());
        EXPECT_EQ(1, r.record->numberForKey(NSTR("in_flight_queued"))->intValue()) << r.name();
    }
    EXPECT_EQ((std::vector<std::string>{"machinelist", "removemachine", "updateusergroup", "updatemachine",
                                        "chat", "removemachine"}),
              order);
    Recorded removal = requestsNamed("removemachine")[0];
    EXPECT_TRUE(removal.params()->objectForKey(NSTR("machineuids"))->isEqual(uids.get()));
    EXPECT_TRUE(
        requestsNamed("updateusergroup")[0].params()->objectForKey(NSTR("groups"))->isEqual(groups.get()));
    Recorded edit = requestsNamed("updatemachine")[0];
    EXPECT_EQ("m-1", edit.param("uid"));
    EXPECT_EQ("New name", edit.param("name"));
    EXPECT_FALSE(edit.hasParam("groups") || edit.hasParam("info"));
    Recorded sent = requestsNamed("chat")[0];
    EXPECT_EQ("/api/qarvo_chat_service/v1/chat", sent.path()) << "the gateway's chat service path";
    EXPECT_EQ("typing", sent.param("action")) << "the caller's action replaces \"send\"";
    EXPECT_EQ("m-1", sent.param("to"));
    ASSERT_EQ(1u, recorder->chats.size());
    EXPECT_EQ("sent", sv(recorder->chats[0]->stringForKey(NSTR("reply"))));
    EXPECT_TRUE(connected()) << "a refused edit does not drop the session";
}

TEST_F(CloudMachineList, FailedChatRequestsReachTheChatAndKeepTheSession) {
    // An HTML error page, then a reply without a usable status, then an answer.
    startSignedIn(R"({"plist": {"status": 0, "machines": []}})", R"(,
        "chat": [{"body": "<html>down</html>", "http": 500}, {"plist": {"nostatus": 1}},
                 {"plist": {"status": 0, "tag": "iq"}}])");
    ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") == 1; })) << peer.log();
    for (const char* query : {"one", "two", "three"}) {
        NRef<NDictionary> message = ncast<NDictionary>(
            cloudListJSON(std::string(R"({"tag": "iq", "content": [{"query": ")") + query + R"("}]})"));
        EXPECT_EQ(0, scanner->sendChatMessage(message.get()));
    }
    ASSERT_TRUE(runUntil([&] { return recorder->chatFailures.size() == 2 && recorder->chats.size() == 1; }))
        << peer.log();
    for (const auto& failure : recorder->chatFailures) {
        EXPECT_EQ("send", sv(failure.first->stringForKey(NSTR("action"))));
        EXPECT_EQ(QDGSMessage::disconnectKindForCode(failure.second), kQDGSReconnectServerError)
            << failure.second;
    }
    EXPECT_EQ(0u, scanner->queuedRequestCount());
    // The session was not told of any disconnect: one register, still signed in, the poll still open.
    EXPECT_EQ(1, countOf("register"));
    EXPECT_TRUE(connected());
    EXPECT_TRUE(scanner->updateMessage());
}

TEST_F(CloudMachineList, GatewayStateChangesCancelOrRequestTheList) {
    startSignedIn(R"({"plist": {"status": 0, "machines": [{"name": "Alpha", "machineuid": "a"}]}})");
    ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") == 1; })) << peer.log();
    ASSERT_TRUE(scanner->machines());
    const size_t lists = recorder->lists.size();

    // Connected -> Connecting: the poll and the list are dropped, handlers hear an empty list.
    session->setStates(kQDGSConnecting, kQDGSLoggingIn);
    EXPECT_FALSE(scanner->machines());
    EXPECT_FALSE(scanner->updateMessage());
    ASSERT_EQ(lists + 1, recorder->lists.size());
    EXPECT_FALSE(recorder->lists.back().loaded);
    EXPECT_TRUE(recorder->lists.back().entries.empty());
    EXPECT_EQ(kQDNetScannerInetStatusConnectingLoggingIn, scanner->connectionStatus());

    // NoConnection cancels again; NoConnection -> Connecting calls no handler.
    session->setStates(kQDGSNoConnection, kQDGSNoLogin);
    ASSERT_EQ(lists + 2, recorder->lists.size());
    const int observed = recorder->stateChanges;
    session->setStates(kQDGSConnecting, kQDGSNoLogin);
    EXPECT_EQ(lists + 2, recorder->lists.size());
    EXPECT_EQ(observed, recorder->stateChanges);

    // Signed in again: the list is asked for anew.
    session->setStates(kQDGSConnected, kQDGSLoggedIn);
    ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") == 2; })) << peer.log();
    EXPECT_EQ(2, countOf("machinelist"));
    EXPECT_EQ((std::vector<std::string>{"a:Alpha"}), recorder->lists.back().entries);
}

TEST_F(CloudMachineList, FailedListDropsTheSessionAsServerError) {
    startSignedIn(R"({"plist": {"status": -3}})");
    ASSERT_TRUE(runUntil([&] { return states->saw(kQDGSServerError, kQDGSNoLogin); })) << peer.log();
    EXPECT_EQ(0, countOf("machinelistupdate"));
    EXPECT_FALSE(scanner->machines());
}

// A gateway nobody answers at (a closed port on 127.0.0.1) is said to be out of reach once the first
// attempt has failed, not left "Waiting for network...".
TEST_F(CloudMachineList, AGatewayThatCannotBeReachedIsSaidSo) {
    makeSession("http://127.0.0.1:9/gs");
    scanner = QDNetScannerInet::scannerWithOwner(recorder.get(), session.get());
    EXPECT_FALSE(scanner->isCloudUnreachable());
    EXPECT_EQ("Waiting for network...", sv(scanner->currentStatusText()));
    scanner->start();
    session->start();
    ASSERT_TRUE(runUntil([&] { return scanner->isCloudUnreachable(); }));
    EXPECT_EQ(kQDNetScannerInetStatusWaitingForNetwork, scanner->connectionStatus());
    EXPECT_EQ("Cannot reach the cloud", sv(scanner->currentStatusText()));
}

TEST_F(CloudMachineList, WebPageAddressesCarryTheSessionButNeverLogIt) {
    LogCapture log;
    startSignedIn(R"({"plist": {"status": 0, "machines": []}})");
    ASSERT_TRUE(runUntil([&] { return countOf("machinelistupdate") == 1; })) << peer.log();
    EXPECT_TRUE(scanner->isHubActive());
    EXPECT_EQ("https://hub.example.com/activate", sv(scanner->hubActivationURL()));

    NRef<NDictionary> extra = ncast<NDictionary>(cloudListJSON(R"({"a": "b c", "sessionid": "forged"})"));
    struct Case {
        const char* what;
        NRef<NString> url;
        const char* base;   // null: no address
        const char* query;  // JSON of the expected parameters
    } cases[] = {
        {"start page", scanner->startPageURL(nullptr), "https://hub.example.com/start",
         R"({"sessionid": "sess-0123456789abcdefghij-TAILSECRET"})"},
        // A caller's entries are added (and may replace the session id, as the start page's do).
        {"start page, extra", scanner->startPageURL(extra.get()), "https://hub.example.com/start",
         R"({"sessionid": "forged", "a": "b c"})"},
        // The session id would travel in clear text: no address.
        {"hub over http", scanner->hubURL(nullptr), nullptr, nullptr},
        {"auth", scanner->authURL(extra.get()), "https://auth.example.com/authorize",
         R"({"machineuid": "this-pc", "redirect_uri": "corvendconnect://gsauth/", "response_type": "token",
             "a": "b c", "sessionid": "sess-0123456789abcdefghij-TAILSECRET"})"},
        {"controls", scanner->controlsURL(NSTR("m-1"), NSTR("reboot"), nullptr),
         "https://hub.example.com/controls/reboot/",
         R"({"machineuid": "m-1", "sessionid": "sess-0123456789abcdefghij-TAILSECRET"})"},
    };
    for (Case& c : cases) {
        if (!c.base) {
            EXPECT_FALSE(c.url) << c.what;
            continue;
        }
        ASSERT_TRUE(c.url) << c.what;
        const std::string text = sv(c.url);
        const size_t mark = text.find('?');
        ASSERT_NE(std::string::npos, mark) << text;
        EXPECT_EQ(c.base, text.substr(0, mark)) << c.what;
        NRef<NDictionary> query = NURL::dictionaryWithQueryString(ns(text.substr(mark + 1)).get());
        EXPECT_TRUE(query->isEqual(cloudListJSON(c.query).get())) << c.what << ": " << text;
    }
    EXPECT_TRUE(log.mentions("final auth url: https://auth.example.com/authorize?<REDACTED>."));
    // The gateway's own log shows a session id's first characters only; no address shows any.
    EXPECT_FALSE(log.mentions("TAILSECRET")) << log.text();
}

TEST_F(CloudMachineList, WithoutHubInformationThereAreNoAddresses) {
    ASSERT_TRUE(startGateway(R"({"register": [{"plist": {"status": 0, "session_id": "s"}}]})"));
    makeSession();
    scanner = QDNetScannerInet::scannerWithOwner(nullptr, session.get());
    session->start();
    ASSERT_TRUE(runUntil([&] { return connected(); })) << peer.log();
    EXPECT_FALSE(scanner->startPageURL(nullptr));
    EXPECT_FALSE(scanner->hubURL(nullptr));
    EXPECT_FALSE(scanner->authURL(nullptr));
    EXPECT_FALSE(scanner->controlsURL(NSTR("m"), NSTR("a"), nullptr));
    EXPECT_FALSE(scanner->isHubActive());
    EXPECT_FALSE(scanner->hubActivationURL());
}

TEST(CloudMachineStatus, TableOfStatesCodesAndTexts) {
    struct Case {
        int32_t connection, login;
        bool listed;
        int32_t code;
        const char* text;  // null: none
        bool signedIn;
    } cases[] = {
        {kQDGSConnected, kQDGSNoLogin, false, 0, nullptr, false},
        {kQDGSConnected, kQDGSWrongLogin, false, 1, "Wrong login", false},
        {kQDGSConnected, kQDGSLoggedIn, false, 2, "Connecting...", true},
        {kQDGSConnected, kQDGSLoggedIn, true, 3, nullptr, true},
        {kQDGSConnected, kQDGSLoggingOut, true, 4, "Logging out...", false},
        {kQDGSConnecting, kQDGSLoggingIn, false, 5, "Connecting...", true},
        {kQDGSConnecting, kQDGSNoLogin, false, 6, "Connecting...", false},
        {kQDGSUpgradeRequired, kQDGSNoLogin, false, 7, "Update required", false},
        {kQDGSServerError, kQDGSNoLogin, false, 8, "Server error", false},
        {kQDGSSSLError, kQDGSNoLogin, false, 9, "SSL error", false},
        {kQDGSProxyError, kQDGSNoLogin, false, 10, "Proxy error", false},
        {kQDGSConnected, kQDGSLoggingIn, false, 11, nullptr, false},
        {kQDGSNoConnection, kQDGSNoLogin, false, 12, "Waiting for network...", true},
        {kQDGSSessionExpired, kQDGSLoggedIn, true, 12, "Waiting for network...", true},
        {kQDGSConnected, kQDGSHalfLogin, false, 13, "Confirm required", false},
    };
    for (const Case& c : cases) {
        const int32_t code = QDNetScannerInet::statusForStates(c.connection, c.login, c.listed);
        EXPECT_EQ(c.code, code) << c.connection << "/" << c.login;
        NRef<NString> text = QDNetScannerInet::statusText(code);
        EXPECT_EQ(c.text ? std::string(c.text) : std::string("(null)"), sv(text)) << code;
        EXPECT_EQ(c.signedIn, QDNetScannerInet::isSignedInStatus(code)) << code;
    }
}

TEST(CloudMachineRecord, MachineDictionariesBecomeRecordsOrAreSkipped) {
    struct Case {
        const char* machine;
        const char* expected;  // "skipped", or "name|os|connections|flags|sessions"
    } cases[] = {
        {R"({"machineuid": "m", "name": "PC", "os": "Microsoft Windows 11 Pro", "is_online": true,
             "services": [{"name": "rdp", "port": 3390}, {"name": "vnc", "port": 5900}, {"name": "ssh", "port": 22},
                          {"name": "ftp", "port": 21}, {"name": "vnc"}, {"port": 1}, "x"],
             "capabilities": ["files", "chat"], "permissions": {"allow_system_actions": true},
             "session_count": 4})",
         "PC|windows|VNC:5900 RDP:3390 SSH:22|online chat actions|4"},
        {R"({"machineuid": "m", "name": "Mac", "os": "Mac OS X Linux", "services": [
             {"name": "qdp_ft", "port": 9}, {"name": "qdp", "port": 7}]})",
         "Mac|macOS|QDP:0|qdp qdp_ft|-1"},
        {R"({"machineuid": "m", "name": "Box", "os": "Ubuntu Linux", "capabilities": ["chatty"],
             "permissions": {"allow_system_reporting": true}})",
         "Box|linux||reporting|-1"},
        {R"({"machineuid": "m", "os": "FreeBSD", "is_online": false})", "(null)|(null)|||-1"},
        // Names are plain text: line breaks and other control characters become spaces.
        {R"({"machineuid": "m", "name": "Evil\n<b>PC</b>\u0007\u2028"})", "Evil <b>PC</b>  |(null)|||-1"},
        // Values of the wrong type skip the entry.
        {R"({"name": "no uid"})", "skipped"},
        {R"({"machineuid": 12, "name": "number uid"})", "skipped"},
        {R"({"machineuid": "m", "name": 5})", "skipped"},
        {R"({"machineuid": "m", "services": {"name": "vnc"}})", "skipped"},
        {R"({"machineuid": "m", "permissions": ["allow_system_actions"]})", "skipped"},
        {R"({"machineuid": "m", "is_online": "yes"})", "skipped"},
        {R"({"machineuid": "m", "update": 1})", "skipped"},
        {R"({"machineuid": "m", "session_count": -1})", "skipped"},
        {R"({"machineuid": "m", "session_count": 2.5})", "skipped"},
    };
    for (const Case& c : cases) {
        NRef<NDictionary> machine = ncast<NDictionary>(cloudListJSON(c.machine));
        NRef<NString> update;
        NRef<QDServerInfo> info = QDNetScannerInet::serverInfoForMachine(machine.get(), &update);
        if (std::string(c.expected) == "skipped") {
            EXPECT_FALSE(info) << c.machine;
            continue;
        }
        ASSERT_TRUE(info) << c.machine;
        std::string connections;
        NRef<NMutableArray> list = info->connections();
        for (uint64_t i = 0; i < list->count(); ++i) {
            QDServerInfoConnection* connection =
                ncast<QDServerInfoConnection>(list->objectAtIndexNoRetain(i));
            std::string type = sv(connection->connectionType());
            type = type.substr(type.rfind("connectionType") == 0 ? 14 : 0);
            connections += (connections.empty() ? "" : " ") + type + ":" + std::to_string(connection->port());
        }
        std::string flags;
        auto flag = [&](bool on, const char* name) {
            if (on) flags += (flags.empty() ? "" : " ") + std::string(name);
        };
        flag(info->isOnline(), "online");
        flag(info->isChatAvailable(), "chat");
        flag(info->allowsSystemReporting(), "reporting");
        flag(info->allowsSystemActions(), "actions");
        flag(info->hasQDPService(), "qdp");
        flag(info->hasQDPFileTransferService(), "qdp_ft");
        const std::string got = sv(info->name()) + "|" + sv(info->os()) + "|" + connections + "|" + flags +
                                "|" + std::to_string(info->sessionCount());
        EXPECT_EQ(c.expected, got) << c.machine;
        EXPECT_EQ("m", sv(info->cloudMachineUID()));
    }
}

}  // namespace
