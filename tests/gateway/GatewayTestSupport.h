// Helpers of the gateway tests: a fixture with a run loop on the test's thread, a fake gateway, a
// session configured for it (delays scaled down, its own cookie jar), and readers of the requests
// the gateway recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "gateway/QDGSConnection.h"
#include "gateway/QDGSMessage.h"
#include "http/NHTTPCookie.h"
#include "peers/GatewayPeer.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace gwtest {

// Delays of the tests: a 5-second reconnect takes 5 ms, the 60-second ping interval 60 ms.
constexpr double kTimeScale = 0.001;

inline NRef<NString> ns(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

inline std::string sv(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string("(null)");
}

inline std::string sv(const NRef<NString>& text) {
    return sv(text.get());
}

// One request as the fake gateway recorded it.
struct Recorded {
    NRef<NDictionary> record;

    std::string path() { return sv(record->stringForKey(NSTR("path"))); }
    std::string name() {
        const std::string p = path();
        return p.substr(p.rfind('/') + 1);
    }
    std::string method() { return sv(record->stringForKey(NSTR("method"))); }
    NRef<NDictionary> params() { return record->dictionaryForKey(NSTR("params")); }
    std::string param(const char* key) {
        NRef<NDictionary> p = params();
        return p ? sv(p->stringForKey(ns(key).get())) : std::string("(no params)");
    }
    bool hasParam(const char* key) {
        NRef<NDictionary> p = params();
        return p && p->objectForKey(ns(key).get());
    }
    // The first value of a key of the URL query, or of a form body ("(absent)" when missing).
    std::string query(const char* key) { return firstOf("query", key); }
    std::string form(const char* key) { return firstOf("form", key); }
    // The keys of the URL query, sorted.
    std::vector<std::string> queryKeys() {
        std::vector<std::string> keys;
        NRef<NDictionary> q = record->dictionaryForKey(NSTR("query"));
        NRef<NArray> all = q ? q->allKeys() : nullptr;
        for (uint64_t i = 0; all && i < all->count(); ++i)
            keys.push_back(sv(ncast<NString>(all->objectAtIndex(i))));
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    std::string formText() { return sv(record->stringForKey(NSTR("form_text"))); }
    int64_t bodyLength() {
        NRef<NNumber> n = ncast<NNumber>(record->objectForKey(NSTR("body_length")));
        return n ? n->longLongValue() : -1;
    }
    // The requests the gateway was answering when this one arrived, this one included.
    int64_t inFlight() {
        NRef<NNumber> n = ncast<NNumber>(record->objectForKey(NSTR("in_flight")));
        return n ? n->longLongValue() : -1;
    }
    std::string firstOf(const char* part, const char* key) {
        NRef<NDictionary> values = record->dictionaryForKey(ns(part).get());
        NRef<NArray> list = values ? values->arrayForKey(ns(key).get()) : nullptr;
        return list && list->count() > 0 ? sv(ncast<NString>(list->objectAtIndex(0)))
                                         : std::string("(absent)");
    }
    // The header names in the order received.
    std::vector<std::string> headerNames() {
        std::vector<std::string> names;
        NRef<NArray> headers = record->arrayForKey(NSTR("headers"));
        for (uint64_t i = 0; headers && i < headers->count(); ++i) {
            NRef<NArray> pair = ncast<NArray>(headers->objectAtIndex(i));
            names.push_back(sv(ncast<NString>(pair->objectAtIndex(0))));
        }
        return names;
    }
    // The value of a header ("(absent)" when missing).
    std::string header(const std::string& name) {
        NRef<NArray> headers = record->arrayForKey(NSTR("headers"));
        for (uint64_t i = 0; headers && i < headers->count(); ++i) {
            NRef<NArray> pair = ncast<NArray>(headers->objectAtIndex(i));
            if (sv(ncast<NString>(pair->objectAtIndex(0))) == name)
                return sv(ncast<NString>(pair->objectAtIndex(1)));
        }
        return "(absent)";
    }
};

// Records the session's state changes as (connection state, login state).
class StateLog : public NObject {
    N_OBJECT(StateLog)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StateLog)
        return NObject::cast(token);
    }
    void changed(NRef<QDGSConnection> session) {
        states.emplace_back(session->connectionState(), session->loginState());
    }
    bool saw(int32_t connection, int32_t login) const {
        for (const auto& s : states) {
            if (s.first == connection && s.second == login) return true;
        }
        return false;
    }
    std::vector<std::pair<int32_t, int32_t>> states;
};

// Records the outcome of a message.
class Outcome : public NObject {
    N_OBJECT(Outcome)
public:
    void* cast(const char* token) override {
        N_CAST_AS(Outcome)
        return NObject::cast(token);
    }
    void listen(QDGSMessage* message, bool withFailures) {
        message->finishListeners().addMethod(this, &Outcome::finished);
        message->timeoutListeners().addMethod(this, &Outcome::timedOut);
        if (withFailures) message->failureListeners().addMethod(this, &Outcome::failed);
    }
    void finished(NRef<QDGSMessage>, NRef<NDictionary> r) {
        ++finishes;
        reply = r;
    }
    void failed(NRef<QDGSMessage>, int32_t status) { failures.push_back(status); }
    void timedOut(NRef<QDGSMessage>) { ++timeouts; }
    int finishes = 0;
    int timeouts = 0;
    std::vector<int32_t> failures;
    NRef<NDictionary> reply;
};

class GatewayTest : public ::testing::Test {
protected:
    void SetUp() override { loop = NRunLoop::newRunLoop(); }

    void TearDown() override {
        if (session) {
            session->stateObservers().removeSelectorsForTarget(states.get());
            session->reset();
            loop->cancelPerformSelectorsWithTarget(session.get());
        }
        loop->stop();
    }

    bool startGateway(const std::string& script) {
        const bool started = peer.start(script);
        EXPECT_TRUE(started) << peer.log();
        return started;
    }

    // A session for the fake gateway's "/gs" (or the given URL), delays scaled, states recorded.
    NRef<QDGSConnection> makeSession(const std::string& url = std::string(), const char* deviceUID = "dev-1",
                                     const char* softwareUID = "dev-1") {
        session = QDGSConnection::newConnection();
        session->setRunLoop(loop.get());
        session->setTimeScale(kTimeScale);
        session->setCookieManager(jar.get());
        session->stateObservers().addMethod(states.get(), &StateLog::changed);
        NRef<NURL> address = NURL::URLWithString(ns(url.empty() ? peer.url("/gs") : url).get());
        EXPECT_EQ(NResultOK,
                  session->setServerURL(address.get(), NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.2"), 0,
                                        nullptr, ns(deviceUID).get(), ns(softwareUID).get()));
        return session;
    }

    bool runUntil(const std::function<bool()>& condition, double seconds = 60.0) {
        return waitUntil(
            [&] {
                (void)loop->runForTimeInterval(0.005);  // one short pass; the condition decides
                return condition();
            },
            seconds);
    }

    // Runs the loop for a while: used only to show that something does NOT happen.
    void runFor(double seconds) { (void)loop->runForTimeInterval(seconds); }

    bool connected() { return session->connectionState() == kQDGSConnected; }

    std::vector<Recorded> requests() {
        std::vector<Recorded> list;
        for (const std::string& line : peer.requests()) {
            NRef<NData> data = NData::dataWithBytes(line.data(), line.size());
            NRef<NDictionary> record = ncast<NDictionary>(NJSON::objectWithData(data.get()));
            EXPECT_TRUE(record) << line;
            if (record) list.push_back(Recorded{record});
        }
        return list;
    }

    std::vector<Recorded> requestsNamed(const std::string& name) {
        std::vector<Recorded> list;
        for (Recorded& r : requests()) {
            if (r.name() == name) list.push_back(r);
        }
        return list;
    }

    int countOf(const std::string& name) { return static_cast<int>(requestsNamed(name).size()); }

    NRef<NRunLoop> loop;
    NRef<NHTTPCookieManager> jar = nnew<NHTTPCookieManager>();
    NRef<StateLog> states = nnew<StateLog>();
    NRef<QDGSConnection> session;
    peers::GatewayPeer peer;
};

}  // namespace gwtest
