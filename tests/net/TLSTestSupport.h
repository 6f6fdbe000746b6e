// Helpers of the TLS tests: one set of certificates made by the openssl tool for the whole program,
// connected loopback stream pairs, and lines read from TLS streams.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "NetTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/NSSLStream.h"
#include "net/NSocketStream.h"
#include "peers/OpenSSLPeers.h"

// The certificates of peers::TestPKI, made once per test program in a temporary folder.
inline const peers::TestPKI& testPKI() {
    static peers::TempDir folder;
    static peers::TestPKI pki;
    static bool made = [] {
        std::string failure;
        bool ok = folder.valid() && pki.make(folder.path(), &failure);
        if (!ok) ADD_FAILURE() << "cannot make the test certificates: " << failure;
        return ok;
    }();
    (void)made;
    return pki;
}

inline NRef<NString> nstring(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

inline NRef<NData> ndata(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

inline NRef<NData> fileData(const std::string& path) {
    return ndata(peers::readFile(path));
}

// The two streams of one end of a connection.
struct StreamEnd {
    NRef<NSocket> socket;
    NRef<NSocketInputStream> input;
    NRef<NSocketOutputStream> output;
};

inline StreamEnd streamsOf(NRef<NSocket> socket) {
    StreamEnd end;
    end.socket = socket;
    if (!socket) return end;
    end.input = NSocketInputStream::streamWithSocket(socket.get());
    end.output = NSocketOutputStream::streamWithSocket(socket.get());
    return end;
}

// A connection to 127.0.0.1:port.
inline StreamEnd connectToLoopback(int port) {
    NRef<NSocket> socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    if (!socket ||
        socket->connect(loopbackEndpoint(kNSocketAddressFamilyIPv4, port).get(), 20.0) != NResultOK)
        return StreamEnd();
    return streamsOf(socket);
}

// Both ends of a loopback TCP connection.
struct ConnectedPair {
    StreamEnd client;
    StreamEnd server;
};

inline ConnectedPair connectedPair() {
    ConnectedPair pair;
    Listener listener = listenOnLoopback(kNSocketAddressFamilyIPv4);
    if (!listener.socket) return pair;
    NRef<NSocket> client = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
    EXPECT_EQ(client->connect(listener.endpoint.get(), 20.0), NResultOK);
    pair.client = streamsOf(client);
    pair.server = streamsOf(acceptWaiting(listener.socket.get()));
    listener.socket->close();
    return pair;
}

// Reads from a stream until the text ends with `terminator` (waiting with the stream's time-out), or
// until the end or a failure: the status of the last call (0 when the terminator came) and the text.
inline NResult readUntil(NInputStream* input, const std::string& terminator, std::string* text) {
    char buffer[4096];
    for (;;) {
        if (text->size() >= terminator.size() &&
            text->compare(text->size() - terminator.size(), terminator.size(), terminator) == 0)
            return NResultOK;
        uint64_t count = 0;
        NResult status = input->read(buffer, sizeof(buffer), &count);
        text->append(buffer, count);
        if (status == NResultSocketEmpty) {
            status = input->waitForData();
            if (status != NResultOK && status != NResultEOF) return status;
            continue;
        }
        if (status != NResultOK) return status;
    }
}

inline NResult writeText(NOutputStream* output, const std::string& text) {
    return output->write(text.data(), text.size());
}

inline std::string textOf(NString* s) {
    return s ? s->stdString(NStringEncodingUTF8) : std::string("(null)");
}
