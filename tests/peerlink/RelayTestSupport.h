// Helpers of the relay client's and the relay tunnel's tests: the connection information of a peer
// data path in a chosen mode, and a relay client connected to a QDP test server.
#pragma once

#include <gtest/gtest.h>

#include <future>

#include "QDPTestServer.h"
#include "foundation/NClassFactory.h"
#include "net/NSocketStream.h"
#include "peerlink/PeerLinkTestSupport.h"
#include "peerlink/QDPClientImpl.h"

namespace relaytest {

// The connection information of a peer data path in a mode, with or without its key.
class FakePath : public NObject, public MQDHyperConnectionInfo {
    N_OBJECT(FakePath)
public:
    FakePath(int32_t mode, NData* key) : mode_(mode), key_(key) {}
    void* cast(const char* token) override {
        N_CAST_AS(FakePath)
        N_CAST_AS(MQDHyperConnectionInfo)
        return NObject::cast(token);
    }
    int32_t mode() override { return mode_; }
    NRef<NDictionary> connectionInfo() override { return nullptr; }
    NRef<NData> streamKey() override { return key_; }

private:
    int32_t mode_;
    NRef<NData> key_;
};

// A relay client over a fresh connection to the test server.
struct ClientRig {
    QDPTestServer server;
    NRef<NSocket> socket;
    NRef<QDPClientImpl> client;

    explicit ClientRig(NObject* info = nullptr) {
        socket = server.connectClient();
        EXPECT_TRUE(socket);
        client = NRef<QDPClientImpl>(
            ncast<QDPClientImpl>(NClassFactory::shared()->createObject(QDPClient::kClass).get()));
        EXPECT_TRUE(client);
        if (!socket || !client) return;
        NRef<NInputStream> input(NSocketInputStream::streamWithSocket(socket.get()).get());
        NRef<NOutputStream> output(NSocketOutputStream::streamWithSocket(socket.get()).get());
        client->setStreams(input.get(), output.get(), info);
    }
    ~ClientRig() {
        if (client) client->cancel();
    }
    // The client's hello without stream encryption, answered by a 1.4.0 server.
    void greet() {
        std::future<NResult> hello =
            std::async(std::launch::async, [this] { return client->sendClientHello(false); });
        ASSERT_EQ(server.answerHello(1, 4, 0), NResultOK);
        ASSERT_EQ(hello.get(), NResultOK);
    }
};

}  // namespace relaytest
