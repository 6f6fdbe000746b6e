// Datagrams of a UDP socket on a run loop.
//
// Reading: `startReading` arms the stream; from then on every datagram that arrives is handed to the
// handler on the loop's thread, until `stopReading`. Arming an armed stream changes nothing and
// answers 0 (as an armed accept does). Datagrams are read into a buffer of kDatagramCapacity bytes;
// a longer one is reported with NResultOverflow and no data, and reading goes on.
//
// Writing: `writeDatagram` sends at once when it can (0). When the socket cannot take the datagram
// now it is queued (NResultSocketInProgress) and sent, in order with later ones, once the socket is writable,
// on the stream's run loop (the one given at creation, else the one reading runs on); the continuation then
// runs there with the send's status. `stopWriting` drops what is queued.
//
// Handlers and continuations stay retained with their targets while they are armed or queued; an
// armed stream is kept alive by its loop until it is stopped. Log tag "NIOUDPStream".
#pragma once

#include <cstdint>
#include <deque>

#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NPendingSelector.h"

class NData;
class NSocket;
class NSocketEndpoint;

class NIOUDPStream : public NObject {
    N_OBJECT(NIOUDPStream)
public:
    static constexpr uint64_t kDatagramCapacity = 2048;

    // (stream, sender, the datagram, 0) for each datagram; (stream, sender, null, NResultOverflow) for one
    // that was too long; (stream, null, null, failure) when receiving failed (NResultFail: the socket is
    // closed, which ends the reading).
    using ReadHandler = NSelectorOf<NRef<NIOUDPStream>, NRef<NSocketEndpoint>, NRef<NData>, int32_t>;
    // (stream, the status of the queued send).
    using Continuation = NSelectorOf<NRef<NIOUDPStream>, int32_t>;

    // A stream over the UDP socket; the run loop (may be null) carries queued writes. Null without a
    // socket.
    static NRef<NIOUDPStream> streamWithSocket(NSocket* socket, NRunLoop* runLoop = nullptr);

    void* cast(const char* token) override;

    // Arms reading on the run loop: 0; NResultInvalidArguments without a run loop or handler; NResultFail
    // when the socket is closed or the loop refuses it.
    NResult startReading(NRunLoop* runLoop, ReadHandler* handler);
    void stopReading();
    bool isReading();

    // Sends the datagram to the endpoint: 0 sent; NResultSocketInProgress queued (the continuation, may be
    // null, follows on the run loop); NResultNotReady when it would have to be queued but the stream knows no
    // run loop yet; another failure of the socket (NResultInvalidArguments for a bad endpoint) with nothing
    // queued.
    NResult writeDatagram(const void* bytes, uint64_t length, NSocketEndpoint* endpoint,
                          Continuation* continuation);
    // Drops the queued datagrams with their continuations.
    void stopWriting();

    NRef<NSocket> socket();

protected:
    NIOUDPStream(NSocket* socket, NRunLoop* runLoop);
    ~NIOUDPStream() override;

private:
    struct Queued {
        NRef<NData> bytes;
        NRef<NSocketEndpoint> endpoint;
        NPendingSelector<Continuation> continuation;
    };

    void readable(uint64_t serial, NRef<NIOUDPStream> keep, NRef<NRunLoop> runLoop, NRef<NObject> source,
                  int32_t flags);
    void writable(uint64_t serial, NRef<NIOUDPStream> keep, NRef<NRunLoop> runLoop, NRef<NObject> source,
                  int32_t flags);

    NRecursiveLock lock_;
    NRef<NSocket> socket_;
    NRef<NRunLoop> runLoop_;
    // reading
    uint64_t readSerial_ = 0;
    NPendingSelector<ReadHandler> readHandler_;
    NRunLoopSourceHandle reading_;
    // writing
    uint64_t writeSerial_ = 0;
    std::deque<Queued> queue_;
    NRunLoopSourceHandle writing_;
};
