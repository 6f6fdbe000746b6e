// The input of a tunnel stream of the peer data path, as the message stream reads it and, in tunnel
// mode, as the session reads it afterwards.
//
// - Bytes given with `prependData` come first: what the message stream had read beyond its last
//   message when the tunnel was handed to the session (the peer may send right behind its answer).
// - Over a WebSocket tunnel only binary payload counts: a ping is answered with a pong carrying its
//   payload, pongs and empty message ends are skipped, a close frame is the end of the stream
//   (NResultEOF), and a text frame is refused (NResultWebSocketProtocolError, for that read and every
//   later one), so neither reaches the reader as bytes of the tunnel.
//
// Threads: one reader at a time (the stream's lock is held while it reads, never while it waits).
// Pongs go out through the WebSocket output with its own lock, so they never split a frame of the
// writer.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "http/NWebSocketStreams.h"

class QDHyperTunnelInputStream : public NInputStream, public MStreamSocketInfo, public MSubstreamInfo {
    N_OBJECT(QDHyperTunnelInputStream)
public:
    // Over a plain source, or over a WebSocket input (`pongs`: the connection's output, may be null).
    static NRef<QDHyperTunnelInputStream> streamWithSource(NInputStream* source,
                                                           NWebSocketOutputStream* pongs);

    void* cast(const char* token) override;

    // Puts the bytes in front of everything not yet read.
    void prependData(NData* bytes);

    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    NResult waitForDataWithTimeout(double seconds) override;
    NRef<MRunLoopSource> nativeSource() override;
    void cancel() override;
    // MStreamSocketInfo: the socket under the source, or null.
    NRef<NSocket> socket() override;
    // MSubstreamInfo: the source.
    NRef<NStream> substream() override;

protected:
    QDHyperTunnelInputStream(NInputStream* source, NWebSocketOutputStream* pongs);
    ~QDHyperTunnelInputStream() override = default;

private:
    // One read of the WebSocket source that delivers binary payload (lock held).
    NResult readFrames(void* buffer, uint64_t length, uint64_t* count);
    // A whole control frame was read (lock held): 0, or NResultEOF for a close frame.
    NResult controlFrameRead();

    const NRef<NInputStream> source_;
    NWebSocketInputStream* const webSocket_;  // part of source_, or null
    const NRef<NWebSocketOutputStream> pongs_;
    std::vector<uint8_t> held_;
    uint64_t heldOffset_ = 0;
    std::vector<uint8_t> control_;  // the payload of the control frame being read
    int32_t controlOpcode_ = 0;
    NResult ended_ = NResultOK;  // sticky: the end met, or a refused frame
};
