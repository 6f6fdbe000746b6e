// Helpers of the peer data path's tests: a loop thread per side, work run on it, a recorder of what a
// connection reports, a fixed interface list (loopback only, so nothing listens or is announced beyond
// this machine), the fake relay's records, and streams read and written from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "connection/QDConnectorInterfaces.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NString.h"
#include "gateway/QDGSConnection.h"
#include "net/NNetIfaceList.h"
#include "net/NetTestSupport.h"
#include "peerlink/QDHyperConnection.h"
#include "peerlink/QDHyperProto.h"
#include "peers/RelayPeer.h"
#include "support/LogCapture.h"
#include "support/Waiting.h"

namespace peertest {

// Timers of the tests: the 120-second failure timer takes 1.2 s, the 30-second tunnel window 0.3 s, the
// 10-second direct window 0.1 s. Long enough for the exchanges over loopback on a busy machine where a
// test lets them run; tests that need a timer not to fire give a larger scale.
constexpr double kTimeScale = 0.01;

inline NRef<NString> ns(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

inline std::string sv(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string("(null)");
}

inline std::string sv(const NRef<NString>& text) {
    return sv(text.get());
}

inline std::string describeObject(NObject* object) {
    return object ? sv(object->description()) : std::string("(null)");
}

// Runs the work on the loop's thread and waits until it ran.
inline void onLoop(NRunLoop* loop, const std::function<void()>& work) {
    struct Job {
        const std::function<void()>* work;
        std::atomic<bool> done{false};
    };
    Job job{&work};
    NRef<NObject> anchor = nnew<NObject>();
    loop->performSelector(NSelectorWithTarget::initWithFunctionAndArguments(
                              anchor.get(),
                              +[](NObject*, Job* j) {
                                  (*j->work)();
                                  j->done = true;
                              },
                              &job)
                              .get(),
                          false);
    ASSERT_TRUE(waitUntil([&] { return job.done.load(); }));
}

// A fixed list of local addresses.
class FixedInterfaces : public NNetIfaceList {
    N_OBJECT(FixedInterfaces)
public:
    explicit FixedInterfaces(const std::vector<std::string>& addresses) {
        for (const std::string& text : addresses)
            addresses_->addObject(NSocketAddressPosix::addressWithUTF8String(text.c_str()).get());
    }
    void* cast(const char* token) override {
        N_CAST_AS(FixedInterfaces)
        return NNetIfaceList::cast(token);
    }
    NRef<NArray> entries(int32_t) override { return NArray::array(); }
    NRef<NArray> allAddresses() override { return NRef<NArray>(addresses_.get()); }

private:
    NRef<NMutableArray> addresses_ = NMutableArray::array();
};

inline NRef<NNetIfaceList> loopbackInterfaces() {
    return nnew<FixedInterfaces>(std::vector<std::string>{"127.0.0.1"});
}

// What a connection reported.
class HyperRecorder : public NObject {
public:
    void established(NRef<QDHyperConnection> connection, NRef<NInputStream> input,
                     NRef<NOutputStream> output) {
        std::lock_guard<std::mutex> guard(mutex_);
        ++establishedCount_;
        input_ = input;
        output_ = output;
        mode_ = connection->mode();
    }
    void failed(NRef<QDHyperConnection>, int32_t code) {
        std::lock_guard<std::mutex> guard(mutex_);
        codes_.push_back(code);
    }
    int establishedCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return establishedCount_;
    }
    int32_t mode() {
        std::lock_guard<std::mutex> guard(mutex_);
        return mode_;
    }
    std::vector<int32_t> codes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return codes_;
    }
    NRef<NInputStream> input() {
        std::lock_guard<std::mutex> guard(mutex_);
        return input_;
    }
    NRef<NOutputStream> output() {
        std::lock_guard<std::mutex> guard(mutex_);
        return output_;
    }
    bool settled() {
        std::lock_guard<std::mutex> guard(mutex_);
        return establishedCount_ > 0 || !codes_.empty();
    }

private:
    std::mutex mutex_;
    int establishedCount_ = 0;
    int32_t mode_ = 0;
    std::vector<int32_t> codes_;
    NRef<NInputStream> input_;
    NRef<NOutputStream> output_;
};

// The tunnel list of a "clientconnect" answer: one tunnel with the entries.
inline NRef<NArray> tunnelsWithEntries(const std::vector<std::string>& entries) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (const std::string& entry : entries) list->addObject(ns(entry).get());
    NRef<NDictionary> tunnel = NDictionary::dictionaryWithObjectForKey(list.get(), NSTR("entries"));
    return NArray::arrayWithObject(tunnel.get());
}

inline NRef<NData> testKey(uint8_t seed = 7) {
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = uint8_t(seed + i * 13);
    return NData::dataWithBytes(key, sizeof key);
}

// Settings of a side: both direct paths off unless asked for.
inline NRef<QDHyperSettings> hyperSettings(bool allowUDP, bool allowTCPEntryPoints, NData* key = nullptr) {
    NRef<QDHyperSettings> settings = QDHyperSettings::settings();
    settings->allowUDP = allowUDP;
    settings->allowTCPEntryPoints = allowTCPEntryPoints;
    settings->cryptKey = key ? NRef<NData>(key) : testKey();
    settings->crypt = ns("aes128_cbc");
    return settings;
}

// The process's gateway session on `loop`, aimed at the fake gateway's "/gs" address as the device
// `device`; null when it could not be aimed.
inline NRef<QDGSConnection> aimGatewaySession(NRunLoop* loop, const std::string& url, const char* device) {
    NRef<QDGSConnection> session = QDGSConnection::sharedConnection();
    if (!session) return nullptr;
    session->setRunLoop(loop);
    NRef<NURL> address = NURL::URLWithString(ns(url).get());
    NRef<NString> name = ns(device);
    if (session->setServerURL(address.get(), NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.2"), 0, nullptr,
                              name.get(), name.get()) != NResultOK)
        return nullptr;
    return session;
}

// The data paths a session to a cloud computer is tested over: the two sides stay on the relay's
// tunnel, or go over the direct TCP path to the computer's entry point when the computer offers
// one (`directTCP`, the computer side's `allowTCPEntryPoints`); `mode` is the path they settle on.
struct CloudPathCase {
    const char* label;
    bool directTCP;
    int32_t mode;
};

inline auto cloudPaths() {
    return testing::Values(CloudPathCase{"RelayTunnel", false, kQDHyperModeRelay},
                           CloudPathCase{"DirectTCP", true, kQDHyperModeTCP});
}

inline std::string cloudPathName(const testing::TestParamInfo<CloudPathCase>& caseInfo) {
    return caseInfo.param.label;
}

// One side of a peer data path: a connection on a loop thread of its own, with a recorder.
struct HyperSide {
    LoopThread thread;
    NRef<QDHyperConnection> connection;
    NRef<HyperRecorder> recorder = nnew<HyperRecorder>();

    HyperSide(const std::string& token, NArray* tunnels, const char* ownUid, const char* targetUid,
              QDHyperSettings* settings, double timeScale = kTimeScale) {
        NRef<NString> own = ownUid ? ns(ownUid) : nullptr;
        NRef<NString> target = targetUid ? ns(targetUid) : nullptr;
        connection =
            QDHyperConnection::connectionWithToken(ns(token).get(), tunnels, own.get(), target.get(),
                                                   settings, settings ? settings->cryptKey.get() : nullptr);
        connection->setInterfaceList(loopbackInterfaces().get());
        connection->setTimeScale(timeScale);
        connection->establishedCallbacks().addMethod(recorder.get(), &HyperRecorder::established);
        connection->failureCallbacks().addMethod(recorder.get(), &HyperRecorder::failed);
    }
    ~HyperSide() {
        onLoop(thread.loop(), [this] { connection->cancel(); });
    }
    NResult start() {
        NResult status = NResultFail;
        onLoop(thread.loop(), [&] { status = connection->start(thread.loop()); });
        return status;
    }
    // Runs the work on the side's loop (the connection's state is read there).
    void run(const std::function<void()>& work) { onLoop(thread.loop(), work); }
    bool waitSettled(double seconds = 30.0) {
        return waitUntil([&] { return recorder->settled(); }, seconds);
    }
};

// The relay's records of one event kind, as dictionaries.
inline std::vector<NRef<NDictionary>> relayEvents(const peers::RelayPeer& relay, const std::string& event) {
    std::vector<NRef<NDictionary>> found;
    for (const std::string& line : relay.records()) {
        NRef<NObject> parsed;
        if (NJSON::parse(ns(line).get(), &parsed) != NResultOK) continue;
        NDictionary* record = ncast<NDictionary>(parsed.get());
        if (record && sv(record->stringForKey(NSTR("event"))) == event) found.emplace_back(record);
    }
    return found;
}

// The names of the messages the relay carried from one role, in order ("request candidates", ...).
inline std::vector<std::string> relayedMessages(const peers::RelayPeer& relay, const std::string& from) {
    std::vector<std::string> names;
    for (const NRef<NDictionary>& record : relayEvents(relay, "message")) {
        if (sv(record->stringForKey(NSTR("from"))) != from) continue;
        NRef<NDictionary> message = record->dictionaryForKey(NSTR("message"));
        if (!message) continue;
        names.push_back(sv(message->stringForKey(NSTR("type"))) + " " +
                        sv(message->stringForKey(NSTR("message"))));
    }
    return names;
}

// The message of that name the relay carried from the role, or null.
inline NRef<NDictionary> relayedMessage(const peers::RelayPeer& relay, const std::string& from,
                                        const std::string& name) {
    for (const NRef<NDictionary>& record : relayEvents(relay, "message")) {
        NRef<NDictionary> message = record->dictionaryForKey(NSTR("message"));
        if (message && sv(record->stringForKey(NSTR("from"))) == from &&
            sv(message->stringForKey(NSTR("message"))) == name)
            return message;
    }
    return nullptr;
}

// The strings of an array, in order.
inline std::vector<std::string> strings(NArray* array) {
    std::vector<std::string> texts;
    if (!array) return texts;
    for (uint64_t i = 0; i < array->count(); ++i)
        texts.push_back(describeObject(array->objectAtIndexNoRetain(i)));
    return texts;
}

// Writes the bytes on one side's output and reads them from the other's input (test's thread).
inline void expectCarried(NOutputStream* output, NInputStream* input, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(output && input);
    ASSERT_EQ(output->write(bytes.data(), bytes.size()), NResultOK);
    std::vector<uint8_t> received(bytes.size());
    uint64_t total = 0;
    input->setTimeout(20.0);
    ASSERT_EQ(input->readFully(received.data(), received.size(), &total), NResultOK) << "read " << total;
    EXPECT_TRUE(received == bytes);
}

}  // namespace peertest
