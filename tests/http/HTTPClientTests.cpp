// The client connection, the synchronous connection and the URL loader against the scripted server:
// redirects, Digest challenges, certificate checks, cancellation, cookies, and requests through
// tinyproxy (absolute form for http, CONNECT for https).
#include <gtest/gtest.h>

#include "HTTPClientTestSupport.h"
#include "foundation/containers/NDictionary.h"
#include "http/NHTTPAuthChallenge.h"
#include "http/NHTTPConnectionManager.h"
#include "http/NHTTPConnectionSynchronous.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPCredential.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPURLLoader.h"
#include "net/NProxyInfo.h"
#include "net/NSSLStream.h"
#include "peers/ProxyPeers.h"

using namespace httptest;

namespace {

const char kDigestUser[] = "Mufasa";
const char kDigestPassword[] = "Circle Of Life";

NHTTPConnection::RedirectHandler followAll() {
    return
        [](NHTTPConnection*, NHTTPRequest* proposed, NHTTPResponse*) { return NRef<NHTTPRequest>(proposed); };
}

std::string encoded(const std::string& url) {
    std::string out;
    for (unsigned char c : url) {
        if (isalnum(c) || c == '/' || c == '.' || c == '-') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            snprintf(hex, sizeof(hex), "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The target the server saw (from /echo).
std::string echoedTarget(const std::string& echo) {
    const std::string key = "\"target\": \"";
    const size_t at = echo.find(key);
    if (at == std::string::npos) return std::string();
    return echo.substr(at + key.size(), echo.find('"', at + key.size()) - at - key.size());
}

bool echoedField(const std::string& echo, const std::string& name) {
    return echo.find("[\"" + name + "\"") != std::string::npos;
}

// ---- redirects ----

TEST(HTTPRedirects, FollowedStatusesAndLocations) {
    const std::string echo = plainURL("/echo");
    struct Case {
        const char* name;
        int code;
        std::string location;
        const char* method;
        const char* finalMethod;
        const char* finalTarget;
        bool bodyKept;
    } cases[] = {
        {"301 absolute", 301, echo, "GET", "GET", "/echo", false},
        {"302 absolute", 302, echo + "?a=1", "GET", "GET", "/echo?a=1", false},
        {"307 keeps POST and body", 307, echo, "POST", "POST", "/echo", true},
        {"308 keeps POST and body", 308, echo, "POST", "POST", "/echo", true},
        {"302 keeps POST and body", 302, echo, "POST", "POST", "/echo", true},
        {"303 turns POST into GET", 303, echo, "POST", "GET", "/echo", false},
        {"303 keeps HEAD", 303, echo, "HEAD", "HEAD", "", false},
        {"path location", 302, "/echo?b=2", "GET", "GET", "/echo?b=2", false},
        {"relative location", 302, "echo", "GET", "GET", "/echo", false},
    };
    for (const Case& c : cases) {
        const std::string url =
            plainURL("/redirect?code=" + std::to_string(c.code) + "&to=" + encoded(c.location));
        NRef<NMutableHTTPRequest> req = NMutableHTTPRequest::requestWithURL(
            NURL::URLWithString(ns(url).get()).get(), ns(c.method).get(), nullptr, nullptr,
            std::string(c.method) == "POST" ? NData::dataWithBytes("payload", 7).get() : nullptr);
        NRef<Recorder> recorder = fetch(
            req.get(), 0, [](NHTTPConnection* connection) { connection->setRedirectHandler(followAll()); });
        EXPECT_EQ("socket,socket,response" + std::string(std::string(c.method) == "HEAD" ? "" : ",data") +
                      ",finish",
                  recorder->sequence())
            << c.name;
        ASSERT_TRUE(recorder->response) << c.name;
        EXPECT_EQ(200, recorder->response->statusCode()) << c.name;
        if (std::string(c.method) == "HEAD") continue;
        EXPECT_NE(std::string::npos,
                  recorder->body.find("\"method\": \"" + std::string(c.finalMethod) + "\""))
            << c.name << ": " << recorder->body;
        EXPECT_EQ(c.finalTarget, echoedTarget(recorder->body)) << c.name;
        EXPECT_EQ(c.bodyKept, recorder->body.find("payload") != std::string::npos) << c.name;
    }
}

TEST(HTTPRedirects, RelativeLocationsResolveAgainstTheRequestPath) {
    struct Case {
        const char* base;
        const char* location;
        const char* url;
    } cases[] = {
        {"http://h:81/a/b", "next", "http://h:81/a/next"},
        {"http://h:81/a/", "next", "http://h:81/a/next"},
        {"http://h:81/b", "next", "http://h:81/next"},
        {"https://h/a/b?q=1", "/x/y", "https://h:443/x/y"},
        {"http://h/a/b", "/x?y=1", "http://h:80/x?y=1"},
        {"http://h/a/b", "https://other.test/z", "https://other.test/z"},
    };
    for (const Case& c : cases) {
        NRef<NMutableHTTPRequest> proposed =
            NHTTPConnectionGeneric::makeRedirectRequest(request(c.base).get(), 302, ns(c.location).get());
        ASSERT_TRUE(proposed) << c.location;
        NRef<NURL> expected = NURL::URLWithString(ns(c.url).get());
        EXPECT_TRUE(proposed->URL()->isEqual(expected.get()))
            << c.base << " + " << c.location << " gave " << sv(proposed->URL()->absoluteString().get());
    }
}

TEST(HTTPRedirects, FailuresAndLimits) {
    const std::string https = "https://127.0.0.1:1/x";
    struct Case {
        const char* name;
        std::string path;
        bool handler;
        bool declines;
        const char* sequence;
        NResult error;
    } cases[] = {
        {"no handler: delivered", "/redirect?code=302&to=/echo", false, false, "socket,response,data,finish",
         NResultOK},
        {"no Location", "/redirect?code=302", true, false, "socket,error", NResultHTTPBadRedirect},
        {"handler declines", "/redirect?code=302&to=/echo", true, true, "socket,error",
         NResultHTTPBadRedirect},
        {"ten redirects are followed", "/chain?n=10", true, false, nullptr, NResultOK},
        {"the eleventh is not", "/chain?n=11", true, false, nullptr, NResultHTTPBadRedirect},
        {"another scheme is refused", "/redirect?code=302&to=" + encoded("file:///etc/passwd"), true, false,
         "socket,error", NResultHTTPBadRedirect},
        {"300 is not followed", "/redirect?code=300&to=/echo", true, false, "socket,response,data,finish",
         NResultOK},
    };
    for (const Case& c : cases) {
        NRef<Recorder> recorder = fetch(request(plainURL(c.path)).get(), 0, [&](NHTTPConnection* connection) {
            if (!c.handler) return;
            if (c.declines)
                connection->setRedirectHandler(
                    [](NHTTPConnection*, NHTTPRequest*, NHTTPResponse*) { return NRef<NHTTPRequest>(); });
            else
                connection->setRedirectHandler(followAll());
        });
        if (c.sequence) {
            EXPECT_EQ(c.sequence, recorder->sequence()) << c.name;
        }
        EXPECT_EQ(c.error.code(), recorder->error.code()) << c.name;
    }
}

// Credentials and the caller's cookies stay with the host they were meant for.
TEST(HTTPRedirects, CrossHostDropsAuthorizationAndCookies) {
    const std::string sameHost = plainURL("/echo");
    const std::string otherHost = "http://localhost:" + std::to_string(plainServer().port()) + "/echo";
    for (const std::string& target : {sameHost, otherHost}) {
        NRef<NHTTPRequest> req = request(plainURL("/redirect?code=302&to=" + encoded(target)));
        req->header()->setValueForField(NSTR("Authorization"), NSTR("Bearer secret-token"));
        req->header()->setValueForField(NSTR("Cookie"), NSTR("session=1"));
        NRef<Recorder> recorder = fetch(
            req.get(), 0, [](NHTTPConnection* connection) { connection->setRedirectHandler(followAll()); });
        const bool kept = target == sameHost;
        EXPECT_EQ(kept, echoedField(recorder->body, "Authorization")) << target << ": " << recorder->body;
        EXPECT_EQ(kept, echoedField(recorder->body, "Cookie")) << target;
    }
}

TEST(HTTPRedirects, HTTPSToHTTPIsRefused) {
    NRef<Recorder> recorder =
        fetch(request(tlsURL("/redirect?code=302&to=" + encoded(plainURL("/echo")))).get(), 0,
              [](NHTTPConnection* connection) { connection->setRedirectHandler(followAll()); });
    EXPECT_EQ("socket,error", recorder->sequence());
    EXPECT_EQ(NResultHTTPBadRedirect.code(), recorder->error.code());
}

// ---- Digest challenges ----

TEST(HTTPDigest, AnsweredByTheOwner) {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NHTTPConnection> connection =
        clientFor(request(plainURL("/digest?x=1")).get(), loop.get(), recorder.get());
    ASSERT_EQ(NResultOK, connection->start());
    ASSERT_TRUE(runLoopUntil(loop.get(), [&] { return recorder->challenged() || recorder->ended(); }));
    ASSERT_TRUE(ncast<NHTTPDigestAuthChallenge>(recorder->challenges[0].get()));
    EXPECT_EQ("socket", recorder->sequence()) << "the 401 is not delivered";
    connection->applyCredential(
        NHTTPCredential::credentialWithUser(ns(kDigestUser).get(), ns(kDigestPassword).get()).get(),
        recorder->challenges[0].get());
    ASSERT_TRUE(runLoopUntil(loop.get(), [&] { return recorder->ended(); }));
    EXPECT_EQ("socket,socket,response,data,finish", recorder->sequence());
    EXPECT_EQ(200, recorder->response->statusCode());
    EXPECT_EQ("welcome", recorder->body);
    EXPECT_EQ(0, sv(connection->currentRequest()->header()->valueForField(NSTR("Authorization")).get())
                     .find("Digest username="));
    loop->stop();
}

TEST(HTTPDigest, StoredCredentialsAndFailures) {
    struct Case {
        const char* name;
        const char* path;
        const char* storedPassword;  // null: nothing stored
        bool handler;
        const char* sequence;
        bool asked;
    } cases[] = {
        {"answered from the storage", "/digest", kDigestPassword, true, "socket,socket,response,data,finish",
         false},
        {"a wrong stored credential is tried once, then the owner is asked", "/digest", "wrong", true,
         "socket,socket", true},
        {"no handler: the 401 is delivered", "/digest", nullptr, false, "socket,response,data,finish", false},
        {"a Basic challenge ends with an error", "/basic", nullptr, true, "socket,error", false},
    };
    for (const Case& c : cases) {
        NRef<NHTTPCredentialStorage> storage = nnew<NHTTPCredentialStorage>();
        NRef<NURL> url = NURL::URLWithString(ns(plainURL(c.path)).get());
        NRef<NHTTPProtectionSpace> space = NHTTPProtectionSpace::spaceWithURL(url.get(), NSTR("httpdigest"));
        if (c.storedPassword)
            storage->setCredentialForProtectionSpace(
                NHTTPCredential::credentialWithUser(ns(kDigestUser).get(), ns(c.storedPassword).get()).get(),
                space.get());
        NRef<NRunLoop> loop = NRunLoop::newRunLoop();
        NRef<Recorder> recorder = nnew<Recorder>();
        NRef<NHTTPConnection> connection =
            NHTTPConnection::connectionWithFlags(request(plainURL(c.path)).get(), 0);
        connection->setRunLoop(loop.get());
        connection->setCredentialStorage(storage.get());
        recorder->listen(connection.get());
        if (!c.handler) connection->authChallengeHandlers().removeAll();
        ASSERT_EQ(NResultOK, connection->start());
        EXPECT_TRUE(runLoopUntil(loop.get(), [&] { return recorder->ended() || recorder->challenged(); }))
            << c.name;
        EXPECT_EQ(c.sequence, recorder->sequence()) << c.name;
        EXPECT_EQ(c.asked, recorder->challenged()) << c.name;
        if (c.asked) {
            NRef<NMutableDictionary> left = storage->credentialsForProtectionSpace(space.get());
            EXPECT_TRUE(!left || left->count() == 0) << c.name << ": the wrong credential is removed";
        }
        connection->cancel();
        loop->stop();
    }
}

// A credential that cannot make an "Authorization" value ends the connection instead of leaving it
// waiting.
TEST(HTTPDigest, UnusableCredentialEndsWithAnError) {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NHTTPConnection> connection =
        clientFor(request(plainURL("/digest")).get(), loop.get(), recorder.get());
    ASSERT_EQ(NResultOK, connection->start());
    ASSERT_TRUE(runLoopUntil(loop.get(), [&] { return recorder->challenged(); }));
    connection->applyCredential(NHTTPCredential::credentialWithUser(ns(kDigestUser).get(), nullptr).get(),
                                recorder->challenges[0].get());
    ASSERT_TRUE(runLoopUntil(loop.get(), [&] { return recorder->ended(); }));
    EXPECT_EQ("socket,error", recorder->sequence());
    EXPECT_EQ(NResultFail.code(), recorder->error.code());
    loop->stop();
}

// ---- certificates, flags and cancel ----

TEST(HTTPClient, UnknownAuthorityFailsUnlessTheCheckIsOff) {
    struct Case {
        const char* name;
        bool trustTestCA;
        uint32_t flags;
        NResult result;
    } cases[] = {
        {"trusted test CA", true, 0, NResultOK},
        {"unknown CA", false, 0, NResultSSLInvalidCertificateChain},
        {"unknown CA, no check", false, kNHTTPConnectionNoCertificateCheck, NResultOK},
    };
    for (const Case& c : cases) {
        NRef<Recorder> recorder =
            fetch(request(tlsURL("/len?n=3000")).get(), c.flags, [&](NHTTPConnection* connection) {
                if (!c.trustTestCA) connection->setTrustedCertificatesFile(nullptr);
            });
        EXPECT_EQ(c.result.code(), recorder->error.code()) << c.name;
        if (c.result == NResultOK) {
            EXPECT_TRUE(recorder->body == pattern(3000)) << c.name;
        }
    }
}

// The wire's worker has ended (its TLS state freed with it) when the owner hears of the end, so an
// owner that lets everything go at once leaves no thread behind.
TEST(HTTPClient, NoWireWorkerOutlivesTheFinalEvent) {
    peers::RefusingLoopbackPort refusing;
    struct Case {
        const char* name;
        std::string url;
        bool trustTestCA;
        const char* end;
    } cases[] = {
        {"plain body", plainURL("/len?n=100000"), true, "finish"},
        {"TLS body", tlsURL("/len?n=100000"), true, "finish"},
        {"TLS refused", tlsURL("/len?n=10"), false, "error"},
        {"connection refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x", true, "error"},
    };
    for (const Case& c : cases) {
        // Workers of earlier tests of this process that were cancelled end on their own.
        ASSERT_TRUE(waitUntil([] { return liveThreadsNamed(kWireThreadName) == 0; })) << c.name;
        NRef<Recorder> recorder = fetch(request(c.url).get(), 0, [&](NHTTPConnection* connection) {
            if (!c.trustTestCA) connection->setTrustedCertificatesFile(nullptr);
        });
        ASSERT_TRUE(recorder->ended()) << c.name;
        EXPECT_EQ(c.end, recorder->events.back()) << c.name;
        EXPECT_EQ(0, recorder->wireThreadsAtEnd) << c.name;
    }
}

TEST(HTTPClient, NoEventAfterCancel) {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<Recorder> recorder = nnew<Recorder>();
    NRef<NHTTPConnection> connection =
        clientFor(request(plainURL("/slow")).get(), loop.get(), recorder.get());
    recorder->cancelConnectionOnResponse = connection.get();
    ASSERT_EQ(NResultOK, connection->start());
    ASSERT_TRUE(runLoopUntil(
        loop.get(), [&] { return !recorder->events.empty() && recorder->events.back() == "response"; }));
    // Another request on the same loop runs to its end; nothing of the cancelled one arrives meanwhile.
    NRef<Recorder> other = nnew<Recorder>();
    NRef<NHTTPConnection> second =
        clientFor(request(plainURL("/len?n=100000")).get(), loop.get(), other.get());
    ASSERT_EQ(NResultOK, second->start());
    ASSERT_TRUE(runLoopUntil(loop.get(), [&] { return other->ended(); }));
    EXPECT_EQ("socket,response", recorder->sequence());
    loop->stop();
}

TEST(HTTPClient, CookiesFromTheJar) {
    NRef<NHTTPCookieManager> jar = nnew<NHTTPCookieManager>();
    auto withJar = [&](NHTTPConnection* connection) { connection->setCookieManager(jar.get()); };
    EXPECT_EQ("finish", fetch(request(plainURL("/setcookie")).get(), 0, withJar)->events.back());
    NRef<Recorder> recorder = fetch(request(plainURL("/echo")).get(), 0, withJar);
    EXPECT_NE(std::string::npos, recorder->body.find("flavour=oat")) << recorder->body;
}

// ---- the synchronous connection ----

TEST(HTTPSynchronous, DeliversExactlyOneResult) {
    peers::RefusingLoopbackPort refusing;
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x";
    struct Case {
        const char* name;
        std::string url;
        int status;  // 0: no response
        std::string body;
        bool failed;
    } cases[] = {
        {"a body", plainURL("/len?n=5000"), 200, pattern(5000), false},
        {"a redirect is returned as such", plainURL("/redirect?code=302&to=/echo"), 302, "moved", false},
        {"a server that cannot be reached", unreachable, 0, "", true},
        {"a body cut short", plainURL("/short?n=100"), 200, pattern(100), true},
    };
    for (const Case& c : cases) {
        NRef<NHTTPResponse> response;
        NRef<NError> error;
        NRef<NMutableData> body =
            NHTTPConnectionSynchronous::sendSynchronousRequest(request(c.url).get(), &response, &error);
        ASSERT_TRUE(body) << c.name;
        EXPECT_TRUE(body->stdString() == c.body) << c.name;
        EXPECT_EQ(c.status, response ? response->statusCode() : 0) << c.name;
        EXPECT_EQ(c.failed, error.get() != nullptr) << c.name;
        if (error) {
            EXPECT_LT(error->code().code(), 0) << c.name;
        }
    }
}

TEST(HTTPSynchronous, NoCookiesAndNoPool) {
    NHTTPConnectionManager::sharedManager()->removeAllConnections();
    NRef<NHTTPResponse> response;
    (void)NHTTPConnectionSynchronous::sendSynchronousRequest(request(plainURL("/setcookie")).get(), &response,
                                                             nullptr);
    ASSERT_TRUE(response);
    NRef<NMutableData> echo = NHTTPConnectionSynchronous::sendSynchronousRequest(
        request(plainURL("/echo")).get(), nullptr, nullptr);
    EXPECT_EQ(std::string::npos, echo->stdString().find("Cookie")) << echo->stdString();
    EXPECT_NE(std::string::npos, echo->stdString().find("\"Close\""));
    EXPECT_EQ(0u, NHTTPConnectionManager::sharedManager()->idleCount());
}

// ---- the URL loader ----

struct Completion : NObject {
    N_OBJECT(Completion)
    int calls = 0;
    int32_t status = 1;
    NRef<NHTTPResponse> response;
    NRef<NData> body;
    void* cast(const char* token) override {
        N_CAST_AS(Completion)
        return NObject::cast(token);
    }
    static void done(Completion* self, NRef<NHTTPURLLoader>, int32_t s, NRef<NHTTPResponse> r,
                     NRef<NData> b) {
        ++self->calls;
        self->status = s;
        self->response = r;
        self->body = b;
    }
};

TEST(HTTPURLLoader, CallsItsCompletionOnce) {
    peers::RefusingLoopbackPort refusing;
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(refusing.port()) + "/x";
    struct Case {
        const char* name;
        std::string url;
        int32_t status;
        bool response;
        const char* body;  // null: no body
    } cases[] = {
        {"after redirects", plainURL("/chain?n=3"), 0, true, "done"},
        {"an empty body", plainURL("/len?n=0"), 0, true, ""},
        {"no connection", unreachable, NResultSocketConnectionRefused.code(), false, nullptr},
        {"a body cut short", plainURL("/short?n=10"), NResultIncomplete.code(), true, nullptr},
    };
    for (const Case& c : cases) {
        NRef<NRunLoop> loop = NRunLoop::newRunLoop();
        NRef<Completion> completion = nnew<Completion>();
        NRef<NHTTPURLLoader> loader = NHTTPURLLoader::loaderWithRequest(request(c.url).get());
        loader->setRunLoop(loop.get());
        loader->completionCallbacks().addFunction(completion.get(), &Completion::done);
        ASSERT_EQ(NResultOK, loader->start(30.0)) << c.name;
        ASSERT_TRUE(runLoopUntil(loop.get(), [&] { return completion->calls > 0; })) << c.name;
        // Another request on the same loop: no second completion arrives meanwhile.
        EXPECT_EQ("finish", fetch(request(plainURL("/len?n=1")).get())->events.back()) << c.name;
        (void)loop->runForTimeInterval(0.01);  // one more pass over anything still queued
        EXPECT_EQ(1, completion->calls) << c.name;
        EXPECT_EQ(c.status, completion->status) << c.name;
        EXPECT_EQ(c.response, completion->response.get() != nullptr) << c.name;
        EXPECT_EQ(c.body != nullptr, completion->body.get() != nullptr) << c.name;
        if (c.body && completion->body) {
            EXPECT_EQ(c.body, completion->body->stdString()) << c.name;
        }
        loop->stop();
    }
}

TEST(HTTPURLLoader, NoCompletionAfterCancel) {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<Completion> completion = nnew<Completion>();
    NRef<NHTTPURLLoader> loader = NHTTPURLLoader::loaderWithRequest(request(plainURL("/slow")).get());
    loader->setRunLoop(loop.get());
    loader->completionCallbacks().addFunction(completion.get(), &Completion::done);
    ASSERT_EQ(NResultOK, loader->start(30.0));
    loader->cancel();
    NRef<Recorder> other = fetch(request(plainURL("/len?n=1")).get());
    (void)loop->runForTimeInterval(0.05);  // runs whatever was queued; nothing may be
    EXPECT_EQ(0, completion->calls);
    loop->stop();
}

// ---- through tinyproxy ----

TEST(HTTPProxy, AbsoluteFormAndCONNECTThroughTinyproxy) {
    peers::TempDir folder;
    peers::PeerProcess tinyproxy;
    int proxyPort = 0;
    ASSERT_TRUE(peers::startTinyproxy(tinyproxy, folder.path(), false, &proxyPort)) << tinyproxy.log();
    NRef<NProxyInfo> proxy = NProxyInfo::proxyWithType(ns(kNProxyTypeHTTP).get(), ns("127.0.0.1").get(),
                                                       proxyPort, nullptr, nullptr);
    struct Case {
        const char* name;
        std::string url;
        std::string logged;  // the request line tinyproxy logs
    } cases[] = {
        {"http: absolute form", plainURL("/echo"), "GET " + plainURL("/echo") + " HTTP/1.1"},
        {"https: CONNECT tunnel", tlsURL("/echo"),
         "CONNECT 127.0.0.1:" + std::to_string(tlsServer().port()) + " HTTP/1.1"},
    };
    for (const Case& c : cases) {
        NRef<Recorder> recorder = fetch(
            request(c.url).get(), 0, [&](NHTTPConnection* connection) { connection->setProxy(proxy.get()); });
        EXPECT_EQ("socket,response,data,finish", recorder->sequence()) << c.name << " " << tinyproxy.log();
        EXPECT_TRUE(waitUntil([&] {
            return peers::readFile(folder.file("tinyproxy.log")).find(c.logged) != std::string::npos;
        })) << c.name
            << ": " << peers::readFile(folder.file("tinyproxy.log"));
        EXPECT_EQ("/echo", echoedTarget(recorder->body)) << c.name;
    }
}

}  // namespace
