#include "peerlink/QDHyperTunnelInputStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/core/NLog.h"
#include "http/NWebSocketFrame.h"
#include "net/NSocket.h"

namespace {

constexpr char kQDHyperTunnelInputStreamTag[] = "QDHyperProto";

}  // namespace

QDHyperTunnelInputStream::QDHyperTunnelInputStream(NInputStream* source, NWebSocketOutputStream* pongs)
    : source_(source), webSocket_(ncast<NWebSocketInputStream>(source)), pongs_(pongs) {}

NRef<QDHyperTunnelInputStream> QDHyperTunnelInputStream::streamWithSource(NInputStream* source,
                                                                          NWebSocketOutputStream* pongs) {
    if (!source) return nullptr;
    return NRef<QDHyperTunnelInputStream>::adoptNew(new QDHyperTunnelInputStream(source, pongs));
}

void* QDHyperTunnelInputStream::cast(const char* token) {
    N_CAST_AS(QDHyperTunnelInputStream)
    if (void* p = NInputStream::cast(token)) return p;
    N_CAST_AS(MStreamSocketInfo)
    N_CAST_AS(MSubstreamInfo)
    return nullptr;
}

void QDHyperTunnelInputStream::prependData(NData* bytes) {
    if (!bytes || bytes->length() == 0) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<uint8_t> joined(bytes->bytes(), bytes->bytes() + bytes->length());
    joined.insert(joined.end(), held_.begin() + int64_t(heldOffset_), held_.end());
    held_.swap(joined);
    heldOffset_ = 0;
}

NResult QDHyperTunnelInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    uint64_t n = 0;
    NResult result = NResultOK;
    if (heldOffset_ < held_.size()) {
        n = std::min<uint64_t>(length, held_.size() - heldOffset_);
        std::memcpy(buffer, held_.data() + heldOffset_, n);
        heldOffset_ += n;
        if (heldOffset_ == held_.size()) {
            held_.clear();
            heldOffset_ = 0;
        }
    } else if (ended_ != NResultOK) {
        result = ended_;
    } else if (!webSocket_) {
        result = source_->read(buffer, length, &n);
    } else {
        result = readFrames(buffer, length, &n);
    }
    if (result == NResultOK) {
        addBytesRead(n);
        if (count) *count = n;
    }
    return result;
}

NResult QDHyperTunnelInputStream::readFrames(void* buffer, uint64_t length, uint64_t* count) {
    if (length == 0) return NResultOK;
    for (;;) {
        uint64_t n = 0;
        NResult result = webSocket_->read(buffer, length, &n);
        if (result == NResultOK) {
            if (n == 0) continue;  // the end of a binary message: nothing for the reader
            *count = n;
            return NResultOK;
        }
        if (result == NResultWebSocketTextFrame) {
            nlog(kQDHyperTunnelInputStreamTag, this, kNLogLevelWarn, "text frame on a tunnel, refusing it.");
            ended_ = NResultWebSocketProtocolError;
            return ended_;
        }
        if (result != NResultWebSocketControlFrame) return result;
        int32_t opcode = 0;
        bool announcement = false;
        webSocket_->lastReadInfo(&opcode, nullptr, &announcement);
        if (announcement) {
            control_.clear();
            controlOpcode_ = opcode;
        } else if (control_.size() + n <= kNWebSocketMaxControlPayload) {
            const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
            control_.insert(control_.end(), bytes, bytes + n);
        }
        int32_t current = 0;
        uint64_t remaining = 0;
        webSocket_->frameInfo(&current, &remaining);
        if (remaining > 0) continue;
        if (controlFrameRead() != NResultOK) return ended_;
    }
}

NResult QDHyperTunnelInputStream::controlFrameRead() {
    switch (controlOpcode_) {
        case kNWebSocketOpcodePing:
            if (pongs_ && pongs_->writeFrame(kNWebSocketOpcodePong, true, control_.data(), control_.size()) !=
                              NResultOK)
                nlog(kQDHyperTunnelInputStreamTag, this, kNLogLevelInfo, "pong not sent.");
            break;
        case kNWebSocketOpcodeClose:
            nlog(kQDHyperTunnelInputStreamTag, this, kNLogLevelDebug, "tunnel closed by its peer.");
            ended_ = NResultEOF;
            break;
        default:  // pongs and unknown control frames carry nothing for the reader
            break;
    }
    control_.clear();
    controlOpcode_ = 0;
    return ended_;
}

NResult QDHyperTunnelInputStream::waitForDataWithTimeout(double seconds) {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (heldOffset_ < held_.size()) return NResultOK;
        if (ended_ != NResultOK) return ended_;
    }
    return source_->waitForDataWithTimeout(seconds);
}

NRef<MRunLoopSource> QDHyperTunnelInputStream::nativeSource() {
    return source_->nativeSource();
}

void QDHyperTunnelInputStream::cancel() {
    NInputStream::cancel();
    source_->cancel();
}

NRef<NSocket> QDHyperTunnelInputStream::socket() {
    MStreamSocketInfo* info = ncast<MStreamSocketInfo>(source_.get());
    return info ? info->socket() : nullptr;
}

NRef<NStream> QDHyperTunnelInputStream::substream() {
    return NRef<NStream>(source_.get());
}
