// The HTTP API's resources over real sockets on loopback, against a server list of the test's own:
// how computers, connections and groups are named and shown (JSON and the escaped HTML tables),
// reading them, and changing and removing groups, connections, cloud computers' settings, secrets,
// shared credentials, SSH servers and RD gateways, with the checks that keep bad requests from
// changing anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/QDServerActions.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NJSON.h"
#include "foundation/time/NDate.h"
#include "settings/QDConnectionTypes.h"
#include "support/QtTestSupport.h"
#include "support/RunTool.h"
#include "webapi/WebAPITestSupport.h"

namespace webapitest {
namespace {

constexpr char kAuthorization[] = "Authorization: Basic YXBpOnMzY3JldA==\r\n";  // api:s3cret

std::string text(NString* value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string();
}

NRef<NObject> parse(const std::string& body) {
    NRef<NData> data = NData::dataWithBytes(body.data(), body.size());
    return NJSON::objectWithData(data.get());
}

// The JSON text of a value (numbers and booleans as JSON writes them); "<absent>" for none.
std::string field(NObject* object, const char* key) {
    auto* dictionary = ncast<NDictionary>(object);
    NObject* value =
        dictionary ? dictionary->objectForKeyNoRetain(NString::stringWithUTF8String(key).get()) : nullptr;
    if (!value) return "<absent>";
    if (auto* string = ncast<NString>(value)) return text(string);
    NRef<NData> json = NJSON::dataWithObject(value);
    return json ? std::string(reinterpret_cast<const char*>(json->bytes()), json->length()) : "<unwritable>";
}

class WebAPIResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        api_ = NRef<WDispatcherImpl>::adoptNew(static_cast<WDispatcherImpl*>(WDispatcherImpl::create()));
        api_->initWithOwner(nullptr);
        api_->setEndpoint(NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
        api_->setActionPerformer(
            [this](QDServerAction* action) { actions_.push_back(text(action->identifier().get())); });
        list_ = newServerList(folder_);
        ASSERT_TRUE(list_);
        api_->setServerList(list_.get());
    }
    void TearDown() override {
        if (api_) api_->stop();
        if (list_) list_->stop();
    }
    void startAPI(bool authentication = false) {
        if (authentication) api_->setBasicAuth(NSTR("api"), NSTR("s3cret"));
        ASSERT_FALSE(api_->start().failed());
        v4_ = listening(api_.get(), kNSocketAddressFamilyIPv4);
        ASSERT_TRUE(v4_);
    }
    // A request with a JSON body when one is given, with the credentials once authentication is on.
    Answer ask(const std::string& method, const std::string& target, const std::string& body = "") {
        std::string fields = api_->hasBasicAuthCredentials() ? kAuthorization : "";
        if (!body.empty()) fields += "Content-Type: application/json\r\n";
        return exchange(v4_.get(), requestText(method, target, v4_.get(), fields, body));
    }
    // The "uid" of a creating request's answer.
    std::string created(const std::string& method, const std::string& target, const std::string& body) {
        Answer answer = ask(method, target, body);
        EXPECT_EQ(answer.status, 200) << method << " " << target << ": " << answer.raw;
        return field(parse(answer.body).get(), "uid");
    }
    NRef<RFBServerSettings> stored(const std::string& uid) {
        return ncast<RFBServerSettings>(
            list_->serverWithUid(NString::stringWithUTF8String(uid.c_str()).get()));
    }

    TempFolder folder_{"webapi-resources"};
    NRef<QDServerList> list_;
    NRef<WDispatcherImpl> api_;
    NRef<NSocketEndpoint> v4_;
    std::vector<std::string> actions_;
};

// ---- representation ----

TEST(WebAPIRepresentation, ComputerPathsAndSubsettingsUIDs) {
    struct Case {
        std::vector<const char*> arguments;
        bool valid;
        const char* computer;
        const char* subsettings;
        const char* subpath;
    };
    const Case cases[] = {
        {{}, false, "", "", ""},
        {{"A1"}, true, "A1", "", ""},
        {{"A1", "rdp_3389"}, true, "A1", "A1 RDP 3389", ""},
        {{"A1", "vnc"}, true, "A1", "A1 VNC", ""},
        {{"A1", "tarn_5850"}, true, "A1", "A1 TARN 5850", ""},
        {{"A1", "actions"}, true, "A1", "", "actions"},
        {{"A1", "connections"}, true, "A1", "", "connections"},
        {{"A1", "rdp", "credentials"}, true, "A1", "A1 RDP", "credentials"},
        {{"A1", "rdp", "notes"}, false, "", "", ""},
        {{"A1", "rdp", "credentials", "x"}, false, "", "", ""},
    };
    for (const Case& c : cases) {
        NRef<NMutableArray> arguments = NMutableArray::array();
        std::string trace;
        for (const char* each : c.arguments) {
            arguments->addObject(NString::stringWithUTF8String(each).get());
            trace += std::string("/") + each;
        }
        SCOPED_TRACE(trace);
        NRef<NString> computer, subsettings, subpath;
        ASSERT_EQ(WDispatcherImpl::parseComputerPath(arguments.get(), &computer, &subsettings, &subpath),
                  c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(text(computer.get()), c.computer);
        EXPECT_EQ(text(subsettings.get()), c.subsettings);
        EXPECT_EQ(text(subpath.get()), c.subpath);
    }
}

// The full form: identities and secrets out, the MAC address as text, the type as an API protocol,
// data and dates as text; the reduced form also leaves out what the cloud decides.
TEST(WebAPIRepresentation, SettingsAsJSON) {
    const unsigned char mac[] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    NRef<NMutableDictionary> settings = NMutableDictionary::dictionary();
    settings->setObjectForKey(NSTR("U1"), NSTR("serverUid"));
    settings->setObjectForKey(NSTR("Desk"), NSTR("name"));
    settings->setObjectForKey(NSTR("10.0.0.2"), NSTR("address"));
    settings->setObjectForKey(NSTR("connectionTypeRDP"), NSTR("connectionType"));
    settings->setObjectForKey(NData::dataWithBytes(mac, sizeof mac).get(), NSTR("macAddress"));
    settings->setObjectForKey(NSTR("hunter2"), NSTR("rdp.password"));
    settings->setObjectForKey(NData::dataWithBytes("ab", 2).get(), NSTR("blob"));
    settings->setObjectForKey(NDate::dateWithTimeIntervalSince1970(86400).get(), NSTR("lastSeen"));
    NRef<NArray> secrets = NArray::arrayWithObject(NSTR("rdp.password"));

    NRef<NMutableDictionary> full =
        WDispatcherImpl::serverSettingsToJSON(settings.get(), false, secrets.get());
    NRef<NData> json = NJSON::dataWithObject(full.get());
    ASSERT_TRUE(json) << "every value can be written as JSON";
    EXPECT_EQ(field(full.get(), "macAddress"), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(field(full.get(), "protocol"), "rdp");
    EXPECT_EQ(field(full.get(), "connectionType"), "<absent>");
    EXPECT_EQ(field(full.get(), "serverUid"), "<absent>");
    EXPECT_EQ(field(full.get(), "rdp.password"), "<absent>");
    EXPECT_EQ(field(full.get(), "blob"), "YWI=");
    EXPECT_EQ(field(full.get(), "lastSeen"), "1970-01-02T00:00:00Z");
    EXPECT_EQ(field(full.get(), "address"), "10.0.0.2");

    settings->setObjectForKey(NSTR("connectionTypeTelnet"), NSTR("connectionType"));
    settings->setObjectForKey(NData::dataWithBytes(mac, 4).get(), NSTR("macAddress"));
    full = WDispatcherImpl::serverSettingsToJSON(settings.get(), false, nullptr);
    EXPECT_EQ(field(full.get(), "protocol"), "<absent>");
    EXPECT_EQ(field(full.get(), "connectionType"), "<absent>");
    EXPECT_EQ(field(full.get(), "macAddress"), "ABorPA==") << "a short value stays data (as base64)";

    NRef<NMutableDictionary> reduced =
        WDispatcherImpl::serverSettingsToJSON(settings.get(), true, secrets.get());
    for (const char* gone : {"name", "address", "macAddress", "connectionType", "protocol", "rdp.password"})
        EXPECT_EQ(field(reduced.get(), gone), "<absent>") << gone;
    EXPECT_EQ(field(reduced.get(), "blob"), "YWI=");
}

TEST_F(WebAPIResourceTest, ActionListsKeepTheAPIActionsOnly) {
    NRef<NMutableArray> actions = NMutableArray::array();
    for (const char* type : {"control", "edit", "fileTransfer", "remove", "multiView"}) {
        NRef<NDictionary> info =
            NMutableDictionary::dictionaryWithObjectForKey(NSTR("uidA1 RDP 3390"), NSTR("serverUID"));
        actions->addObject(nnew<QDServerAction>(NString::stringWithUTF8String(type).get(), info.get()).get());
    }
    NRef<NData> plain = NJSON::dataWithObject(api_->actionsForServer(actions.get(), false).get());
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->bytes()), plain->length()),
              "[{\"type\":\"control\"},{\"type\":\"ft\"},{\"type\":\"multiview\"}]");
    NRef<NMutableArray> detailed = api_->actionsForServer(actions.get(), true);
    ASSERT_EQ(detailed->count(), 3u);
    EXPECT_EQ(field(detailed->objectAtIndexNoRetain(1), "protocol"), "rdp");
    EXPECT_EQ(field(detailed->objectAtIndexNoRetain(1), "port"), "3390");
}

// ---- groups ----

TEST_F(WebAPIResourceTest, GroupsAreCreatedRenamedListedAsEscapedHTMLAndRemoved) {
    startAPI();
    const std::string uid = created("PUT", "/group", "{\"name\":\"Lab\"}");
    ASSERT_NE(uid, "<absent>");
    EXPECT_EQ(text(list_->groupNameForUid(NString::stringWithUTF8String(uid.c_str()).get()).get()), "Lab");
    Answer renamed = ask("PUT", "/group/" + uid, "{\"name\":\"<b>R&D</b> \\\"x'\"}");
    EXPECT_EQ(renamed.status, 200) << renamed.raw;
    EXPECT_EQ(renamed.body, "{}");
    ASSERT_FALSE(
        addConnection(list_.get(), kQDConnectionTypeRDP, "<script>alert(1)</script>", "10.0.0.9", "U<1>")
            .empty());

    Answer json = ask("GET", "/groups");
    NRef<NArray> groups = ncast<NArray>(parse(json.body));
    ASSERT_TRUE(groups) << json.body;
    ASSERT_EQ(groups->count(), 2u);
    EXPECT_EQ(field(groups->objectAtIndexNoRetain(0), "uid"), "__allServers__");
    EXPECT_EQ(field(groups->objectAtIndexNoRetain(1), "name"), "<b>R&D</b> \"x'");

    NRef<QDNetScannerStored> all = list_->groupScannerWithUid(NSTR("__allServers__"));
    const std::string allName = text(all ? all->name().get() : nullptr);
    Answer page = ask("GET", "/groups?output=html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.fields["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(page.fields["x-content-type-options"], "nosniff");
    EXPECT_EQ(page.fields["content-security-policy"], "default-src 'none'");
    EXPECT_EQ(
        page.body,
        "<html><body><table border=\"1\"><tr><td>UID</td><td>NAME</td><td>Sample</td></tr>"
        "<tr><td>__allServers__</td><td>" +
            allName +
            "</td><td><a href=\"/group/__allServers__/?output=html\">GET /group/__allServers__</a></td></tr>"
            "<tr><td>" +
            uid + "</td><td>&lt;b&gt;R&amp;D&lt;/b&gt; &quot;x&#39;</td><td><a href=\"/group/" + uid +
            "/?output=html\">GET /group/" + uid + "</a></td></tr></table></body></html>");

    Answer members = ask("GET", "/group/__allServers__/?output=html");
    EXPECT_EQ(
        members.body,
        "<html><body><table border=\"1\"><tr><td>type</td><td>name</td><td>connection</td><td>protocol</td>"
        "<td>actions</td></tr><tr><td>connection</td><td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"
        "<td>U&lt;1&gt;</td><td>rdp</td></tr></table></body></html>");
    NRef<NArray> items = ncast<NArray>(parse(ask("GET", "/group/__allServers__").body));
    ASSERT_TRUE(items && items->count() == 1);
    EXPECT_EQ(field(items->objectAtIndexNoRetain(0), "uid"), "U<1>");
    EXPECT_EQ(field(items->objectAtIndexNoRetain(0), "type"), "connection");
    EXPECT_EQ(field(items->objectAtIndexNoRetain(0), "protocol"), "rdp");

    struct Refusal {
        const char* method;
        std::string target;
        std::string body;
        int status;
        const char* error;
    };
    const Refusal refusals[] = {
        // The window's rule: no other group's name, blanks at the ends trimmed.
        {"PUT", "/group", "{\"name\":\"  <b>R&D</b> \\\"x'\"}", 400, "Group name already used"},
        {"PUT", "/group", "{\"name\":\"" + allName + "\"}", 400, "Group name already used"},
        {"PUT", "/group", "{\"name\":\"   \"}", 400, "No new name specified"},
        {"GET", "/group", "", 404, "missing group UID"},
        {"GET", "/group/nope", "", 404, "Group not found"},
        {"GET", "/nearby/x", "", 404, "bad path"},
        {"PUT", "/group", "{}", 400, "No new name specified"},
        {"PUT", "/group", "{\"name\":7}", 400, "Bad field"},
        {"PUT", "/group", "{\"name\":\"x\",\"color\":\"red\"}", 400, "Bad field"},
        {"PUT", "/group/" + uid, "{\"name\":\"x\",\"uid\":\"other\"}", 400, "Bad field"},
        {"PUT", "/group/nope", "{\"name\":\"x\"}", 404, "No group with this UID"},
        {"PUT", "/group/__allServers__", "{\"name\":\"x\"}", 400, "Main group cannot be renamed"},
        {"DELETE", "/group", "", 404, "Group UID is expected"},
        {"DELETE", "/group/a/b", "", 404, "Group UID is expected"},
        {"DELETE", "/group/__allServers__", "", 400, "Main group cannot be removed"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.method) + " " + r.target + " " + r.body);
        Answer answer = ask(r.method, r.target, r.body);
        EXPECT_EQ(answer.status, r.status) << answer.raw;
        EXPECT_EQ(answer.fields["content-type"], "application/json");
        EXPECT_EQ(field(parse(answer.body).get(), "error"), r.error);
    }
    EXPECT_EQ(text(list_->groupNameForUid(NString::stringWithUTF8String(uid.c_str()).get()).get()),
              "<b>R&D</b> \"x'")
        << "refused requests changed nothing";
    EXPECT_EQ(list_->groupNamesTaken(nullptr)->count(), 2u);
    // A group keeps its own name; a new one is stored trimmed, as the window stores it.
    EXPECT_EQ(ask("PUT", "/group/" + uid, "{\"name\":\" <b>R&D</b> \\\"x' \"}").status, 200);
    const std::string second = created("PUT", "/group", "{\"name\":\" Lab 2 \"}");
    EXPECT_EQ(text(list_->groupNameForUid(NString::stringWithUTF8String(second.c_str()).get()).get()),
              "Lab 2");
    EXPECT_EQ(ask("DELETE", "/group/" + second).status, 200);

    EXPECT_EQ(ask("DELETE", "/group/" + uid).status, 200);
    EXPECT_FALSE(list_->groupScannerWithUid(NString::stringWithUTF8String(uid.c_str()).get()));
}

// ---- connections ----

TEST_F(WebAPIResourceTest, ConnectionsAreCreatedChangedAndRemoved) {
    startAPI();
    const std::string uid = created(
        "PUT", "/connection", "{\"protocol\":\"tarn\",\"name\":\"Build box\",\"address\":\"127.0.0.1\"}");
    NRef<RFBServerSettings> settings = stored(uid);
    ASSERT_TRUE(settings) << uid;
    EXPECT_EQ(text(settings->stringForKey(NSTR("connectionType")).get()), "connectionTypeQDP");

    NRef<NObject> shown = parse(ask("GET", "/connection/" + uid).body);
    EXPECT_EQ(field(shown.get(), "name"), "Build box");
    EXPECT_EQ(field(shown.get(), "protocol"), "tarn");
    EXPECT_EQ(field(shown.get(), "serverUid"), "<absent>");
    EXPECT_EQ(field(shown.get(), "connectionType"), "<absent>");

    // Merge: the named keys change, the others stay; null removes a key.
    Answer changed = ask("PUT", "/connection/" + uid, "{\"name\":\"Renamed\",\"notes\":\"rack 4\"}");
    EXPECT_EQ(changed.status, 200) << changed.raw;
    EXPECT_EQ(field(parse(changed.body).get(), "uid"), uid);
    settings = stored(uid);
    EXPECT_EQ(text(settings->stringForKey(NSTR("name")).get()), "Renamed");
    EXPECT_EQ(text(settings->stringForKey(NSTR("address")).get()), "127.0.0.1");
    EXPECT_EQ(text(settings->stringForKey(NSTR("notes")).get()), "rack 4");
    EXPECT_EQ(ask("PUT", "/connection/" + uid, "{\"notes\":null}").status, 200);
    EXPECT_FALSE(stored(uid)->stringForKey(NSTR("notes")));
    // The server list's views see the change.
    NRef<NArray> members = ncast<NArray>(parse(ask("GET", "/group/__allServers__").body));
    ASSERT_TRUE(members && members->count() == 1);
    EXPECT_EQ(field(members->objectAtIndexNoRetain(0), "name"), "Renamed");

    struct Refusal {
        std::string target;
        std::string body;
        int status;
        const char* error;
        const char* param;  // null: not checked
    };
    const Refusal refusals[] = {
        {"/connection", "", 400, "Bad parameters dictionary", nullptr},
        {"/connection", "[1]", 400, "Bad parameters dictionary", nullptr},
        {"/connection", "{\"name\":\"a\",\"address\":\"b\"}", 400, "Field 'protocol' is required", nullptr},
        {"/connection", "{\"protocol\":\"vnc\",\"address\":\"b\"}", 400, "Field 'name' is required", nullptr},
        {"/connection", "{\"protocol\":\"vnc\",\"name\":\"a\"}", 400, "Field 'address' is required", nullptr},
        {"/connection", "{\"protocol\":\"telnet\",\"name\":\"a\",\"address\":\"b\"}", 400,
         "Field 'protocol' is invalid", nullptr},
        {"/connection", "{\"protocol\":\"vnc\",\"name\":\"a\",\"address\":\"b\",\"serverUid\":\"mine\"}", 400,
         "Bad field", "serverUid"},
        {"/connection/" + uid, "{\"protocol\":\"tarn\"}", 400, "Connection protocol cannot be modified",
         nullptr},
        {"/connection/" + uid, "{\"serverUid\":\"other\"}", 400, "Bad field", "serverUid"},
        {"/connection/" + uid, "{\"connectionType\":\"connectionTypeVNC\"}", 400, "Bad field",
         "connectionType"},
        {"/connection/" + uid, "{\"no.such.key\":1}", 400, "Bad field", "no.such.key"},
        {"/connection/" + uid, "{\"name\":42}", 400, "Bad field", "name"},
        {"/connection/" + uid, "{\"macAddress\":\"00:11:22\"}", 400, "Bad field", "macAddress"},
        {"/connection/" + uid, "{\"name\":\"\"}", 400, "Fields not validated", nullptr},
        {"/connection/" + uid, "{\"name\":\"x\",\"address\":\"\"}", 400, "Fields not validated", nullptr},
        {"/connection/" + uid + "/secrets", "{}", 404, "Unknown subpath", nullptr},
        {"/connection/nope", "{}", 404, "Connection not found", nullptr},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.target + " " + r.body);
        Answer answer = ask("PUT", r.target, r.body);
        EXPECT_EQ(answer.status, r.status) << answer.raw;
        NRef<NObject> error = parse(answer.body);
        EXPECT_EQ(field(error.get(), "error"), r.error);
        if (r.param) {
            EXPECT_EQ(field(error.get(), "param"), r.param);
        }
        if (std::string(r.error) == "Fields not validated") {
            auto* details =
                ncast<NArray>(ncast<NDictionary>(error.get())->objectForKeyNoRetain(NSTR("param")));
            ASSERT_TRUE(details && details->count() > 0) << answer.body;
            EXPECT_NE(field(details->objectAtIndexNoRetain(0), "key"), "<absent>");
            EXPECT_NE(field(details->objectAtIndexNoRetain(0), "message"), "<absent>");
        }
    }
    EXPECT_EQ(text(stored(uid)->stringForKey(NSTR("name")).get()), "Renamed") << "nothing refused was saved";
    EXPECT_EQ(list_->servers()->count(), 1u);

    // The MAC address is written and shown as text.
    EXPECT_EQ(ask("PUT", "/connection/" + uid, "{\"macAddress\":\"00:1A:2b:3c:4d:5e\"}").status, 200);
    EXPECT_EQ(field(parse(ask("GET", "/connection/" + uid).body).get(), "macAddress"), "00:1a:2b:3c:4d:5e");

    EXPECT_EQ(ask("DELETE", "/connection/" + uid + "/more").status, 404);
    Answer removed = ask("DELETE", "/connection/" + uid);
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(removed.body, "{}");
    EXPECT_FALSE(stored(uid));
    EXPECT_EQ(field(parse(ask("DELETE", "/connection/" + uid).body).get(), "error"), "Connection not found");
    EXPECT_EQ(field(parse(ask("GET", "/connection").body).get(), "error"), "Missing uid");
}

// A save that fails answers 500 and leaves the list as it was.
TEST_F(WebAPIResourceTest, FailedSavesAnswer500) {
    const std::string uid = addConnection(list_.get(), kQDConnectionTypeVNC, "Kept", "127.0.0.1");
    ASSERT_FALSE(uid.empty());
    startAPI();
    // The folder of the computers' files becomes a plain file: every write into it fails.
    const std::string servers = folder_.file("storage/servers");
    ASSERT_TRUE(std::filesystem::is_directory(servers));
    std::filesystem::remove_all(servers);
    ASSERT_TRUE(writeFile(servers, "not a folder"));
    Answer answer = ask("PUT", "/connection/" + uid, "{\"name\":\"Lost\"}");
    EXPECT_EQ(answer.status, 500) << answer.raw;
    EXPECT_EQ(field(parse(answer.body).get(), "error"), "Failed to save");
    EXPECT_EQ(text(stored(uid)->stringForKey(NSTR("name")).get()), "Kept");
    answer = ask("PUT", "/credentials", "{\"name\":\"Ops\",\"password\":\"pw\"}");
    EXPECT_EQ(answer.status, 500) << answer.raw;
    EXPECT_EQ(ask("GET", "/credentials").body, "[]");
}

// Without the API's password nothing stored goes somewhere new: a computer holding a password keeps
// its destination, no computer takes a shared credential, SSH server or RD gateway, or shares local
// drives or devices, and stored SSH servers and RD gateways stay where they are. What moves nothing
// is still served; with the password the same changes are made.
TEST_F(WebAPIResourceTest, WithoutAPasswordNoChangeSendsAStoredSecretElsewhere) {
    startAPI(false);
    const std::string vault = created("PUT", "/connection",
                                      "{\"protocol\":\"vnc\",\"name\":\"Vault\",\"address\":\"127.0.0.1\","
                                      "\"port\":5901,\"securityType\":2}");
    ASSERT_EQ(ask("PUT", "/connection/" + vault + "/credentials", "{\"vncPassword\":\"pw\"}").status, 200);
    const std::string plain =
        created("PUT", "/connection", "{\"protocol\":\"rdp\",\"name\":\"Plain\",\"address\":\"127.0.0.1\"}");
    const std::string credential =
        created("PUT", "/credentials", "{\"name\":\"Ops\",\"username\":\"u\",\"password\":\"pw\"}");
    const std::string ssh = created("PUT", "/sshserver",
                                    "{\"host\":\"jump.local\",\"port\":22,\"username\":\"u\",\"auth_type\":"
                                    "\"password\",\"password\":\"pw\"}");
    const std::string gateway = created(
        "PUT", "/rdgateway", "{\"host\":\"gw.local\",\"port\":443,\"username\":\"u\",\"password\":\"pw\"}");
    const std::string rdp = "{\"protocol\":\"rdp\",\"name\":\"New\",\"address\":\"127.0.0.9\",";
    // A cloud computer's RDP connection with a password of its own.
    addCloudComputer(list_.get(), "M1", "Cloudy", {{"rdp", 3390}});
    ASSERT_EQ(ask("PUT", "/computer/M1/rdp_3390/credentials", "{\"rdp.password\":\"pw\"}").status, 200);
    struct Case {
        std::string target;
        std::string body;
        const char* param;  // null: served
    };
    const Case cases[] = {
        {"/connection/" + vault, "{\"address\":\"127.0.0.2\"}", "address"},
        {"/connection/" + vault, "{\"port\":5990}", "port"},
        {"/connection/" + vault, "{\"port\":null}", "port"},
        {"/connection/" + vault, "{\"ssh.useTunnel\":true,\"ssh.tunnelHost\":\"127.0.0.2\"}",
         "ssh.useTunnel"},
        {"/connection/" + plain, "{\"commonCredentialUID\":\"" + credential + "\"}", "commonCredentialUID"},
        {"/connection", rdp + "\"commonCredentialUID\":\"" + credential + "\"}", "commonCredentialUID"},
        {"/connection/" + plain, "{\"ssh.tunnelUID\":\"" + ssh + "\"}", "ssh.tunnelUID"},
        {"/connection", rdp + "\"rdpTsg.UID\":\"" + gateway + "\"}", "rdpTsg.UID"},
        {"/connection", rdp + "\"rdp.redirectFilesMode\":\"rdp.redirectDisksMode.allDisks\"}",
         "rdp.redirectFilesMode"},
        {"/connection/" + plain, "{\"rdp.enableUSBDR\":true}", "rdp.enableUSBDR"},
        {"/computer/M1/rdp_3390", "{\"ssh.useTunnel\":true}", "ssh.useTunnel"},
        {"/computer/M1/rdp_3390", "{\"rdp.tsgHost\":\"127.0.0.2\"}", "rdp.tsgHost"},
        {"/sshserver/" + ssh,
         "{\"host\":\"127.0.0.2\",\"port\":22,\"username\":\"u\",\"auth_type\":\"password\",\"password\":"
         "\"x\"}",
         "host"},
        {"/rdgateway/" + gateway, "{\"host\":\"gw.local\",\"port\":8443,\"username\":\"u\"}", "port"},
        {"/rdgateway/" + gateway, "{\"host\":\"gw.local\",\"port\":443,\"use_same_credentials\":true}",
         "use_same_credentials"},
        // What moves no secret.
        {"/connection/" + vault, "{\"name\":\"Vault 2\",\"port\":5901}", nullptr},
        {"/connection/" + vault + "/credentials", "{\"vncPassword\":\"new\"}", nullptr},
        {"/connection/" + plain,
         "{\"address\":\"127.0.0.3\",\"rdp.redirectFilesMode\":\"rdp.redirectDisksMode.none\"}", nullptr},
        {"/computer/M1/rdp_3390", "{\"notes\":\"night shift\"}", nullptr},
        {"/connection", rdp + "\"rdp.password\":\"its own\"}", nullptr},
        {"/rdgateway/" + gateway, "{\"host\":\"gw.local\",\"port\":443,\"username\":\"v\"}", nullptr},
    };
    const uint64_t computers = list_->servers()->count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.body);
        Answer answer = ask("PUT", c.target, c.body);
        if (!c.param) {
            EXPECT_EQ(answer.status, 200) << answer.raw;
            continue;
        }
        EXPECT_EQ(answer.status, 403) << answer.raw;
        EXPECT_EQ(field(parse(answer.body).get(), "error"), "Needs the API's password");
        EXPECT_EQ(field(parse(answer.body).get(), "param"), c.param);
    }
    EXPECT_EQ(list_->servers()->count(), computers + 1) << "only the served creation";
    EXPECT_EQ(text(stored(vault)->stringForKey(NSTR("address")).get()), "127.0.0.1");
    EXPECT_EQ(text(stored(plain)->stringForKey(NSTR("commonCredentialUID")).get()), "");
    EXPECT_EQ(text(stored(plain)->stringForKey(NSTR("ssh.tunnelUID")).get()), "");
    api_->stop();

    // With the password the client is trusted with all of it.
    startAPI(true);
    EXPECT_EQ(ask("PUT", cases[0].target, cases[0].body).status, 200);
    EXPECT_EQ(text(stored(vault)->stringForKey(NSTR("address")).get()), "127.0.0.2");
    for (const Case& c : cases) {
        if (c.target.rfind("/sshserver/", 0) != 0 && c.target.rfind("/rdgateway/", 0) != 0) continue;
        EXPECT_EQ(ask("PUT", c.target, c.body).status, 200) << c.body;
    }
}

// A computer's address and a tunnel's host name a host: nothing else is stored.
TEST_F(WebAPIResourceTest, AddressesAndHostsMustNameAHost) {
    startAPI(true);
    const std::string uid =
        created("PUT", "/connection", "{\"protocol\":\"vnc\",\"name\":\"Desk\",\"address\":\"desk.local\"}");
    const std::string ssh = created(
        "PUT", "/sshserver", "{\"host\":\"jump.local\",\"username\":\"u\",\"auth_type\":\"password\"}");
    const struct {
        std::string target;
        std::string body;
        const char* param;
    } cases[] = {
        {"/connection", "{\"protocol\":\"vnc\",\"name\":\"x\",\"address\":\"file:///etc/passwd\"}",
         "address"},
        {"/connection/" + uid, "{\"address\":\"desk.local:5900\"}", "address"},
        {"/connection/" + uid, "{\"address\":\"a b\"}", "address"},
        {"/connection/" + uid, "{\"ssh.tunnelHost\":\"http://jump\"}", "ssh.tunnelHost"},
        {"/sshserver/" + ssh, "{\"host\":\"jump;rm\",\"username\":\"u\"}", "host"},
        {"/rdgateway", "{\"host\":\"gw/x\"}", "host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Answer answer = ask("PUT", c.target, c.body);
        EXPECT_EQ(answer.status, 400) << answer.raw;
        EXPECT_EQ(field(parse(answer.body).get(), "error"), "Bad field");
        EXPECT_EQ(field(parse(answer.body).get(), "param"), c.param);
    }
    EXPECT_EQ(text(stored(uid)->stringForKey(NSTR("address")).get()), "desk.local");
    EXPECT_EQ(list_->servers()->count(), 1u);
    EXPECT_EQ(ask("PUT", "/connection/" + uid, "{\"address\":\"::1\"}").status, 200);
}

// Secrets leave only through ".../credentials" and only with authentication on; setting them replaces
// all of them, and DELETE clears them.
TEST_F(WebAPIResourceTest, SecretsOfConnectionsNeedAuthentication) {
    const std::string uid = addConnection(list_.get(), kQDConnectionTypeRDP, "Vault", "127.0.0.1");
    ASSERT_FALSE(uid.empty());
    const std::string key = "rdp.password";
    ASSERT_TRUE(stored(uid)->secretKeys()->containsObject(NSTR("rdp.password")));
    {
        startAPI(false);
        Answer refused = ask("GET", "/connection/" + uid + "/credentials");
        EXPECT_EQ(refused.status, 403) << refused.raw;
        EXPECT_EQ(refused.body.find("s3cret"), std::string::npos);
        api_->stop();
    }
    startAPI(true);
    Answer set = ask("PUT", "/connection/" + uid + "/credentials", "{\"" + key + "\":\"pa55\"}");
    EXPECT_EQ(set.status, 200) << set.raw;
    EXPECT_EQ(set.body, "{}");
    NRef<NObject> secrets = parse(ask("GET", "/connection/" + uid + "/credentials/extra").body);
    EXPECT_EQ(field(secrets.get(), key.c_str()), "pa55");
    NRef<NObject> shown = parse(ask("GET", "/connection/" + uid).body);
    EXPECT_EQ(field(shown.get(), key.c_str()), "<absent>");
    EXPECT_EQ(field(shown.get(), "has_password"), "true");

    EXPECT_EQ(ask("PUT", "/connection/" + uid + "/credentials", "{\"name\":\"x\"}").status, 400)
        << "only secret keys";
    EXPECT_EQ(ask("PUT", "/connection/" + uid + "/credentials", "{}").status, 200);
    EXPECT_EQ(ask("GET", "/connection/" + uid + "/credentials").body, "{}") << "an empty body clears them";
    EXPECT_EQ(ask("PUT", "/connection/" + uid + "/credentials", "{\"" + key + "\":\"again\"}").status, 200);
    EXPECT_EQ(ask("DELETE", "/connection/" + uid + "/credentials").status, 200);
    EXPECT_EQ(ask("GET", "/connection/" + uid + "/credentials").body, "{}");
    EXPECT_EQ(field(parse(ask("GET", "/connection/" + uid).body).get(), "has_password"), "<absent>");
}

// A VNC computer whose login the user chose not to keep (a credential prompt's "Save password" left
// unticked): every write either lands in the stored files and the keychain or answers an error.
TEST_F(WebAPIResourceTest, WritesOfSecretsLandOrAnswerAnError) {
    const std::string uid = addConnection(list_.get(), kQDConnectionTypeVNC, "Desk", "127.0.0.1");
    ASSERT_FALSE(uid.empty());
    stored(uid)->setNeedStoreAuth(false);  // as the prompt's answer leaves the computer
    startAPI(true);
    const std::string credentials = "/connection/" + uid + "/credentials";
    // No security type chosen: a VNC password would not be kept, so nothing is saved.
    Answer refused = ask("PUT", credentials, "{\"vncPassword\":\"pa55\"}");
    EXPECT_EQ(refused.status, 400) << refused.raw;
    EXPECT_EQ(field(parse(refused.body).get(), "error"), "Secret not kept");
    EXPECT_EQ(field(parse(refused.body).get(), "param"), "[\"vncPassword\"]");
    EXPECT_EQ(ask("GET", credentials).body, "{}");
    // The security type lands, then the password, then both read back from the files.
    Answer typed = ask("PUT", "/connection/" + uid, "{\"securityType\":2}");
    EXPECT_EQ(typed.status, 200) << typed.raw;
    Answer set = ask("PUT", credentials, "{\"vncPassword\":\"pa55\"}");
    EXPECT_EQ(set.status, 200) << set.raw;
    // Merging a password of another type is refused as well.
    Answer other = ask("PUT", "/connection/" + uid, "{\"ultra.password\":\"x\"}");
    EXPECT_EQ(other.status, 400) << other.raw;
    api_->stop();
    list_->stop();
    NRef<QDServerList> again = newServerList(folder_);
    ASSERT_TRUE(again);
    NRef<QDCommonSettings> server = again->serverWithUid(NString::stringWithUTF8String(uid.c_str()).get());
    auto* reread = ncast<RFBServerSettings>(server.get());
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->intForKey(NSTR("securityType")), 2);
    EXPECT_EQ(text(reread->stringForKey(NSTR("vncPassword")).get()), "pa55");
    again->stop();
}

// ---- cloud computers ----

// The member list is written item by item; its bytes are those of the JSON writer writing the list of
// entry dictionaries whole (keys made in the order name, uid, type, protocol; for cloud computers
// name, type, computer_id, connections), whatever the names hold.
TEST_F(WebAPIResourceTest, MemberListBytesAreThoseOfTheWholeListWritten) {
    const std::vector<std::string> names = {"plain", "quote \" and \\ back", "line\nbreak\ttab\x01",
                                            "Z\u00fcrich \u2603 \U0001F600", "<b>&amp;</b>"};
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_FALSE(addConnection(list_.get(), i % 2 ? kQDConnectionTypeRDP : kQDConnectionTypeVNC,
                                   names[i].c_str(), "10.0.0.9")
                         .empty());
    addCloudComputer(list_.get(), "M\"1", "Cloud <one>", {{"vnc", 5900}, {"rdp", 3390}});
    startAPI();
    Answer answer = ask("GET", "/group/__allServers__");
    ASSERT_EQ(answer.status, 200) << answer.raw;
    NRef<NArray> items = ncast<NArray>(parse(answer.body));
    ASSERT_TRUE(items && items->count() == names.size() + 1) << answer.body;

    NRef<NMutableArray> whole = NMutableArray::array();
    std::vector<std::string> shownNames;
    for (uint64_t i = 0; i < items->count(); ++i) {
        auto* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        ASSERT_TRUE(item);
        const bool cloud = field(item, "type") == "cloud";
        const char* const keys[] = {"name", cloud ? "type" : "uid", cloud ? "computer_id" : "type",
                                    cloud ? "connections" : "protocol"};
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        for (const char* key : keys) {
            NRef<NString> name = NString::stringWithUTF8String(key);
            if (NObject* value = item->objectForKeyNoRetain(name.get()))
                entry->setObjectForKey(value, name.get());
        }
        EXPECT_EQ(entry->count(), item->count()) << answer.body;
        whole->addObject(entry.get());
        if (!cloud) shownNames.push_back(field(item, "name"));
    }
    NRef<NData> written = NJSON::dataWithObject(whole.get());
    ASSERT_TRUE(written);
    EXPECT_EQ(answer.body, std::string(reinterpret_cast<const char*>(written->bytes()), written->length()));
    std::vector<std::string> sortedNames = names, sortedShown = shownNames;
    std::sort(sortedNames.begin(), sortedNames.end());
    std::sort(sortedShown.begin(), sortedShown.end());
    EXPECT_EQ(sortedShown, sortedNames);
}

// The list of a group is answered again from the last request only while nothing it shows has
// changed: after each change, made the way the program makes it (the window's editor writing into the
// stored object or saving a copy, the list adding, removing or regrouping, a request of the API), the
// very next answer shows the list as it is now.
TEST_F(WebAPIResourceTest, MemberListsShowEveryChangeInTheNextAnswer) {
    const std::string first = addConnection(list_.get(), kQDConnectionTypeVNC, "Alpha", "10.0.0.1");
    const std::string second = addConnection(list_.get(), kQDConnectionTypeRDP, "Beta", "10.0.0.2");
    ASSERT_FALSE(first.empty() || second.empty());
    startAPI();
    const std::string group = created("PUT", "/group", "{\"name\":\"Lab\"}");
    ASSERT_FALSE(group.empty());
    list_->setCategoriesForServer(
        NArray::arrayWithObject(NString::stringWithUTF8String(group.c_str()).get()).get(),
        NString::stringWithUTF8String(first.c_str()).get());
    auto item = [&](const std::string& uid) { return stored(uid); };
    NRef<NMutableString> editable = NMutableString::stringWithString(NSTR("Typed"));
    // Each change is made twice (once for each list checked), with another value each time.
    struct Case {
        const char* change;
        std::function<void(int round)> make;
    };
    auto named = [](const char* stem, int round) {
        return NString::stringWithUTF8String((stem + std::to_string(round)).c_str());
    };
    std::vector<std::string> added;
    const Case cases[] = {
        {"the editor writes a name into the stored object",
         [&](int round) { (void)item(first)->setObjectForKey(named("Alpha ", round).get(), kRFBKeyName); }},
        {"the editor writes another protocol into the stored object",
         [&](int round) {
             (void)item(second)->setObjectForKey(round ? kQDConnectionTypeRDP : kQDConnectionTypeVNC,
                                                 kRFBKeyConnectionType);
         }},
        {"a changed copy is saved",
         [&](int round) {
             NRef<NObject> copied = item(second)->copy();
             NRef<RFBServerSettings> copy(ncast<RFBServerSettings>(copied.get()));
             ASSERT_TRUE(copy);
             (void)copy->setObjectForKey(named("Beta ", round).get(), kRFBKeyName);
             NResult saved = NResultFail;
             (void)list_->saveServer(copy.get(), &saved);
             ASSERT_EQ(saved, NResultOK);
         }},
        {"a name that is an editable text, edited afterwards",
         [&](int) {
             (void)item(first)->setObjectForKey(editable.get(), kRFBKeyName);
             ASSERT_EQ(ask("GET", "/group/__allServers__").status, 200);
             ASSERT_EQ(ask("GET", "/group/" + group).status, 200);
             editable->appendUTF8String(" more");
         }},
        {"a computer is added to the list and the group",
         [&](int round) {
             added.push_back(addConnection(list_.get(), kQDConnectionTypeQDP,
                                           ("Gamma " + std::to_string(round)).c_str(), "10.0.0.3"));
             ASSERT_FALSE(added.back().empty());
             list_->setCategoriesForServer(
                 NArray::arrayWithObject(NString::stringWithUTF8String(group.c_str()).get()).get(),
                 NString::stringWithUTF8String(added.back().c_str()).get());
         }},
        {"the API renames a computer",
         [&](int round) {
             ASSERT_EQ(
                 ask("PUT", "/connection/" + second, "{\"name\":\"Beta API " + std::to_string(round) + "\"}")
                     .status,
                 200);
         }},
        {"a computer is removed",
         [&](int round) {
             list_->removeServerWithUid(NString::stringWithUTF8String(added.at(size_t(round)).c_str()).get(),
                                        false);
         }},
        {"a computer leaves the group",
         [&](int round) {
             list_->setCategoriesForServer(
                 NArray::array().get(),
                 NString::stringWithUTF8String(round ? first.c_str() : second.c_str()).get());
         }},
    };
    // What a list shows of its members, and what the server list holds for the group.
    auto shown = [&](const std::string& path) {
        std::vector<std::string> out;
        NRef<NArray> items = ncast<NArray>(parse(ask("GET", path).body));
        for (uint64_t i = 0; items && i < items->count(); ++i) {
            NObject* each = items->objectAtIndexNoRetain(i);
            out.push_back(field(each, "uid") + " " + field(each, "name") + " " + field(each, "protocol"));
        }
        return out;
    };
    auto held = [&](const char* groupUid) {
        std::vector<std::string> out;
        NRef<NArray> members =
            list_->groupScannerWithUid(NString::stringWithUTF8String(groupUid).get())->discoveredServers();
        NFOREACH(RFBServerSettings, each, members.get()) {
            NRef<NString> protocol =
                WDispatcherImpl::protocolName(each->stringForKey(kRFBKeyConnectionType).get());
            out.push_back(text(each->stringForKey(kRFBKeyServerUid).get()) + " " +
                          text(each->stringForKey(kRFBKeyName).get()) + " " + text(protocol.get()));
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Each list is asked for twice before the change (the second answer may be the kept one),
        // and checked right after it, before any other list is asked for.
        int round = 0;
        for (const std::string& path : {std::string("/group/__allServers__"), "/group/" + group}) {
            ASSERT_EQ(shown(path), held(path.substr(7).c_str()));
            ASSERT_EQ(shown(path), held(path.substr(7).c_str()));
            c.make(round++);
            EXPECT_EQ(shown(path), held(path.substr(7).c_str())) << path;
            // Asked again with nothing changed: the same answer.
            EXPECT_EQ(shown(path), held(path.substr(7).c_str())) << path;
        }
    }
    EXPECT_EQ(held("__allServers__").size(), 2u);
    EXPECT_TRUE(held(group.c_str()).empty());
}

TEST_F(WebAPIResourceTest, CloudComputersTheirConnectionsAndSettings) {
    addCloudComputer(list_.get(), "M1", "Cloud <one>", {{"vnc", 5900}, {"rdp", 3390}});
    startAPI();
    NRef<NArray> connections = ncast<NArray>(parse(ask("GET", "/computer/M1/connections").body));
    ASSERT_TRUE(connections && connections->count() == 2);
    EXPECT_EQ(field(connections->objectAtIndexNoRetain(0), "protocol"), "vnc");
    EXPECT_EQ(field(connections->objectAtIndexNoRetain(0), "port"), "<absent>") << "the default port";
    EXPECT_EQ(field(connections->objectAtIndexNoRetain(1), "protocol"), "rdp");
    EXPECT_EQ(field(connections->objectAtIndexNoRetain(1), "port"), "3390");
    NRef<NObject> computer = parse(ask("GET", "/computer/M1").body);
    EXPECT_EQ(field(computer.get(), "name"), "Cloud <one>");
    EXPECT_EQ(field(computer.get(), "serverUid"), "<absent>");

    Answer page = ask("GET", "/group/__allServers__?output=html");
    EXPECT_NE(
        page.body.find("<tr><td>cloud</td><td>Cloud &lt;one&gt;</td><td>M1</td><td>vnc5900 rdp3390 </td>"
                       "<td><a href=\"/computer/M1/actions\">actions</a></td></tr>"),
        std::string::npos)
        << page.body;

    Answer put = ask("PUT", "/computer/M1/rdp_3390", "{\"notes\":\"night shift\"}");
    EXPECT_EQ(put.status, 200) << put.raw;
    NRef<NObject> sub = parse(ask("GET", "/computer/M1/rdp_3390").body);
    EXPECT_EQ(field(sub.get(), "notes"), "night shift");
    EXPECT_EQ(field(sub.get(), "address"), "<absent>") << "the reduced form";
    EXPECT_EQ(field(sub.get(), "name"), "<absent>");

    struct Refusal {
        const char* method;
        const char* target;
        const char* body;
        int status;
        const char* error;
    };
    const Refusal refusals[] = {
        {"GET", "/computer", "", 404, "Bad path"},
        {"GET", "/computer/M1/rdp/notes", "", 404, "Bad path"},
        {"GET", "/computer/M9", "", 404, "Computer not found"},
        {"GET", "/computer/M1/rdp/credentials", "", 403, nullptr},
        {"PUT", "/computer/M1/a/b/c", "{}", 404, "Bad path"},
        {"PUT", "/computer/M1", "3", 400, "Bad parameters dictionary"},
        {"PUT", "/computer/M9", "{}", 404, "Machine not found"},
        {"PUT", "/computer/M1/actions", "{}", 404, "Subsettings not found"},
        {"PUT", "/computer/M1", "{\"agent.machineUID\":\"M2\"}", 400, "Bad field"},
        {"DELETE", "/computer", "", 404, "Missing computer id"},
        {"DELETE", "/computer/M9", "", 404, "Wrong computer id"},
        {"DELETE", "/computer/M1/M1%20RDP%203390/x", "", 404, "Unknown subsetting subpath"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::string(r.method) + " " + r.target);
        Answer answer = ask(r.method, r.target, r.body);
        EXPECT_EQ(answer.status, r.status) << answer.raw;
        if (r.error) {
            EXPECT_EQ(field(parse(answer.body).get(), "error"), r.error);
        }
    }
    Answer removed = ask("DELETE", "/computer/M1/M1%20RDP%203390");
    EXPECT_EQ(removed.status, 200) << removed.raw;
    EXPECT_EQ(field(parse(ask("GET", "/computer/M1/rdp_3390").body).get(), "notes"), "<absent>");
}

// ---- shared credentials, SSH servers and RD gateways ----

TEST_F(WebAPIResourceTest, SharedCredentialsListWithoutSecrets) {
    startAPI(true);
    const std::string uid =
        created("PUT", "/credentials",
                "{\"name\":\"Ops\",\"username\":\"root\",\"password\":\"pw1\",\"notes\":\"n\"}");
    ASSERT_NE(uid, "<absent>");
    NRef<NArray> listed = ncast<NArray>(parse(ask("GET", "/credentials").body));
    ASSERT_TRUE(listed && listed->count() == 1);
    EXPECT_EQ(field(listed->objectAtIndexNoRetain(0), "password"), "<absent>");
    EXPECT_EQ(field(listed->objectAtIndexNoRetain(0), "has_password"), "true");
    EXPECT_EQ(field(listed->objectAtIndexNoRetain(0), "username"), "root");
    EXPECT_EQ(field(parse(ask("GET", "/credentials/" + uid).body).get(), "password"), "pw1");

    // Merge: only the named values change.
    EXPECT_EQ(ask("PUT", "/credentials/" + uid, "{\"name\":\"Ops 2\"}").body, "{}");
    NRef<NObject> one = parse(ask("GET", "/credentials/" + uid).body);
    EXPECT_EQ(field(one.get(), "name"), "Ops 2");
    EXPECT_EQ(field(one.get(), "password"), "pw1");

    const struct {
        std::string target;
        const char* body;
        int status;
        const char* error;
    } refusals[] = {
        {"/credentials/" + uid, "{\"password\":null}", 400, "Fields not validated"},
        {"/credentials/" + uid, "{\"uid\":\"other\"}", 400, "Bad field"},
        {"/credentials/" + uid, "{\"colour\":\"red\"}", 400, "Bad field"},
        {"/credentials/" + uid, "{\"password\":5}", 400, "Bad field"},
        {"/credentials", "{\"name\":\"no password\"}", 400, "Fields not validated"},
        {"/credentials/nope", "{}", 404, "No credentials with this UID"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.target + " " + r.body);
        Answer answer = ask("PUT", r.target, r.body);
        EXPECT_EQ(answer.status, r.status) << answer.raw;
        EXPECT_EQ(field(parse(answer.body).get(), "error"), r.error);
    }
    EXPECT_EQ(field(parse(ask("GET", "/credentials/" + uid).body).get(), "password"), "pw1");
    EXPECT_EQ(ncast<NArray>(parse(ask("GET", "/credentials").body))->count(), 1u);

    EXPECT_EQ(ask("DELETE", "/credentials/" + uid).body, "{}");
    EXPECT_EQ(field(parse(ask("DELETE", "/credentials/" + uid).body).get(), "error"),
              "Credentials not found");
    EXPECT_EQ(ask("GET", "/credentials").body, "[]");
}

TEST_F(WebAPIResourceTest, TunnelServersAreReplacedWhole) {
    startAPI(true);
    struct Kind {
        const char* resource;
        const char* list;
        const char* create;
        const char* replace;  // leaves out the password
        const char* invalid;
        const char* missing;
    };
    const Kind kinds[] = {
        {"sshserver", "sshservers",
         "{\"host\":\"jump.local\",\"port\":2222,\"username\":\"ops\",\"auth_type\":\"password\","
         "\"password\":\"pw\"}",
         "{\"host\":\"jump2.local\",\"username\":\"ops\",\"auth_type\":\"password\"}",
         "{\"host\":\"\",\"username\":\"x\"}", "No sshserver with this UID"},
        {"rdgateway", "rdgateways",
         "{\"host\":\"gw.local\",\"port\":443,\"username\":\"ops\",\"password\":\"pw\",\"domain\":\"CORP\"}",
         "{\"host\":\"gw2.local\",\"username\":\"ops\"}", "{\"host\":\"gw.local\",\"port\":70000}",
         "No rdgateway with this UID"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.resource);
        const std::string base = std::string("/") + k.resource;
        const std::string uid = created("PUT", base, k.create);
        ASSERT_NE(uid, "<absent>");
        NRef<NArray> listed = ncast<NArray>(parse(ask("GET", std::string("/") + k.list).body));
        ASSERT_TRUE(listed && listed->count() == 1);
        EXPECT_EQ(field(listed->objectAtIndexNoRetain(0), "uid"), uid);
        EXPECT_EQ(field(listed->objectAtIndexNoRetain(0), "password"), "<absent>");
        EXPECT_EQ(field(listed->objectAtIndexNoRetain(0), "has_password"), "true");
        EXPECT_EQ(field(parse(ask("GET", std::string("/") + k.list + "/" + uid).body).get(), "password"),
                  "pw");

        Answer replaced = ask("PUT", base + "/" + uid, k.replace);
        EXPECT_EQ(replaced.status, 200) << replaced.raw;
        EXPECT_EQ(replaced.body, "{}");
        NRef<NObject> one = parse(ask("GET", std::string("/") + k.list + "/" + uid).body);
        EXPECT_NE(field(one.get(), "host").find("2.local"), std::string::npos);
        EXPECT_EQ(field(one.get(), "port"), "<absent>") << "what the body leaves out is removed";
        EXPECT_EQ(field(one.get(), "password"), "<absent>") << "the secret is cleared";
        EXPECT_EQ(field(one.get(), "uid"), uid);

        EXPECT_EQ(ask("PUT", base + "/" + uid, k.invalid).status, 400);
        EXPECT_EQ(field(parse(ask("PUT", base + "/" + uid, "{\"uid\":\"other\"}").body).get(), "error"),
                  "Bad field");
        EXPECT_EQ(field(parse(ask("PUT", base + "/" + uid, "{\"shell\":\"sh\"}").body).get(), "error"),
                  "Bad field");
        EXPECT_EQ(field(parse(ask("PUT", base + "/nope", "{}").body).get(), "error"), k.missing);
        EXPECT_NE(field(parse(ask("GET", std::string("/") + k.list + "/" + uid).body).get(), "host")
                      .find("2.local"),
                  std::string::npos)
            << "refused changes saved nothing";

        EXPECT_EQ(ask("DELETE", base + "/" + uid).body, "{}");
        EXPECT_EQ(ask("GET", std::string("/") + k.list).body, "[]");
        EXPECT_EQ(ask("DELETE", base + "/" + uid).status, 404);
    }
    // Refusals name what the client sent: the API's keys.
    const struct {
        const char* body;
        const char* error;
        const char* param;
    } refusals[] = {
        {"{\"host\":\"j\",\"username\":\"u\",\"auth_type\":\"public_key\",\"private_key\":\"-----BEGIN\"}",
         "Bad field", "private_key"},
        {"{\"host\":\"j\",\"username\":\"u\",\"port\":\"22\"}", "Bad field", "port"},
        {"{\"host\":\"j\",\"username\":\"u\",\"auth_type\":\"public_key\",\"passphrase\":\"pp\"}",
         "Fields not validated", "[{\"message\":\"Import SSH private key.\",\"key\":\"private_key\"}]"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.body);
        Answer answer = ask("PUT", "/sshserver", r.body);
        EXPECT_EQ(answer.status, 400) << answer.raw;
        EXPECT_EQ(field(parse(answer.body).get(), "error"), r.error);
        EXPECT_EQ(field(parse(answer.body).get(), "param"), r.param);
    }
    EXPECT_EQ(ask("GET", "/sshservers").body, "[]");
}

// docs/webapi.md lists every key a computer's body may name: each key of the program's editor forms
// for every protocol, in the states that show more of them, and every secret key.
TEST(WebAPIDocs, EveryFieldAClientMaySendIsListed) {
    const std::string docs = readFile(std::string(QUENDAL_WEBAPI_SCRIPTS) + "/../../docs/webapi.md");
    ASSERT_FALSE(docs.empty());
    struct State {
        NString* type;
        const char* key;  // null: a new computer as it is
        NRef<NObject> value;
    };
    const State states[] = {
        {kQDConnectionTypeVNC, nullptr, nullptr},
        {kQDConnectionTypeVNC, "securityType", NNumber::numberWithInt(2)},
        {kQDConnectionTypeVNC, "securityType", NNumber::numberWithInt(30)},
        {kQDConnectionTypeVNC, "securityType", NNumber::numberWithInt(113)},
        {kQDConnectionTypeVNC, "securityType", NNumber::numberWithInt(259)},
        {kQDConnectionTypeVNC, "ssh.useTunnel", NNumber::numberWithBool(true)},
        {kQDConnectionTypeRDP, nullptr, nullptr},
        {kQDConnectionTypeRDP, "rdp.redirectFilesMode",
         NString::stringWithUTF8String("rdp.redirectDisksMode.customFolder")},
        {kQDConnectionTypeQDP, nullptr, nullptr},
        {kQDConnectionTypeSSH, nullptr, nullptr},
    };
    for (const State& state : states) {
        NRef<RFBServerSettings> settings =
            RFBServerSettings::settingsWithConnectionType(state.type, NSTR("a"), NSTR("b"), nullptr);
        ASSERT_TRUE(settings);
        if (state.key)
            (void)settings->setObjectForKey(state.value.get(),
                                            NString::stringWithUTF8String(state.key).get());
        NRef<NMutableArray> keys = WDispatcherImpl::formKeys(settings.get());
        EXPECT_GT(keys->count(), 3u) << text(state.type) << ": the program's forms";
        keys->addObjectsFromArray(settings->secretKeys().get());
        NFOREACH(NString, key, keys.get()) {
            EXPECT_NE(docs.find("`" + text(key.get()) + "`"), std::string::npos)
                << text(state.type) << " " << (state.key ? state.key : "") << ": `" << text(key.get()) << "`";
        }
    }
}

// ---- as another program uses it ----

TEST_F(WebAPIResourceTest, CurlScriptDrivesEveryResource) {
    for (const char* tool : {"bash", "curl", "jq"})
        if (!haveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    startAPI(true);
    const std::string script = std::string(QUENDAL_WEBAPI_SCRIPTS) + "/resources_e2e.sh";
    const std::string base = "http://127.0.0.1:" + std::to_string(v4_->port());
    std::string output;
    int status = -1;
    std::atomic<bool> done{false};
    std::thread client([&] {
        status = runTool({"bash", script, base, "api:s3cret"}, &output);
        done = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }, 600.0));
    client.join();
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(actions_, std::vector<std::string>{"control"});
    EXPECT_EQ(list_->servers()->count(), 0u) << "the script removed what it made";
}

}  // namespace
}  // namespace webapitest
