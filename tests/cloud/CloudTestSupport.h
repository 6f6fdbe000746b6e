// Helpers of the cloud tests: the private network the program runs in, a fixture with a run loop on
// the test's thread, the fake cloud storage, gateway sessions and storages made for it, a recorder of
// the storage's listener calls, and readers of the fake's JSON answers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cloud/NCloudFileStorageDropbox.h"
#include "cloud/NDropboxLocalState.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "gateway/QDGSConnection.h"
#include "http/NHTTPCookie.h"
#include "peers/CloudStoragePeer.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "support/TestText.h"
#include "support/Waiting.h"

namespace cloudtest {

// Whether the program moved into its private network with the fake's hosts table at start-up
// (TestStartup.cpp), and why not.
bool networkReady(std::string* reason);

#define CLOUD_NEED_NETWORK()                                                                                \
    do {                                                                                                    \
        std::string whyNot;                                                                                 \
        if (!cloudtest::networkReady(&whyNot))                                                              \
            GTEST_SKIP() << "needs a network namespace of its own with its own hosts table (run as root): " \
                         << whyNot;                                                                         \
    } while (0)

// Delays of the tests: a 5-second restart takes 5 ms.
constexpr double kTimeScale = 0.001;
constexpr char kToken[] = "test-bearer-token-0123456789";

inline NRef<NString> ns(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

inline std::string sv(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string("(null)");
}

inline std::string sv(const NRef<NString>& text) {
    return sv(text.get());
}

inline std::string base64(const std::string& bytes) {
    NRef<NString> text = NBase64::stringWithBytes(bytes.data(), bytes.size());
    return sv(text);
}

inline std::string quoted(const std::string& text) {
    NRef<NString> json = NJSON::stringWithObjectOrNull(ns(text).get());
    return sv(json);
}

inline NRef<NDictionary> parseObject(const std::string& json) {
    return ncast<NDictionary>(NJSON::objectWithData(dataOf(json).get()));
}

// Records the storage's listener calls.
class StorageEvents : public NObject {
    N_OBJECT(StorageEvents)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StorageEvents)
        return NObject::cast(token);
    }
    void listen(NCloudFileStorage* storage) {
        NLockGuard guard(storage->lock());
        storage->addedListeners().addMethod(this, &StorageEvents::added);
        storage->changedListeners().addMethod(this, &StorageEvents::changed);
        storage->removedListeners().addMethod(this, &StorageEvents::removed);
        storage->errorListeners().addMethod(this, &StorageEvents::failed);
        storage->stateListeners().addMethod(this, &StorageEvents::stateChanged);
    }
    void added(NRef<NCloudFileStorage>, NRef<NString> path) { record("added " + sv(path)); }
    void changed(NRef<NCloudFileStorage>, NRef<NString> path) { record("changed " + sv(path)); }
    void removed(NRef<NCloudFileStorage>, NRef<NString> path) { record("removed " + sv(path)); }
    void failed(NRef<NCloudFileStorage>, int32_t code, NRef<NString> message) {
        record("error " + std::to_string(code) + " " + sv(message));
    }
    void stateChanged(NRef<NCloudFileStorage> storage) { states.push_back(storage->syncState()); }

    bool has(const std::string& event) const {
        for (const std::string& e : events)
            if (e == event) return true;
        return false;
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : events)
            if (e.compare(0, prefix.size(), prefix) == 0) ++n;
        return n;
    }
    std::string all() const {
        std::string text;
        for (const std::string& e : events) text += e + "; ";
        return text;
    }

    // Written and read on the test's thread only: the storage calls its listeners on its run loop,
    // which the test runs.
    std::vector<std::string> events;
    std::vector<int32_t> states;

private:
    void record(const std::string& event) { events.push_back(event); }
};

// One request as the fake recorded it.
struct Request {
    NRef<NDictionary> record;
    std::string endpoint() { return sv(record->stringForKey(NSTR("endpoint"))); }
    std::string dialect() { return sv(record->stringForKey(NSTR("dialect"))); }
    std::string field(const char* name) {
        NRef<NObject> value = record->objectForKey(ns(name).get());
        NString* text = ncast<NString>(value.get());
        return text ? sv(text) : std::string("(none)");
    }
    std::string argument(const char* name) {
        NRef<NDictionary> args = record->dictionaryForKey(NSTR("args"));
        return args ? sv(args->stringForKey(ns(name).get())) : std::string("(none)");
    }
    bool hasCookie() { return record->boolForKey(NSTR("cookie")); }
};

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override { loop = NRunLoop::newRunLoop(); }

    void TearDown() override {
        for (NRef<NCloudFileStorageDropbox>& storage : storages) {
            (void)storage->setSyncEnabled(false, nullptr);
            storage->removeListenersForTarget(events.get());
        }
        for (NRef<QDGSConnection>& session : sessions) {
            session->reset();
            loop->cancelPerformSelectorsWithTarget(session.get());
        }
        // Work posted for the storages (the answers of cancelled requests, wake-ups) goes with the loop.
        for (NRef<NCloudFileStorageDropbox>& storage : storages)
            loop->cancelPerformSelectorsWithTarget(storage.get());
        loop->stop();
        storages.clear();
        sessions.clear();
    }

    bool startCloud() {
        std::string failure;
        const bool started = peer.start(kToken, 443, &failure);
        EXPECT_TRUE(started) << failure << peer.log();
        return started;
    }

    // A gateway session of a device of its own (own cookie jar), trusting the test CA, signing in.
    NRef<QDGSConnection> makeSession(const std::string& device = "device-1") {
        NRef<QDGSConnection> session = QDGSConnection::newConnection();
        session->setRunLoop(loop.get());
        session->setTimeScale(kTimeScale);
        session->setCookieManager(nnew<NHTTPCookieManager>().get());
        session->setTrustedCertificatesFile(ns(peer.caFile()).get());
        NRef<NURL> url = NURL::URLWithString(ns(peer.gatewayURL()).get());
        EXPECT_EQ(NResultOK,
                  session->setServerURL(url.get(), NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.0"), 0,
                                        nullptr, ns(device).get(), ns(device).get()));
        session->setLoginWithPassword(NSTR("user@example.com"), NSTR("secret"));
        sessions.push_back(session);
        return session;
    }

    // A storage of the type on the folder, run by the test's loop, listened to by `events`.
    NRef<NCloudFileStorageDropbox> makeStorage(int32_t type, const std::string& folder,
                                               QDGSConnection* session) {
        NRef<NCloudFileStorageDropbox> storage =
            ncast<NCloudFileStorageDropbox>(NCloudFileStorage::storageWithType(type));
        EXPECT_TRUE(storage);
        if (!storage) return nullptr;
        storage->setRunLoop(loop.get());
        storage->setGatewaySession(session);
        storage->setTimeScale(kTimeScale);
        storage->setTrustedCertificatesFile(ns(peer.caFile()).get());
        EXPECT_EQ(NResultOK, storage->createLocalStorage(ns(folder).get()));
        storage->setIgnoredNames(NArray::arrayWithObject(kNDropboxLocalStateFileName).get());
        storages.push_back(storage);
        return storage;
    }

    bool runUntil(const std::function<bool()>& condition, double seconds = 120.0) {
        return waitUntil(
            [&] {
                (void)loop->runForTimeInterval(0.005);  // one short pass; the condition decides
                return condition();
            },
            seconds);
    }

    // ---- the fake ----
    void put(const std::string& path, const std::string& bytes, const std::string& dialect = "own") {
        EXPECT_NE(peer.control("put", "{\"dialect\":\"" + dialect + "\",\"path\":" + quoted(path) +
                                          ",\"data\":\"" + base64(bytes) + "\"}"),
                  "");
    }
    void cloudDelete(const std::string& path, const std::string& dialect = "own") {
        EXPECT_NE(peer.control("delete", "{\"dialect\":\"" + dialect + "\",\"path\":" + quoted(path) + "}"),
                  "");
    }
    // The cloud's file at the path: its bytes, or "(absent)".
    std::string cloudFile(const std::string& path, const std::string& dialect = "own") {
        NRef<NDictionary> answer = parseObject(
            peer.control("get", "{\"dialect\":\"" + dialect + "\",\"path\":" + quoted(path) + "}"));
        if (!answer || !answer->boolForKey(NSTR("exists"))) return "(absent)";
        NRef<NData> data = NBase64::dataWithString(answer->stringForKey(NSTR("data")).get());
        return bytesOf(data.get());
    }
    void fault(const std::string& json) { EXPECT_NE(peer.control("fault", json), ""); }
    std::vector<Request> requests(const std::string& endpoint = std::string()) {
        std::vector<Request> list;
        NRef<NDictionary> answer = parseObject(peer.control("requests"));
        NRef<NArray> all = answer ? answer->arrayForKey(NSTR("requests")) : nullptr;
        for (uint64_t i = 0; all && i < all->count(); ++i) {
            Request request{ncast<NDictionary>(all->objectAtIndex(i))};
            if (request.record && (endpoint.empty() || request.endpoint() == endpoint))
                list.push_back(request);
        }
        return list;
    }
    int countOf(const std::string& endpoint) { return static_cast<int>(requests(endpoint).size()); }

    NRef<NRunLoop> loop;
    peers::CloudStoragePeer peer;
    NRef<StorageEvents> events = nnew<StorageEvents>();
    std::vector<NRef<QDGSConnection>> sessions;
    std::vector<NRef<NCloudFileStorageDropbox>> storages;
};

}  // namespace cloudtest
