// The local HTTP API service over real sockets on loopback: the index page on both loopback
// addresses, the route table's answers and refusals, Basic authentication with its wrong-password
// throttle, the checks of where requests come from, the actions ACTION requests start (and that
// the answer goes out before the action runs), and the service's life (start, stop, restart).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/QDServerActions.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "peers/PeerProcess.h"
#include "security/NDeviceInfo.h"
#include "settings/QDConnectionTypes.h"
#include "support/QtTestSupport.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "webapi/WebAPITestSupport.h"

namespace webapitest {
namespace {

std::atomic<int64_t> gThrottleNow{1000000};
int64_t throttleClock() {
    return gThrottleNow.load();
}

struct PerformedAction {
    std::string type;
    std::string serverUID;
    std::vector<std::string> serverUIDs;
};

std::string textOf(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

class WebAPIServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        api_ = NRef<WDispatcherImpl>::adoptNew(static_cast<WDispatcherImpl*>(WDispatcherImpl::create()));
        api_->initWithOwner(nullptr);
        api_->setEndpoint(NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
        api_->setActionPerformer([this](QDServerAction* action) {
            PerformedAction done;
            done.type = textOf(action->identifier().get());
            NRef<NDictionary> info = action->info();
            done.serverUID = textOf(ncast<NString>(info->objectForKeyNoRetain(kQDServerActionInfoServerUID)));
            if (auto* uids = ncast<NArray>(info->objectForKeyNoRetain(kQDServerActionInfoServerUIDs))) {
                NFOREACH(NString, uid, uids) done.serverUIDs.push_back(textOf(uid.get()));
            }
            performed_.push_back(done);
            std::function<void()> hook = onAction_;
            if (hook) hook();
        });
        gThrottleNow = 1000000;
        api_->authBudget().setClock(&throttleClock);
        // The targets of the actions: a cloud computer and a stored connection.
        list_ = newServerList(folder_);
        ASSERT_TRUE(list_);
        addCloudComputer(list_.get(), "A1", "Alpha", {{"qdp", 0}, {"rdp", 3390}, {"vnc", 5900}});
        ASSERT_EQ(addConnection(list_.get(), kQDConnectionTypeVNC, "Zero", "127.0.0.1", "0F1E-22"),
                  "0F1E-22");
        api_->setServerList(list_.get());
    }
    void TearDown() override {
        if (api_) api_->stop();
        if (list_) list_->stop();
    }
    void startAPI() {
        ASSERT_FALSE(api_->start().failed());
        v4_ = listening(api_.get(), kNSocketAddressFamilyIPv4);
        ASSERT_TRUE(v4_);
    }
    Answer ask(const std::string& method, const std::string& target, const std::string& fields = "",
               const std::string& body = "") {
        return exchange(v4_.get(), requestText(method, target, v4_.get(), fields, body));
    }

    TempFolder folder_{"webapi-service"};
    NRef<QDServerList> list_;
    NRef<WDispatcherImpl> api_;
    NRef<NSocketEndpoint> v4_;
    std::vector<PerformedAction> performed_;
    std::function<void()> onAction_;
};

TEST_F(WebAPIServiceTest, IndexPageOnBothLoopbackAddresses) {
    if (!haveTool("curl")) GTEST_SKIP() << "curl is not installed";
    startAPI();
    NRef<NSocketEndpoint> v6 = listening(api_.get(), kNSocketAddressFamilyIPv6);
    EXPECT_EQ(api_->listeningEndpoints()->count(), v6 ? 2u : 1u);
    std::vector<std::string> urls = {"http://127.0.0.1:" + std::to_string(v4_->port()) + "/"};
    if (v6) {
        EXPECT_EQ(v6->port(), v4_->port()) << "the companion listens on the same port";
        urls.push_back("http://[::1]:" + std::to_string(v6->port()) + "/");
    }
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        std::string output;
        std::atomic<bool> done{false};
        int status = -1;
        std::thread client([&] {
            status = runTool({"curl", "-sS", "-g", "-i", "--max-time", "60", url}, &output);
            done = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }, 90.0));
        client.join();
        ASSERT_EQ(status, 0) << output;
        Answer answer = parseAnswer(output);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.fields["content-type"], "text/html");
        EXPECT_NE(answer.body.find("<h1>Corvend Telvora HTTP API</h1>"), std::string::npos);
        EXPECT_NE(answer.body.find("<a href=\"https://"), std::string::npos) << answer.body;
        if (!haveTool("jq")) continue;
        // A JSON error as another program reads it.
        const std::string action =
            "curl -sS -g --max-time 60 -X ACTION '" + url + "computer/A1/Control' | jq -r .error";
        done = false;
        std::thread reader([&] {
            status = runTool({"sh", "-c", action}, &output);
            done = true;
        });
        ASSERT_TRUE(pumpUntil([&] { return done.load(); }, 90.0));
        reader.join();
        EXPECT_EQ(status, 0);
        EXPECT_EQ(output, "Wrong action\n");
    }
}

TEST_F(WebAPIServiceTest, RouteTableAnswers) {
    startAPI();
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* body;  // exact; null: the index page
    };
    const Case cases[] = {
        {"GET", "/", 200, nullptr},
        {"get", "/", 200, nullptr},
        {"Get", "/?output=html", 200, nullptr},
        {"GET", "/printers", 501, "{\"error\":\"Unknown method\"}"},
        {"GET", "/printers/a/b/", 501, "{\"error\":\"Unknown method\"}"},
        {"POST", "/", 404, "{\"error\":\"Unknown action\"}"},
        {"OPTIONS", "/", 404, "{\"error\":\"Unknown action\"}"},
        {"PUT", "/", 404, "{\"error\":\"Unknown path for PUT\"}"},
        {"ACTION", "/", 404, "{\"error\":\"unknown path for ACTION\"}"},
        {"OPTIONS", "/computer/A1/control", 404, "{\"error\":\"Unknown action\"}"},
        {"PATCH", "/group/1", 404, "{\"error\":\"Unknown action\"}"},
        {"PUT", "/printer", 404, "{\"error\":\"Unknown path for PUT\"}"},
        {"DELETE", "/printer/1", 404, "{\"error\":\"Unknown path\"}"},
        {"ACTION", "/printer/A1/control", 404, "{\"error\":\"unknown path for ACTION\"}"},
        {"ACTION", "/computer", 404, "{\"error\":\"Missing computer ID and/or action\"}"},
        {"ACTION", "/computer/A1", 404, "{\"error\":\"Missing computer ID and/or action\"}"},
        {"ACTION", "/computer/A1/view?protocol=ssh", 400, "{\"error\":\"Wrong action\"}"},
        {"ACTION", "/computer/A1/Control", 400, "{\"error\":\"Wrong action\"}"},
        {"ACTION", "/computer/A1/control?protocol=ssh", 400, "{\"error\":\"Wrong protocol\"}"},
        {"ACTION", "/computer/A1/control?protocol=RDP", 400, "{\"error\":\"Wrong protocol\"}"},
        {"ACTION", "/connection/U1", 404, "{\"error\":\"Missing UID and/or action\"}"},
        {"ACTION", "/connection/U1/ftp", 400, "{\"error\":\"Wrong action\"}"},
        {"ACTION", "/computer/A1/ft?protocol=rdp&port=70000", 400, "{\"error\":\"Wrong port\"}"},
        {"ACTION", "/computer/A1/ft?protocol=rdp&port=0", 400, "{\"error\":\"Wrong port\"}"},
        {"ACTION", "/computer/A1/ft?protocol=rdp&port=33%2089", 400, "{\"error\":\"Wrong port\"}"},
        {"ACTION", "/computer/B9/control", 404, "{\"error\":\"Computer not found\"}"},
        {"ACTION", "/connection/U1/control", 404, "{\"error\":\"Connection not found\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        Answer answer =
            ask(c.method, c.target, "Origin: http://127.0.0.1:" + std::to_string(v4_->port()) + "\r\n");
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        if (c.body) {
            EXPECT_EQ(answer.body, c.body);
            EXPECT_EQ(answer.fields["content-type"], "application/json");
        } else {
            EXPECT_NE(answer.body.find("Corvend Telvora HTTP API"), std::string::npos);
        }
        for (const auto& field : answer.fields)
            EXPECT_EQ(field.first.rfind("access-control-", 0), std::string::npos)
                << "no CORS: " << field.first;
        EXPECT_EQ(answer.raw.substr(0, answer.raw.find("\r\n")).find("Unknown"), std::string::npos)
            << "every status with its reason phrase";
    }
    EXPECT_TRUE(performed_.empty()) << "refused requests start nothing";
}

TEST_F(WebAPIServiceTest, ActionsStartTheServerActionOfTheirTarget) {
    startAPI();
    struct Case {
        const char* method;
        const char* target;
        const char* type;
        const char* serverUID;
    };
    const Case cases[] = {
        {"ACTION", "/computer/A1/control", "control", "A1 TARN"},
        {"action", "/computer/A1/ft?protocol=rdp&port=3390", "fileTransfer", "A1 RDP 3390"},
        {"Action", "/computer/A1/observe?protocol=vnc", "observe", "A1 VNC"},
        {"ACTION", "/computer/A1/curtain/extra", "curtain", "A1 TARN"},
        {"ACTION", "/computer/A1/chat", "chat", "A1 TARN"},
        {"ACTION", "/connection/0F1E-22/control", "control", "0F1E-22"},
        {"ACTION", "/connection/0F1E-22/ft/", "fileTransfer", "0F1E-22"},
        {"ACTION", "/connection/0F1E-22/multiview", "multiView", "0F1E-22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        performed_.clear();
        Answer answer = ask(c.method, c.target);
        EXPECT_EQ(answer.status, 200) << answer.raw;
        EXPECT_EQ(answer.body, "{}");
        ASSERT_TRUE(pumpUntil([&] { return performed_.size() == 1; }));
        EXPECT_EQ(performed_[0].type, c.type);
        EXPECT_EQ(performed_[0].serverUID, c.serverUID);
        if (std::string(c.type) == "multiView") {
            EXPECT_EQ(performed_[0].serverUIDs, std::vector<std::string>{c.serverUID});
        }
    }
}

// An action that runs a nested event loop (a modal window) does not hold back its own answer, and
// other requests are served meanwhile.
TEST_F(WebAPIServiceTest, AnswerLeavesBeforeTheActionRuns) {
    startAPI();
    std::atomic<bool> answered{false};
    bool indexServedInside = false;
    bool answeredInside = false;
    onAction_ = [&] {
        answeredInside = pumpUntil([&] { return answered.load(); });
        indexServedInside = ask("GET", "/").status == 200;
    };
    std::string raw;
    NRef<NSocketEndpoint> where = v4_;
    std::thread client([&] {
        raw = exchangeBlocking(where.get(), requestText("ACTION", "/computer/A1/control", where.get()));
        answered = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return answered.load() && performed_.size() == 1; }, 60.0));
    client.join();
    EXPECT_TRUE(answeredInside) << "the answer came while the action was still running";
    EXPECT_TRUE(indexServedInside);
    EXPECT_EQ(parseAnswer(raw).status, 200);
}

TEST_F(WebAPIServiceTest, BasicAuthenticationGuardsEverything) {
    api_->setBasicAuth(NSTR("api"), NSTR("s3cret"));
    startAPI();
    struct Case {
        const char* name;
        const char* authorization;  // field value, or null for none
        const char* target;
        int status;
    };
    const Case cases[] = {
        {"no credentials, index page", nullptr, "/", 401},
        {"no credentials, action", nullptr, "/computer/A1/control", 401},
        {"right credentials", "Basic YXBpOnMzY3JldA==", "/", 200},  // api:s3cret
        {"lower-case scheme", "basic YXBpOnMzY3JldA==", "/", 401},
        {"other user", "Basic YWRtaW46czNjcmV0", "/", 401},  // admin:s3cret
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fields = c.authorization ? std::string("Authorization: ") + c.authorization + "\r\n" : "";
        Answer answer = ask(std::string(c.target) == "/" ? "GET" : "ACTION", c.target, fields);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        if (c.status == 401) {
            EXPECT_EQ(answer.fields["www-authenticate"], "Basic realm=\"realm\"");
            EXPECT_EQ(answer.body, "<html><body>Authentication required</body></html>");
            EXPECT_EQ(answer.fields.count("content-type"), 0u);
        }
    }
    EXPECT_TRUE(performed_.empty());
}

// Turns go round the clients that wait, one check each, at the budget's rate from a full reserve;
// the number of clients changes the total nothing; too many waiting are refused.
TEST(WebAPIAuthBudget, TurnsGoRoundTheWaitingClientsAtTheBudgetsRate) {
    gThrottleNow = 1000000;
    WAuthBudget budget;
    budget.setClock(&throttleClock);
    budget.setRate(2.0, 4.0);
    std::vector<uint64_t> guesser;
    for (int i = 0; i < 10; ++i) guesser.push_back(budget.enqueue("user 65534"));
    const uint64_t other = budget.enqueue("user 1000");
    // The reserve: four at once, the other client's after the guesser's first.
    std::vector<uint64_t> granted = budget.grant();
    ASSERT_EQ(granted.size(), 4u);
    EXPECT_EQ(granted[0], guesser[0]);
    EXPECT_EQ(granted[1], other);
    EXPECT_TRUE(budget.grant().empty()) << "the clock stands still";
    EXPECT_DOUBLE_EQ(budget.nextTurnIn(), 0.5);
    gThrottleNow += 1000000;
    EXPECT_EQ(budget.grant().size(), 2u);
    // Many clients get no more in all: 100 more, each its own, over ten seconds.
    for (int i = 0; i < 100; ++i) EXPECT_NE(budget.enqueue("10.0.0." + std::to_string(i)), 0u);
    gThrottleNow += 10 * 1000000;
    EXPECT_EQ(budget.grant().size(), 4u) << "the reserve, full again, and no more";
    EXPECT_EQ(budget.granted(), 10u);
    // One client may have kWAuthBudgetMaxWaitingPerClient waiting, all together kWAuthBudgetMaxWaiting.
    WAuthBudget full;
    full.setClock(&throttleClock);
    full.setRate(2.0, 1.0);
    for (uint64_t i = 0; i < kWAuthBudgetMaxWaitingPerClient; ++i) EXPECT_NE(full.enqueue("one"), 0u);
    EXPECT_EQ(full.enqueue("one"), 0u);
    for (uint64_t i = kWAuthBudgetMaxWaitingPerClient; i < kWAuthBudgetMaxWaiting; ++i)
        EXPECT_NE(full.enqueue("client " + std::to_string(i)), 0u);
    EXPECT_EQ(full.enqueue("yet another"), 0u);
    full.clearWaiting();
    EXPECT_EQ(full.waiting(), 0u);
    EXPECT_DOUBLE_EQ(full.nextTurnIn(), -1.0);
}

// Guesses on 24 connections from eight addresses at once, on a clock that stands still: only the
// budget's reserve is checked, 16 wait their turns and the rest are refused unchecked; a second later
// the rate's two more. A client that was let in before passes with its password meanwhile.
TEST_F(WebAPIServiceTest, PasswordChecksComeFromOneBudgetWhateverTheAddressesAndConnections) {
    api_->authBudget().setRate(2.0, 4.0);
    api_->setBasicAuth(NSTR("api"), NSTR("s3cret"));
    startAPI();
    const std::string right = "Authorization: Basic YXBpOnMzY3JldA==\r\n";  // api:s3cret
    const std::string wrong = "Authorization: Basic YXBpOmd1ZXNz\r\n";      // api:guess
    EXPECT_EQ(ask("GET", "/", right).status, 200);                          // one check of the reserve

    constexpr int kGuesses = 24;
    std::mutex lock;
    std::string refusal;
    std::map<int, int> answers;  // status → count
    std::vector<std::thread> guessers;
    NRef<NSocketEndpoint> where = v4_;
    for (int i = 0; i < kGuesses; ++i) {
        guessers.emplace_back([&, i] {
            const std::string raw = exchangeBlocking(where.get(), requestText("GET", "/", where.get(), wrong),
                                                     "127.0.0." + std::to_string(1 + i % 8));
            std::lock_guard<std::mutex> guard(lock);
            ++answers[parseAnswer(raw).status];
            if (parseAnswer(raw).status == kWDispatcherStatusTooManyRequests) refusal = raw;
        });
    }
    auto count = [&](int status) {
        std::lock_guard<std::mutex> guard(lock);
        return answers[status];
    };
    ASSERT_TRUE(pumpUntil([&] {
        return count(401) == 3 && count(kWDispatcherStatusTooManyRequests) == 5 &&
               api_->waitingForTurn() == 16;
    })) << count(401)
        << " " << count(kWDispatcherStatusTooManyRequests) << " " << api_->waitingForTurn();
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(refusal.substr(0, refusal.find("\r\n")), "HTTP/1.1 429 Too Many Requests");
        EXPECT_EQ(parseAnswer(refusal).fields["retry-after"], "9") << "sixteen waiting, two a second";
    }
    // The rightful user's next request with the right password is not held up.
    EXPECT_EQ(ask("GET", "/", right).status, 200);
    gThrottleNow += 1000000;
    api_->serveTurns();
    EXPECT_TRUE(pumpUntil([&] { return count(401) == 5 && api_->waitingForTurn() == 14; }));
    EXPECT_EQ(api_->authBudget().granted(), 6u) << "four in reserve, two a second";
    // The rest are checked in their turns, and every guess was refused.
    while (api_->waitingForTurn() > 0) {
        gThrottleNow += 2 * 1000000;  // the whole reserve each time
        api_->serveTurns();
    }
    EXPECT_TRUE(pumpUntil([&] { return count(401) == 19; }));
    for (std::thread& guesser : guessers) guesser.join();
    EXPECT_EQ(count(200), 0);
}

// Web pages (a foreign Origin, a name rebound to this computer, a cross-site form post) never reach
// the API; local clients that name this end do.
TEST_F(WebAPIServiceTest, RequestsFromForeignHostsAndOriginsAreRefused) {
    startAPI();
    const std::string port = std::to_string(v4_->port());
    struct Case {
        const char* name;
        std::string request;
        int status;
    };
    const std::string tail = "Connection: close\r\n";
    const Case cases[] = {
        {"numeric loopback", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + tail, 200},
        {"localhost", "GET / HTTP/1.1\r\nHost: LocalHost:" + port + "\r\n" + tail, 200},
        {"without port", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + tail, 200},
        {"same origin",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nOrigin: http://127.0.0.1:" + port + "\r\n" + tail,
         200},
        {"rebound name", "GET / HTTP/1.1\r\nHost: attacker.example:" + port + "\r\n" + tail, 403},
        {"other port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + tail, 403},
        {"other address", "GET / HTTP/1.1\r\nHost: 127.0.0.2:" + port + "\r\n" + tail, 403},
        // (the HTTP server itself refuses a second "Host")
        {"two hosts", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n" + tail,
         400},
        {"absolute target elsewhere",
         "GET http://attacker.example/ HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + tail, 403},
        {"foreign origin",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nOrigin: http://attacker.example\r\n" + tail, 403},
        {"opaque origin", "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nOrigin: null\r\n" + tail, 403},
        {"https origin",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nOrigin: https://127.0.0.1:" + port + "\r\n" +
             tail,
         403},
        {"cross-site text/plain action",
         "ACTION /computer/A1/control HTTP/1.1\r\nHost: 127.0.0.1:" + port +
             "\r\nOrigin: http://attacker.example\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n" +
             tail + "\r\n{}",
         403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string request = c.request;
        if (request.find("Content-Length") == std::string::npos) request += "\r\n";
        Answer answer = exchange(v4_.get(), request);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        if (c.status == 403) {
            EXPECT_NE(answer.body.find("not allowed"), std::string::npos);
        }
    }
    EXPECT_TRUE(performed_.empty());
}

// ---- another account of this machine (nobody, through setpriv; skipped without root) ----

// Sends the requests, each on a connection of its own and all at once, and prints "<index> <status>"
// for each answer as it comes ("none" when the connection ended without one).
const char kOtherUserClient[] = R"(
import json, socket, sys, threading
port, requests = int(sys.argv[1]), json.loads(sys.argv[2])
lock = threading.Lock()
def one(i, r):
    s = socket.socket()
    if r.get("source"): s.bind((r["source"], 0))
    s.connect(("127.0.0.1", port))
    body = r.get("body", "").encode()
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n" % (r["method"], r["path"], port)
    if r.get("auth"): head += "Authorization: Basic " + r["auth"] + "\r\n"
    if body: head += "Content-Type: application/json\r\nContent-Length: %d\r\n" % len(body)
    s.sendall(head.encode() + b"\r\n" + body)
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk: break
        data += chunk
    with lock:
        print(i, data.split(b" ")[1].decode() if data.startswith(b"HTTP/1.1 ") else "none", flush=True)
threads = [threading.Thread(target=one, args=(i, r)) for i, r in enumerate(requests)]
for t in threads: t.start()
for t in threads: t.join()
)";

bool canActAsAnotherUser() {
    return geteuid() == 0 && haveTool("setpriv") && access("/usr/bin/python3", X_OK) == 0;
}

// The client above as nobody; its lines are in its log.
struct OtherUserClient {
    TempFolder folder{"webapi-other-user"};
    peers::PeerProcess process;
    bool start(int port, const std::string& requests) {
        // nobody must read the script: the folder is root's.
        return chmod(folder.path().c_str(), 0755) == 0 &&
               writeFile(folder.file("client.py"), kOtherUserClient) &&
               process.start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                              "/usr/bin/python3", folder.file("client.py"), std::to_string(port), requests},
                             folder.file("client.log"), "/");
    }
    // How many answers of the status came so far.
    int answered(const std::string& status) {
        std::istringstream lines(process.log());
        std::string index, got;
        int n = 0;
        while (lines >> index >> got)
            if (got == status) ++n;
        return n;
    }
};

// Without a password another user of this machine is refused on every route and changes nothing; the
// user the program runs as is served.
TEST_F(WebAPIServiceTest, WithoutAPasswordOnlyThisUserIsServed) {
    if (!canActAsAnotherUser()) GTEST_SKIP() << "needs root (to act as nobody), setpriv and /usr/bin/python3";
    startAPI();
    const std::string requests =
        "[{\"method\":\"GET\",\"path\":\"/\"},{\"method\":\"GET\",\"path\":\"/groups\"},"
        "{\"method\":\"GET\",\"path\":\"/connection/0F1E-22\"},{\"method\":\"GET\",\"path\":\"/"
        "credentials\"},"
        "{\"method\":\"PUT\",\"path\":\"/group\",\"body\":\"{\\\"name\\\":\\\"Theirs\\\"}\"},"
        "{\"method\":\"PUT\",\"path\":\"/connection/0F1E-22\",\"body\":\"{\\\"port\\\":5990}\"},"
        "{\"method\":\"DELETE\",\"path\":\"/connection/0F1E-22\"},"
        "{\"method\":\"ACTION\",\"path\":\"/connection/0F1E-22/control\"},"
        "{\"method\":\"ACTION\",\"path\":\"/computer/A1/control\",\"source\":\"127.0.0.7\"}]";
    OtherUserClient other;
    ASSERT_TRUE(other.start(v4_->port(), requests));
    ASSERT_TRUE(pumpUntil([&] { return other.answered("403") == 9 || !other.process.running(); }));
    EXPECT_EQ(other.answered("403"), 9) << other.process.log();
    EXPECT_TRUE(performed_.empty());
    EXPECT_EQ(list_->groupNamesTaken(nullptr)->count(), 1u) << "no group of theirs";
    EXPECT_EQ(ask("GET", "/connection/0F1E-22").status, 200) << "this user is served";
    Answer own = ask("PUT", "/group", "", "{}");
    EXPECT_EQ(own.status, 400) << "and reaches the routes";
}

// A guesser of another account, with many connections and addresses, waits for its turns; this user's
// right password has its turn next but one, while the guesser's requests still wait.
TEST_F(WebAPIServiceTest, AGuesserOfAnotherAccountLeavesTheRightPasswordItsTurn) {
    if (!canActAsAnotherUser()) GTEST_SKIP() << "needs root (to act as nobody), setpriv and /usr/bin/python3";
    api_->authBudget().setRate(2.0, 2.0);
    api_->setBasicAuth(NSTR("api"), NSTR("s3cret"));
    startAPI();
    std::string requests = "[";
    for (int i = 0; i < 20; ++i) {
        requests += std::string(i ? "," : "") +
                    "{\"method\":\"GET\",\"path\":\"/\",\"auth\":\"YXBpOmd1ZXNz\"," +
                    "\"source\":\"127.0.1." + std::to_string(1 + i) + "\"}";
    }
    requests += "]";
    OtherUserClient other;
    ASSERT_TRUE(other.start(v4_->port(), requests));
    // The reserve's two are checked; sixteen wait; two more are refused unchecked.
    ASSERT_TRUE(pumpUntil([&] {
        return other.answered("401") == 2 && other.answered("429") == 2 && api_->waitingForTurn() == 16;
    })) << other.process.log();

    std::atomic<int> rightful{0};
    NRef<NSocketEndpoint> where = v4_;
    std::thread client([&] {
        rightful = parseAnswer(exchangeBlocking(where.get(),
                                                requestText("GET", "/", where.get(),
                                                            "Authorization: Basic YXBpOnMzY3JldA==\r\n")))
                       .status;
    });
    ASSERT_TRUE(pumpUntil([&] { return api_->waitingForTurn() == 17; }));
    for (int turn = 0; turn < 2; ++turn) {
        gThrottleNow += 500000;  // one check more
        api_->serveTurns();
    }
    ASSERT_TRUE(pumpUntil([&] { return rightful.load() != 0; }));
    EXPECT_EQ(rightful.load(), 200);
    EXPECT_EQ(api_->waitingForTurn(), 15u) << "the guesser had one turn meanwhile";
    client.join();
    // The guesser's rest, in their turns.
    while (api_->waitingForTurn() > 0) {
        gThrottleNow += 1000000;
        api_->serveTurns();
    }
    EXPECT_TRUE(pumpUntil([&] { return other.answered("401") == 18; })) << other.process.log();
    EXPECT_EQ(other.answered("200"), 0);
}

// This computer's own name is accepted only while authentication is on (the API may then listen for
// other machines); without it only loopback names reach the API.
TEST_F(WebAPIServiceTest, OwnComputerNameOnlyWithAuthentication) {
    NRef<NDeviceInfo> device = NDeviceInfo::sharedInfo();
    NRef<NString> name = device ? device->computerName() : nullptr;
    if (!name || name->length() == 0 || textOf(name.get()) == "localhost") GTEST_SKIP() << "no computer name";
    startAPI();
    const std::string host = "Host: " + textOf(name.get()) + ":" + std::to_string(v4_->port()) + "\r\n";
    const std::string right = "Authorization: Basic YXBpOnMzY3JldA==\r\n";  // api:s3cret
    auto askAs = [&](const std::string& fields) {
        return exchange(v4_.get(), "GET / HTTP/1.1\r\n" + fields + "Connection: close\r\n\r\n").status;
    };
    EXPECT_EQ(askAs(host), 403);
    api_->setBasicAuth(NSTR("api"), NSTR("s3cret"));
    EXPECT_EQ(askAs(host + right), 200);
    EXPECT_EQ(askAs("Host: attacker.example\r\n" + right), 403);
}

TEST_F(WebAPIServiceTest, StartsOnceAndRestartsOnANewPort) {
    startAPI();
    NRef<NRunLoop> loop = api_->servingLoop();
    ASSERT_FALSE(api_->start().failed());
    EXPECT_EQ(api_->servingLoop().get(), loop.get()) << "a second start keeps the one thread";
    const int32_t first = v4_->port();
    api_->stop();
    EXPECT_FALSE(api_->servingLoop());
    EXPECT_EQ(exchange(v4_.get(), requestText("GET", "/", v4_.get())).status, 0) << "stopped";
    api_->stop();  // a second stop finds nothing to do
    startAPI();
    EXPECT_NE(api_->servingLoop().get(), loop.get());
    EXPECT_EQ(ask("GET", "/").status, 200);
    (void)first;
}

TEST_F(WebAPIServiceTest, TakenPortIsReportedOnTheGUIThread) {
    NRef<NSocket> blocker = NSocket::tcpSocketBoundToEndpoint(
        NSocketEndpoint::endpointWithHostString(NSTR("127.0.0.1"), 0).get());
    ASSERT_TRUE(blocker);
    ASSERT_FALSE(blocker->listen(1).failed());
    api_->setEndpoint(blocker->localEndpoint().get());
    struct Seen {
        int calls = 0;
        int32_t code = 0;
        bool mainThread = false;
    };
    Seen seen;
    struct Observer : NObject {
        Seen* seen = nullptr;
        void failed(NRef<WDispatcher>, int32_t code) {
            ++seen->calls;
            seen->code = code;
            seen->mainThread = NThread::isMainThread();
        }
    };
    NRef<Observer> observer = nnew<Observer>();
    observer->seen = &seen;
    api_->failureCallbacks().addFunctionOnMainThread(
        observer.get(),
        +[](Observer* self, NRef<WDispatcher> api, int32_t code) { self->failed(api, code); });
    EXPECT_TRUE(api_->start().failed());
    EXPECT_TRUE(pumpUntil([&] { return seen.calls == 1; }));
    EXPECT_EQ(seen.code, -1);
    EXPECT_TRUE(seen.mainThread);
    EXPECT_FALSE(api_->servingLoop());
    blocker->close();
}

// A request handler that turns the API off stops it from its own serving thread: the stop must not
// wait for that thread, the API can be started again, and the last reference may go there.
class StopProbe final : public NObject {
    N_OBJECT(StopProbe)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StopProbe)
        return NObject::cast(token);
    }
    void run() {
        thread = NThread::currentThreadNoRetain();
        api->stop();
        stillServing = api->servingLoop() != nullptr;
        if (releaseHere) api = nullptr;
        done = true;
    }
    NRef<WDispatcherImpl> api;
    bool releaseHere = false;
    NThread* thread = nullptr;
    bool stillServing = true;
    std::atomic<bool> done{false};
};

TEST_F(WebAPIServiceTest, StopFromTheServingThreadDoesNotWaitForItself) {
    for (bool releaseThere : {false, true}) {
        SCOPED_TRACE(releaseThere ? "the last reference goes there" : "the GUI thread keeps the API");
        if (!api_) SetUp();
        startAPI();
        NRef<NRunLoop> loop = api_->servingLoop();
        NRef<StopProbe> probe = nnew<StopProbe>();
        probe->api = api_;
        probe->releaseHere = releaseThere;
        if (releaseThere) api_ = nullptr;
        NRunLoop::performSelector(NSelectorBase::selectorWithMethod(probe.get(), &StopProbe::run).get(),
                                  loop.get(), false);
        ASSERT_TRUE(waitUntil([&] { return probe->done.load(); }));
        EXPECT_NE(probe->thread, NThread::currentThreadNoRetain());
        EXPECT_FALSE(probe->stillServing);
        if (releaseThere) {
            EXPECT_FALSE(probe->api);
            continue;
        }
        startAPI();
        EXPECT_EQ(ask("GET", "/").status, 200);
        api_->stop();
    }
}

}  // namespace
}  // namespace webapitest
