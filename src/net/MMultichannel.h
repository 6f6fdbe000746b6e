// Interfaces of connections that carry several channels of bytes at once, and of the streams they
// hand out per channel.
//
// A socket that splits channels by itself (the reliable-UDP socket, NSocketNUDP) answers
// MMultichannelSource (read one unit of some channel's data), MMultichannelDest (the output stream of
// a channel) and MNetworkRateInfo (what it knows of the path's round-trip time and rate). A QDP
// connection over such a socket needs no framing of its own for channels.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NOutputStream;

// Reads channel data as it arrives, one unit at a time.
class MMultichannelSource : public virtual MObject {
    N_INTERFACE(MMultichannelSource)
public:
    // Copies one unit of received data of one channel, at most `capacity` bytes (the rest of that
    // channel's data stays for the next call): 0 with the channel id and the length, NResultSocketEmpty when
    // no channel holds data now, NResultEOF when the peer closed the connection and everything was read, or
    // the failure of the connection.
    virtual NResult read(int64_t* channel, void* buffer, uint64_t capacity, uint64_t* length) = 0;
};

// Hands out one output stream per channel.
class MMultichannelDest : public virtual MObject {
    N_INTERFACE(MMultichannelDest)
public:
    // The output stream of the channel (the same object for the same id), retained; null for an id
    // the implementation cannot carry.
    virtual NRef<NOutputStream> streamForChannel(int64_t channel) = 0;
    // Forgetting a channel's stream is not offered: answers NResultFail.
    virtual NResult removeStreamForChannel(int64_t /*channel*/) { return NResultFail; }
};

// The rate record: all four values 64-bit.
struct NNetworkRateInfo {
    int64_t roundTripTime = 0;  // microseconds
    int64_t rate = 0;           // bytes per second
    int64_t bufferedBytes = 0;  // bytes accepted from writers and not yet acknowledged by the peer
    int64_t time = 0;           // monotonic microseconds at which the values were taken
};

// What a connection knows of its path.
class MNetworkRateInfo : public virtual MObject {
    N_INTERFACE(MNetworkRateInfo)
public:
    virtual NNetworkRateInfo rateInfo() = 0;
};

// An output stream that queues what it is given: how much it holds, and a wait until it holds less.
class MOutputStreamBufferInfo : public virtual MObject {
    N_INTERFACE(MOutputStreamBufferInfo)
public:
    // Bytes written to the stream and not yet gone (for a reliable transport: not yet acknowledged).
    virtual uint64_t bufferedBytes() = 0;
    // Waits at most `timeoutMicroseconds` while more than `limit` bytes are buffered: 0 when at most
    // `limit` bytes remain, NResultSocketInProgress when more remain after the wait, NResultCancelled when
    // the stream was cancelled, or the stream's failure.
    virtual NResult waitForBuffered(uint64_t limit, int64_t timeoutMicroseconds) = 0;
};

// A stream whose data goes out before or after that of other streams of the same connection.
class MStreamPriority : public virtual MObject {
    N_INTERFACE(MStreamPriority)
public:
    // Higher goes first; streams start at 5.
    virtual void setPriority(int32_t priority) = 0;
    virtual int32_t priority() = 0;
};
