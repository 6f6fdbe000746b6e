// The common base of the QDP channel clients (VIDEO, INPUT, SOUND, CLIPBOARD, FILE): it opens and
// closes the client's channel through the control channel, cuts the channel's incoming bytes into
// messages ([varint length][message], the foundation's zig-zag varint) and hands each to the subclass's
// `handleMessage`, and sends the subclass's messages the same way on the channel's output stream.
//
// Threads and locks: every operation takes the module's lock. `didReceiveChannelData` runs on the
// thread that performs the transport's reads and calls `handleMessage` with the lock held;
// `sendMessageData` may be called from any thread and writes with the lock left. The error callbacks
// are called with the lock held: add records before the channel is opened.
//
// Lifetime: reference counted; the transport source holds the module (as the channel's handler) from
// `openChannel` until `closeChannel`.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/NStream.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/io/NByteReader.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"

// The names channels are opened under (sent without a terminator).
constexpr char kQDPChannelNameVideo[] = "VIDEO";
constexpr char kQDPChannelNameInput[] = "INPUT";
constexpr char kQDPChannelNameSound[] = "SOUND";
constexpr char kQDPChannelNameClipboard[] = "CLIPBOARD";
constexpr char kQDPChannelNameFile[] = "FILE";

// The text the error callbacks receive for a message that failed to decode.
constexpr char kQDPChannelDecodeFailureText[] = "decoding message fail";

// The largest message a channel accepts. A length beyond it (or a negative one) is a broken stream:
// waiting for its bytes would only fill memory.
constexpr uint64_t kQDPChannelMaxMessageLength = uint64_t(64) << 20;

class QDPClientModule : public NObject, public MQDPTransportCallback, public MQDPChannelCallback {
    N_OBJECT(QDPClientModule)
public:
    // (module, status, text)
    using ErrorCallbacks = NSelectorList<QDPClientModule*, int32_t, NRef<NString>>;

    void* cast(const char* token) override;

    int64_t channelId();

    // Keeps the source and the destination (either may replace earlier ones), takes the next channel
    // id from the source, writes ChannelOpen [varint id][varint name length][name] through the
    // destination when there is one (its failure is the destination's to report), stores the id as the
    // module's channel id (and in `channel` when given) and registers the module as the id's handler
    // with the name. Always NResultOK.
    NResult openChannel(QDPTransportSrc* source, QDPTransportDest* destination, NData* name,
                        int64_t* channel);
    // Writes ChannelClose [varint id] when there is a destination, removes the id's handler from the
    // source and cancels the output stream. Always NResultOK; the id and the streams stay stored.
    NResult closeChannel(int64_t channel);
    // Writes [varint length][bytes] in one write on the output stream: the write's status, or
    // NResultNotReady while no output stream is set (before the channel was confirmed open).
    NResult sendMessageData(const uint8_t* bytes, uint64_t length);
    // The same for a message already in place at frame + kMessageHeadroom, length bytes long: the
    // length goes into the headroom in front of it, and the whole is written without a copy.
    static constexpr uint64_t kMessageHeadroom = kNVarintMaxLength;
    NResult sendMessageInPlace(uint8_t* frame, uint64_t length);

    // The transport's delivery of the channel's bytes (see the file comment). Answers NResultOK, or the
    // status that stopped the delivery (also given to the error callbacks).
    NResult didReceiveChannelData(int64_t channel, const uint8_t* bytes, uint64_t length) override;

    ErrorCallbacks errorCallbacks;

protected:
    QDPClientModule() = default;
    ~QDPClientModule() override;

    // One whole message of the channel: 0, or a negative status when it does not decode.
    virtual NResult handleMessage(const uint8_t* bytes, uint64_t length) = 0;
    // For the subclasses' channelDidOpen: takes the channel's output stream from the destination's
    // multichannel. NResultNotReady when it has none for the id.
    NResult takeOutputStream(QDPTransportDest* destination, int64_t channel);
    void setChannelId(int64_t channel);
    NRef<NOutputStream> outputStream();
    NRef<QDPTransportSrc> source();
    NRef<QDPTransportDest> destination();

    NRecursiveLock lock_;

private:
    // Hands every complete message of the bytes to handleMessage and tells in *used how many bytes
    // they took (the rest starts a message that is not whole yet).
    NResult handleMessages(const uint8_t* bytes, uint64_t length, uint64_t* used);
    void reportFailure(NResult status);

    std::vector<uint8_t> receiveBuffer_;
    NRef<QDPTransportSrc> source_;
    NRef<QDPTransportDest> destination_;
    NRef<NOutputStream> output_;
    int64_t channelId_ = -1;
    // Set by a decode failure: the stream's framing is lost, so later bytes are dropped until the
    // channel is opened again.
    bool failed_ = false;
};
