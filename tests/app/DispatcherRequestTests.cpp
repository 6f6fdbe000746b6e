// The requests from outside: the readers of links, arguments and quick-connect texts; links and
// command lines through the Dispatcher (fake session objects, see DispatcherTestSupport.h); the
// queue before start; connection files written by python; a hostile "stored" link.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DispatcherTestSupport.h"
#include "app/QDDispatcherRequests.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManager.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/LogCapture.h"

namespace {

using namespace dispatchertest;

NRef<NArray> dispatcherRequestArgs(const std::vector<std::string>& items) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const std::string& item : items) array->addObject(str(item).get());
    return NArray::arrayWithArray(array.get());
}

std::string dispatcherRequestValue(RFBServerSettings* settings, NString* key) {
    NRef<NObject> value = settings->objectForKey(key);
    if (!value) return "<none>";
    if (NString* s = ncast<NString>(value.get())) return text(s);
    if (NNumber* n = ncast<NNumber>(value.get())) return std::to_string(n->longLongValue());
    return "<other>";
}

TEST(DispatcherReaders, RedactsSecretsOfLinksAndArguments) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"quendal://h?type=vnc&password=secret", "quendal://h?type=vnc&password=<REDACTED>"},
        {"vnc://user:pw@host:5901/?x=1", "vnc://user:<REDACTED>@host:5901/?x=1"},
        {"quendal://h?type=qdp#token=abc&x=1", "quendal://h?type=qdp#token=<REDACTED>&x=1"},
        {"quendal://h?sshTunnelPassword=a&accessCode=7&pass%77ord=z&cloudConnectTicket=t&v=2",
         "quendal://h?sshTunnelPassword=<REDACTED>&accessCode=<REDACTED>&pass%77ord=<REDACTED>"
         "&cloudConnectTicket=<REDACTED>&v=2"},
        {"quendal://stored?byName=Alpha&fullscreen=yes", "quendal://stored?byName=Alpha&fullscreen=yes"},
        {"/home/me/Office.rdp", "/home/me/Office.rdp"},
        {"mailto:a@b", "mailto:a@b"},
        {"?&&=&token", "?&&=&token"},
    };
    for (const Case& c : cases) EXPECT_EQ(qdRedactedRequestText(c.in), c.out) << c.in;
    NRef<NString> shown = qdRedactedArguments(dispatcherRequestArgs({"-v", "vnc://h?password=p"}).get());
    EXPECT_EQ(text(shown), "[-v, vnc://h?password=<REDACTED>]");
}

// Links inside links (a parameter's value, plain or percent-encoded once or twice), several schemes
// and fragments: every user password and every secret parameter is hidden wherever it sits, a user
// without a password and everything else stay as they are, and a redacted text stays as it is when
// redacted again.
TEST(DispatcherReaders, RedactsEveryLinkInsideALink) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"quendal://stored?byName=x&next=vnc://u:secret@h",
         "quendal://stored?byName=x&next=vnc://u:<REDACTED>@h"},
        {"vnc://a:one@h1?next=rdp://b:two@h2", "vnc://a:<REDACTED>@h1?next=rdp://b:<REDACTED>@h2"},
        {"quendal://h#next=vnc://u:pw@h2&x=1", "quendal://h#next=vnc://u:<REDACTED>@h2&x=1"},
        {"a://x:y@h/z://p:q@r", "a://x:<REDACTED>@h/z://p:<REDACTED>@r"},
        {"ssh://u:pw@h:22/path?x=1#frag", "ssh://u:<REDACTED>@h:22/path?x=1#frag"},
        {"vnc://u:p@ss@h:5901", "vnc://u:<REDACTED>@h:5901"},
        {"vnc://u:p&ss@h", "vnc://u:<REDACTED>@h"},
        {"quendal://h?next=vnc://u:secret@h2&token=z:w@k",
         "quendal://h?next=vnc://u:<REDACTED>@h2&token=<REDACTED>"},
        // A user without a password, a host with a port, a mail address: nothing secret.
        {"quendal://h?next=vnc://u@h2:5901&mail=a@b", "quendal://h?next=vnc://u@h2:5901&mail=a@b"},
        {"vnc://h:5901?next=rdp://h2:3389", "vnc://h:5901?next=rdp://h2:3389"},
        // The secret parameters of a link inside a link.
        {"quendal://stored?byName=x&next=vnc://h?password=secret&y=2",
         "quendal://stored?byName=x&next=vnc://h?password=<REDACTED>&y=2"},
        {"quendal://h?type=vnc&password=a?b#c", "quendal://h?type=vnc&password=<REDACTED>#c"},
        // Percent-encoded separators: once, in either letter case, partly, and twice.
        {"quendal://h?next=vnc%3A%2F%2Fu%3Asecret%40h2", "quendal://h?next=vnc%3A%2F%2Fu%3A<REDACTED>%40h2"},
        {"quendal://h?next=vnc%3a%2f%2fu%3asecret%40h2", "quendal://h?next=vnc%3a%2f%2fu%3a<REDACTED>%40h2"},
        {"quendal://h?next=vnc:%2F%2Fu:secret@h2", "quendal://h?next=vnc:%2F%2Fu:<REDACTED>@h2"},
        {"quendal://h?next=vnc%253A%252F%252Fu%253Asecret%2540h2",
         "quendal://h?next=vnc%253A%252F%252Fu%253A<REDACTED>%2540h2"},
        {"quendal://h?next=vnc%3A%2F%2Fh%3Fpassword%3Dsecret%26x%3D1",
         "quendal://h?next=vnc%3A%2F%2Fh%3Fpassword%3D<REDACTED>%26x%3D1"},
        {"quendal://h?name=Tom%20%26%20Jerry", "quendal://h?name=Tom%20%26%20Jerry"},
        // The fuzz target's reproducer: a second "://" after a fragment.
        {"#token=://#://:@", "#token=<REDACTED>#://:<REDACTED>@"},
        {"a://b://c:d@e", "a://b://c:<REDACTED>@e"},
        {"#x=://#://u:p@", "#x=://#://u:<REDACTED>@"},
    };
    for (const Case& c : cases) {
        const std::string once = qdRedactedRequestText(c.in);
        EXPECT_EQ(once, c.out) << c.in;
        EXPECT_EQ(qdRedactedRequestText(once), once) << c.in;
    }
}

TEST(DispatcherReaders, QuickConnectTexts) {
    struct Case {
        const char* in;
        bool ok;
        const char* address;
        const char* type;
        int64_t port;
    };
    const Case cases[] = {
        {"MACHINE TARN", true, "MACHINE", "connectionTypeQDP", 0},
        {"10.0.0.1 VNC", true, "10.0.0.1", "connectionTypeVNC", 5900},
        {"10.0.0.1 VNC 5901", true, "10.0.0.1", "connectionTypeVNC", 5901},
        // The same grammar as the server list's: single blanks, so blanks in a row leave an empty word.
        {"10.0.0.1   VNC 5901", false, nullptr, nullptr, 0},
        {"host RDP", true, "host", "connectionTypeRDP", 3389},
        {"host RDP 0", true, "host", "connectionTypeRDP", 0},
        {"host RDP 65536", false, nullptr, nullptr, 0},
        {"host RDP 12x", true, "host", "connectionTypeRDP", 0},
        {"host vnc", false, nullptr, nullptr, 0},
        {"host", false, nullptr, nullptr, 0},
        {"", false, nullptr, nullptr, 0},
        {" VNC", false, nullptr, nullptr, 0},
        {"a VNC 1 extra", true, "a", "connectionTypeVNC", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        QDQuickConnectText parsed = qdParseQuickConnectString(str(c.in).get());
        EXPECT_EQ(parsed.status.isOK(), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(parsed.connection);
            continue;
        }
        EXPECT_EQ(text(parsed.address), c.address);
        EXPECT_EQ(text(parsed.connection->connectionType()), c.type);
        EXPECT_EQ(parsed.connection->port(), c.port);
    }
}

TEST(DispatcherReaders, ArgumentKindsAndLinkForms) {
    TempFolder folder("dispatcher-args");
    { std::ofstream(folder.file("talk.qdrec")) << "x"; }
    NRef<NFileManager> files = NFileManager::defaultManager();
    struct KindCase {
        std::string argument;
        QDArgumentKind kind;
    };
    const KindCase kinds[] = {
        {"-v", QDArgumentKind::kSwitch},
        {"  --Managed", QDArgumentKind::kSwitch},
        {folder.file("talk.qdrec"), QDArgumentKind::kFile},
        {"vnc://office.example", QDArgumentKind::kURL},
    };
    for (const KindCase& c : kinds)
        EXPECT_EQ(qdArgumentKind(str(c.argument).get(), files.get()), c.kind) << c.argument;
    // Without a file manager a path is no file, and a path is no link.
    EXPECT_EQ(qdArgumentKind(str(folder.file("talk.qdrec")).get(), nullptr), QDArgumentKind::kIgnored);
    EXPECT_EQ(qdArgumentKind(nullptr, files.get()), QDArgumentKind::kIgnored);

    struct LinkCase {
        const char* link;
        bool stored;
        bool fullscreen;
        const char* byName;  // null: none
        const char* host;
    };
    const LinkCase links[] = {
        {"quendal://stored?byName=Alpha&fullscreen=YES", true, true, "Alpha", "stored"},
        {"quendal://STORED#byName=Alpha&fullscreen=no", true, false, "Alpha", "STORED"},
        {"quendal://stored?fullscreen", true, false, nullptr, "stored"},
        {"vnc://box._rfb._tcp.local:5901?fullscreen=yes", false, true, nullptr, "box.local"},
        {"vnc://a._rfb._tcp._rfb._tcp.local", false, false, nullptr, "a.local"},
    };
    for (const LinkCase& c : links) {
        SCOPED_TRACE(c.link);
        QDURLRequest request = qdReadURLRequest(str(c.link).get());
        ASSERT_TRUE(request.url);
        EXPECT_EQ(request.stored, c.stored);
        EXPECT_EQ(request.fullscreen, c.fullscreen);
        EXPECT_EQ(request.byName ? text(request.byName) : std::string("-"), c.byName ? c.byName : "-");
        EXPECT_EQ(text(request.url->host()), c.host);
    }
}

class DispatcherRequests : public DispatcherFixture {};

// Every link form and error through processURL and, the same, as a command line.
TEST_F(DispatcherRequests, LinksOpenSessionsOrShowTheirError) {
    setMode(1);
    struct Case {
        const char* link;
        const char* alert;  // null: a session opens
        const char* uid;    // the session's computer (stored), or null
        const char* address;
        bool fullscreen;
        bool fileTransfer;
    };
    const Case cases[] = {
        {"quendal://stored?byName=alpha&fullscreen=YES", nullptr, kAlphaUid, "10.0.0.1", true, false},
        {"quendal://STORED?byName=DELTA", nullptr, kDeltaUid, "10.0.0.4", false, false},
        {"vnc://box._rfb._tcp.local:5901", nullptr, nullptr, "box.local", false, false},
        {"quendal://office.example?type=qdp_ft&fullscreen=yes", nullptr, nullptr, "office.example", true,
         true},
        {"quendal://stored?fullscreen=yes", "URL error: Specify the 'byName' parameter.", nullptr, nullptr,
         false, false},
        {"quendal://stored?byName=Nobody", "URL error: The server 'Nobody' was not found.", nullptr, nullptr,
         false, false},
        {"quendal://office.example", "URL error: URL must contain 'type' parameter", nullptr, nullptr, false,
         false},
        {"quendal://office.example?type=fax&token=t1", "URL error: Unknown connection type 'fax'", nullptr,
         nullptr, false, false},
        {"quendal:///?type=vnc", "URL error: Host is not set", nullptr, nullptr, false, false},
        {"vnc://office.example:99999", "URL error: Parse error", nullptr, nullptr, false, false},
    };
    for (bool viaArguments : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.link) + (viaArguments ? " (arguments)" : ""));
            alerts_.clear();
            // An argument that does not parse as a link is ignored without a message.
            bool unparsable = std::string(c.alert ? c.alert : "") == "URL error: Parse error";
            if (viaArguments && unparsable) {
                EXPECT_FALSE(dispatcher_->processArguments(dispatcherRequestArgs({c.link}).get()));
                EXPECT_TRUE(alerts_.empty());
                continue;
            }
            bool opened = viaArguments
                              ? dispatcher_->processArguments(dispatcherRequestArgs({"-v", c.link}).get())
                              : dispatcher_->processURL(str(c.link).get());
            EXPECT_EQ(opened, c.alert == nullptr);
            if (c.alert) {
                EXPECT_EQ(alerts_, std::vector<std::string>{c.alert});
                EXPECT_EQ(recordCount(), 0u);
                continue;
            }
            EXPECT_TRUE(alerts_.empty());
            ASSERT_EQ(recordCount(), 1u);
            NRef<RFBServerSettings> settings = fake(0)->settings();
            if (c.uid) {
                EXPECT_EQ(text(settings->serverUid()), c.uid);
            }
            EXPECT_EQ(text(settings->address()), c.address);
            EXPECT_EQ(settings->boolForKey(kRFBServerSettingsKeyViewerStartFullscreen), c.fullscreen);
            EXPECT_TRUE(settings->boolForKey(kQDDispatcherDoNotSaveKey));  // a link's session is never saved
            EXPECT_EQ(record(0)->flags(), c.fileTransfer ? QDConnectionFlagFileTransfer : 0u);
            dispatcher_->dropConnection(record(0), nullptr);
        }
    }
    // The stored computers themselves are untouched.
    EXPECT_FALSE(stored(kAlphaUid)->boolForKey(kQDDispatcherDoNotSaveKey));
    EXPECT_FALSE(stored(kAlphaUid)->boolForKey(kRFBServerSettingsKeyViewerStartFullscreen));
}

TEST_F(DispatcherRequests, LinksAndArgumentsAreLoggedRedacted) {
    LogCapture log;
    (void)dispatcher_->processArguments(
        dispatcherRequestArgs({"quendal://office.example?type=fax&password=hunter2&accessCode=4711"}).get());
    std::string all = log.text();
    EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
    EXPECT_EQ(all.find("4711"), std::string::npos) << all;
    EXPECT_NE(all.find("password=<REDACTED>"), std::string::npos) << all;
    EXPECT_EQ(alerts_.size(), 1u);
}

TEST_F(DispatcherRequests, QueuedRequestsRunOnceInOrderAtStart) {
    setMode(1);
    dispatcher_->queueArguments(dispatcherRequestArgs({"vnc://one.example"}).get());
    dispatcher_->queueArguments(dispatcherRequestArgs({}).get());
    dispatcher_->queueArguments(dispatcherRequestArgs({"-v", "vnc://two.example", "nothing at all"}).get());
    dispatcher_->queueArguments(nullptr);
    EXPECT_EQ(recordCount(), 0u);
    EXPECT_EQ(dispatcher_->pendingArgumentListCount(), 3u);
    EXPECT_TRUE(dispatcher_->hasEmptyArgumentList());
    EXPECT_FALSE(dispatcher_->isStarted());

    dispatcher_->processDelayedArguments();
    EXPECT_TRUE(dispatcher_->isStarted());
    EXPECT_EQ(mainWindowActivations_, 1);  // the empty request
    ASSERT_EQ(recordCount(), 2u);
    EXPECT_EQ(text(fake(0)->settings()->address()), "one.example");
    EXPECT_EQ(text(fake(1)->settings()->address()), "two.example");
    EXPECT_EQ(dispatcher_->pendingArgumentListCount(), 0u);

    dispatcher_->processDelayedArguments();  // once only
    EXPECT_EQ(recordCount(), 2u);
    EXPECT_EQ(mainWindowActivations_, 1);
    // After start a request runs at once; an empty one does nothing here.
    dispatcher_->queueArguments(dispatcherRequestArgs({"vnc://three.example"}).get());
    dispatcher_->queueArguments(dispatcherRequestArgs({}).get());
    ASSERT_EQ(recordCount(), 3u);
    EXPECT_EQ(text(fake(2)->settings()->address()), "three.example");
    EXPECT_EQ(mainWindowActivations_, 1);
}

// Whether a start opens something decides when its main window is made: a link or an existing file
// in any queued list does; switches, Qt's option values, empty lists and plain words do not.
TEST_F(DispatcherRequests, QueuedRequestsTellWhetherTheyOpenSomething) {
    TempFolder folder("dispatcher-queued");
    { std::ofstream(folder.file("session.vnc")) << "[connection]\nhost=one.example\n"; }
    struct QueuedCase {
        std::vector<std::vector<std::string>> lists;
        bool opens;
    };
    const QueuedCase cases[] = {
        {{}, false},
        {{{}}, false},
        {{{"-v", "--gl:auto", "--appcast=http://127.0.0.1:9/feed.xml"}}, false},
        {{{"nothing at all"}}, false},
        {{{"-v"}, {"vnc://one.example"}}, true},
        {{{"quendal://stored?byName=alpha"}}, true},
        {{{folder.file("session.vnc")}}, true},
        {{{folder.file("missing.vnc")}}, false},
    };
    for (const QueuedCase& c : cases) {
        NRef<QDDispatcher> fresh = nnew<QDDispatcher>();
        fresh->setClassFactory(factory_.get());
        for (const std::vector<std::string>& list : c.lists)
            fresh->queueArguments(dispatcherRequestArgs(list).get());
        SCOPED_TRACE(c.lists.empty() || c.lists.back().empty() ? std::string("(none)")
                                                               : c.lists.back().back());
        EXPECT_EQ(fresh->hasQueuedRequest(), c.opens);
    }
}

// An argument list is the Dispatcher's only until it has been handed on: queued before the start it
// is let go once processed, and after the start it is never kept.
TEST_F(DispatcherRequests, NoArgumentListOutlivesItsHandOver) {
    NRef<NArray> early = dispatcherRequestArgs({"vnc://user:hunter2@one.example"});
    NRef<NArray> late = dispatcherRequestArgs({"quendal://office.example?type=fax&password=hunter2"});
    const uint32_t alone = early->retainCount();
    dispatcher_->queueArguments(early.get());
    EXPECT_GT(early->retainCount(), alone);  // waits for the start
    dispatcher_->processDelayedArguments();
    EXPECT_EQ(early->retainCount(), alone);
    EXPECT_EQ(dispatcher_->pendingArgumentListCount(), 0u);
    dispatcher_->queueArguments(late.get());
    EXPECT_EQ(late->retainCount(), alone);
    EXPECT_EQ(dispatcher_->pendingArgumentListCount(), 0u);
}

// What the main window's quick-connect field takes: links and quick-connect texts connect; every other
// text opens nothing and answers the message the window shows (secrets replaced).
TEST_F(DispatcherRequests, TypedAddressesConnectOrSayWhyNot) {
    setMode(1);
    TempFolder folder("dispatcher-typed");
    { std::ofstream(folder.file("notes.txt")) << "not a connection"; }
    struct Case {
        std::string typed;
        const char* type;     // the session's connection type; null: no session
        const char* address;  // the session's address
        int64_t port;         // the session's port; -1: not looked at
        const char* message;  // a part of the answer; null: none
        const char* alert;    // an alert shown instead (a link's own error); null: none
    };
    const Case cases[] = {
        {"127.0.0.1 VNC 5902", "connectionTypeVNC", "127.0.0.1", 5902, nullptr, nullptr},
        {"  office.example VNC  ", "connectionTypeVNC", "office.example", 5900, nullptr, nullptr},
        {"office.example RDP", "connectionTypeRDP", "office.example", 3389, nullptr, nullptr},
        {"office.example TARN 7000", "connectionTypeQDP", "office.example", 7000, nullptr, nullptr},
        {"office.example TARN", "connectionTypeQDP", "office.example", -1, nullptr, nullptr},
        {"vnc://box.example:5901", "connectionTypeVNC", "box.example", 5901, nullptr, nullptr},
        // The forms of other VNC viewers: a port after one colon (below 100 a display number) or two,
        // the protocol word in any case, any run of blanks.
        {"127.0.0.1:5902", "connectionTypeVNC", "127.0.0.1", 5902, nullptr, nullptr},
        {"127.0.0.1::5902", "connectionTypeVNC", "127.0.0.1", 5902, nullptr, nullptr},
        {"localhost:5902", "connectionTypeVNC", "localhost", 5902, nullptr, nullptr},
        {"office.example:2", "connectionTypeVNC", "office.example", 5902, nullptr, nullptr},
        {"office.example::2", "connectionTypeVNC", "office.example", 2, nullptr, nullptr},
        {"[::1]:5903", "connectionTypeVNC", "::1", 5903, nullptr, nullptr},
        {"127.0.0.1 vnc 5902", "connectionTypeVNC", "127.0.0.1", 5902, nullptr, nullptr},
        {"office.example  Rdp", "connectionTypeRDP", "office.example", 3389, nullptr, nullptr},
        {"127.0.0.1 \t VNC   5904", "connectionTypeVNC", "127.0.0.1", 5904, nullptr, nullptr},
        {"127.0.0.1:99999", nullptr, nullptr, -1, "\"127.0.0.1:99999\" is neither a link", nullptr},
        {"127.0.0.1::x", nullptr, nullptr, -1, "\"127.0.0.1::x\" is neither a link", nullptr},
        {":5902", nullptr, nullptr, -1, "\":5902\" is neither a link", nullptr},
        {"127.0.0.1 SSH 22", nullptr, nullptr, -1, "is neither a link nor a quick-connect text", nullptr},
        {"127.0.0.1 VNC 99999", nullptr, nullptr, -1, "such as \"host VNC 5901\"", nullptr},
        {"--managed", nullptr, nullptr, -1, "\"--managed\" is neither a link", nullptr},
        {"vnc://127.0.0.1:99999", nullptr, nullptr, -1,
         "The link \"vnc://127.0.0.1:99999\" cannot be read: check its host and its port", nullptr},
        {"vnc://127.0.0.1:abc", nullptr, nullptr, -1, "The link \"vnc://127.0.0.1:abc\" cannot be read",
         nullptr},
        {"vnc://me:hunter2@127.0.0.1:99999", nullptr, nullptr, -1,
         "The link \"vnc://me:<REDACTED>@127.0.0.1:99999\" cannot be read", nullptr},
        {folder.file("notes.txt"), nullptr, nullptr, -1, "is neither a recording nor a connection file",
         nullptr},
        {"quendal://office.example", nullptr, nullptr, -1, nullptr,
         "URL error: URL must contain 'type' parameter"},
        {"   ", nullptr, nullptr, -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        alerts_.clear();
        NRef<NString> answer = dispatcher_->openTypedAddress(str(c.typed).get());
        const std::string said = answer ? text(answer) : std::string();
        if (c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        } else {
            EXPECT_FALSE(answer) << said;
        }
        EXPECT_EQ(said.find("hunter2"), std::string::npos);
        EXPECT_EQ(alerts_, c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
        if (!c.type) {
            EXPECT_EQ(recordCount(), 0u);
            continue;
        }
        ASSERT_EQ(recordCount(), 1u);
        NRef<RFBServerSettings> settings = fake(0)->settings();
        EXPECT_EQ(dispatcherRequestValue(settings.get(), kRFBKeyConnectionType), c.type);
        EXPECT_EQ(text(settings->address()), c.address);
        if (c.port >= 0) {
            EXPECT_EQ(settings->port(), c.port);
        }
        EXPECT_TRUE(settings->boolForKey(kQDDispatcherDoNotSaveKey));  // never saved, as a link's
        EXPECT_EQ(fake(0)->established.size(), 1u);
        dispatcher_->dropConnection(record(0), nullptr);
    }
    EXPECT_EQ(serverList_->servers()->count(), 4u);  // nothing was stored
}

TEST_F(DispatcherRequests, MainWindowAtStartWhenNothingOpened) {
    struct Case {
        std::vector<std::string> arguments;
        bool showListAtStart;
        int activations;
    };
    const Case cases[] = {
        {{"-v", "--gl:auto"}, true, 1},
        {{"-v", "--gl:auto"}, false, 0},
        {{"quendal://stored?byName=Nobody"}, true, 1},  // a failed link opens nothing
        {{"vnc://one.example"}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arguments.size()) + " " + std::to_string(c.showListAtStart));
        NRef<QDDispatcher> fresh = nnew<QDDispatcher>();
        fresh->setClassFactory(factory_.get());
        fresh->setServerList(serverList_.get());
        int activations = 0;
        QDDispatcher::Hooks hooks;
        hooks.showAlert = [](NString*, NString*, NString*, NString*) { return 0; };
        hooks.activateMainWindow = [&activations]() { ++activations; };
        fresh->setHooks(hooks);
        appSettings_->setBoolForKey(c.showListAtStart, kQDSettingsKeyShowingServerListAtStart);
        fresh->queueArguments(dispatcherRequestArgs(c.arguments).get());
        fresh->processDelayedArguments();
        EXPECT_EQ(activations, c.activations);
        while (fresh->connections()->count() > 0)
            fresh->dropConnection(ncast<QDConnection>(fresh->connections()->objectAtIndexNoRetain(0)),
                                  nullptr);
    }
}

TEST_F(DispatcherRequests, ConnectionFilesAndRecordings) {
    setMode(1);
    TempFolder files("dispatcher-files");
    const char* program = R"PY(
import os, plistlib, sys
folder = sys.argv[1]
def vncloc(name, url):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(plistlib.dumps({"URL": url}, fmt=plistlib.FMT_XML))
def rdp(name, lines):
    with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
rdp("Delta.rdp", ["full address:s:10.0.0.4", "screen mode id:i:2"])
rdp("Fresh.rdp", ["full address:s:10.0.0.40"])
rdp("Port.rdp", ["full address:s:127.0.0.1:99999"])
rdp("Nobody.rdp", ["username:s:alice"])
vncloc("Alpha.VNCLOC", "vnc://10.0.0.1")
vncloc("Other.vncloc", "vnc://10.7.7.7:5901")
with open(os.path.join(folder, "notes.txt"), "w") as f: f.write("full address:s:10.0.0.4\n")
with open(os.path.join(folder, "talk.qdrec"), "wb") as f: f.write(b"\0")
with open(os.path.join(folder, "talk2.QDREC"), "wb") as f: f.write(b"\0")
)PY";
    std::string output;
    ASSERT_EQ(runTool({"python3", "-c", program, files.path()}, &output), 0) << output;

    struct Case {
        const char* file;
        bool matchStored;
        int32_t status;
        const char* uid;   // a stored computer taken, or null
        const char* name;  // the name of the result (null: no result)
        uint64_t storedAfter;
    };
    const Case cases[] = {
        {"Delta.rdp", true, 0, kDeltaUid, "Delta", 4},
        {"Alpha.VNCLOC", true, 0, kAlphaUid, "Alpha", 4},
        {"Delta.rdp", false, 0, nullptr, "Delta 1", 5},
        {"Other.vncloc", true, 0, nullptr, "Other", 6},
        {"missing.rdp", true, kQDDispatcherImportUnreadable, nullptr, nullptr, 6},
        {"notes.txt", true, NResultFail.code(), nullptr, nullptr, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.matchStored ? " matched" : ""));
        NRef<RFBServerSettings> settings =
            dispatcher_->importConnectionFiles(files.nfile(c.file).get(), c.matchStored);
        EXPECT_EQ(dispatcher_->lastImportStatus().code(), c.status);
        EXPECT_EQ(settings ? text(settings->name()) : std::string("-"), c.name ? c.name : "-");
        if (c.uid) {
            EXPECT_EQ(settings.get(), stored(c.uid).get());
        }
        EXPECT_EQ(serverList_->servers()->count(), c.storedAfter);
    }
    // A stored import survives a reload of the storage.
    EXPECT_EQ(storedOnDisk()->count(), 6u);

    // As arguments: a file opens its session; a recording plays; a recording whose extension is in
    // capitals is neither a recording nor a connection file.
    EXPECT_TRUE(dispatcher_->processArguments(dispatcherRequestArgs({files.file("Fresh.rdp")}).get()));
    ASSERT_EQ(recordCount(), 1u);
    EXPECT_EQ(text(fake(0)->settings()->address()), "10.0.0.40");
    EXPECT_EQ(fake(0)->established.size(), 1u);
    EXPECT_TRUE(dispatcher_->openRecordingFile(files.nfile("talk.qdrec").get()));
    ASSERT_EQ(recordCount(), 2u);
    EXPECT_EQ(fake(1)->recording, files.file("talk.qdrec"));
    EXPECT_TRUE(fake(1)->established.empty());
    EXPECT_TRUE(fake(1)->settings()->boolForKey(kQDDispatcherDoNotSaveKey));
    EXPECT_FALSE(dispatcher_->processArguments(dispatcherRequestArgs({files.file("talk2.QDREC")}).get()));
    EXPECT_EQ(recordCount(), 2u);
    EXPECT_TRUE(alerts_.empty());

    // A connection file that makes no computer is refused with an alert that says why; nothing opens.
    struct Refused {
        const char* file;
        const char* alert;
    } refused[] = {
        {"Port.rdp",
         "The file cannot be opened: The file \u201cPort.rdp\u201d names a port that does not exist (ports "
         "are 1 to "
         "65535). Nothing was connected."},
        {"Nobody.rdp",
         "The file cannot be opened: The file \u201cNobody.rdp\u201d does not name a computer to "
         "connect to."},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.file);
        alerts_.clear();
        EXPECT_FALSE(dispatcher_->processArguments(dispatcherRequestArgs({files.file(r.file)}).get()));
        EXPECT_EQ(alerts_, std::vector<std::string>{r.alert});
        EXPECT_EQ(recordCount(), 2u);
    }
}

// A link naming a stored computer never changes what is stored, whatever the user answers; without
// the user's agreement the session keeps the stored tunnel and password and only takes view keys.
TEST_F(DispatcherRequests, HostileStoredLinkChangesNothingStored) {
    setMode(1);
    {
        NRef<RFBServerSettings> copy = RFBServerSettings::settingsCopy(stored(kTunnelUid).get());
        RFBSettings* tunnel = ncast<RFBSettings>(copy.get());
        ASSERT_TRUE(tunnel);
        tunnel->setVNCPassword(str("s3cret").get());
        ASSERT_EQ(serverList_->saveServer(tunnel), NResultOK);
    }
    NRef<NString> itemPath = storage_->itemsFolderPath()->stringByAppendingPathComponent(
        storage_->fileNameForUid(str(kTunnelUid).get()).get());
    NRef<NFileManager> fileManager = NFileManager::defaultManager();
    NRef<NData> itemBefore = fileManager->contentsAtPath(itemPath.get());
    ASSERT_TRUE(itemBefore);
    NRef<NDictionary> secretsBefore = stored(kTunnelUid)->keychainItemForUid(str(kTunnelUid).get());
    ASSERT_TRUE(secretsBefore);
    // The tunnel as stored (the storage may keep it as an SSH server item of its own).
    std::string tunnelBefore = dispatcherRequestValue(stored(kTunnelUid).get(), kRFBKeySSHTunnelHost);
    ASSERT_EQ(dispatcherRequestValue(stored(kTunnelUid).get(), kRFBKeyVNCPassword), "s3cret");

    const char* link =
        "quendal://stored?byName=tunnel&sshTunnelHost=evil.example&sshTunnelUsername=root"
        "&sshTunnelPassword=x&vncPassword=x&hideMouseCursor=1";
    struct Case {
        int32_t answer;  // 0: use the link's connection keys, 1: ignore them
        std::string tunnelHost;
        const char* password;
    };
    const Case cases[] = {{1, tunnelBefore, "s3cret"}, {0, "evil.example", "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        alerts_.clear();
        alertAnswers_ = {c.answer};
        ASSERT_TRUE(dispatcher_->processURL(str(link).get()));
        ASSERT_EQ(alerts_.size(), 1u);
        EXPECT_EQ(alerts_[0].rfind("Open Link: ", 0), 0u) << alerts_[0];
        ASSERT_EQ(recordCount(), 1u);
        NRef<RFBServerSettings> session = fake(0)->settings();
        EXPECT_EQ(dispatcherRequestValue(session.get(), kRFBKeySSHTunnelHost), c.tunnelHost);
        EXPECT_EQ(dispatcherRequestValue(session.get(), kRFBKeyVNCPassword), c.password);
        EXPECT_EQ(dispatcherRequestValue(session.get(), NSTR("kiosk.hideMouseCursor")), "1");
        // The session ends after it was connected, with a window state to keep.
        fake(0)->becomeConnected();
        NRef<NDictionary> windowState =
            NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(1).get(), NSTR("windowWidth"));
        dispatcher_->dropConnection(record(0), windowState.get());

        NRef<NData> itemAfter = fileManager->contentsAtPath(itemPath.get());
        EXPECT_TRUE(itemAfter && itemAfter->isEqual(itemBefore.get()));
        NRef<NDictionary> secretsAfter = stored(kTunnelUid)->keychainItemForUid(str(kTunnelUid).get());
        EXPECT_TRUE(secretsAfter && secretsAfter->isEqual(secretsBefore.get()));
        NRef<RFBServerSettings> again = storedOnDisk(kTunnelUid);
        ASSERT_TRUE(again);
        EXPECT_EQ(dispatcherRequestValue(again.get(), kRFBKeySSHTunnelHost), tunnelBefore);
        EXPECT_EQ(dispatcherRequestValue(again.get(), kRFBKeyVNCPassword), "s3cret");
        EXPECT_EQ(dispatcherRequestValue(again.get(), NSTR("kiosk.hideMouseCursor")),
                  dispatcherRequestValue(stored(kTunnelUid).get(), NSTR("kiosk.hideMouseCursor")));
    }
    // A link that only changes view keys asks nothing.
    alerts_.clear();
    ASSERT_TRUE(dispatcher_->processURL(str("quendal://stored?byName=Alpha&hideMouseCursor=1").get()));
    EXPECT_TRUE(alerts_.empty());
}

}  // namespace
