// RFBClient: the two Apple server messages of file transfer, ServerFileRequest (the server asks for
// the files of a drag from this client) and ServerFileCopy (a message of a transfer session), handed
// to the delegate.
#include <string>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/RFBWire.h"

namespace {

constexpr char kRFBClientFileTransferTag[] = "RFBClient";
constexpr uint64_t kFileRequestHeaderLength = 12;  // with the type byte
constexpr uint64_t kFileCopyHeaderLength = 14;     // with the type byte
// The length field counts the version, command and session ID before the payload.
constexpr uint32_t kFileCopyLengthBase = 8;

}  // namespace

NResult RFBClient::readAppleServerFileRequest() {
    nlog(kRFBClientFileTransferTag, this, kNLogLevelDebug, "Apple ServerFileRequest message.");
    uint8_t header[kFileRequestHeaderLength];
    NResult r = source_->readExactly(header + 1, kFileRequestHeaderLength - 1);
    if (r.failed()) return r;
    const uint32_t sessionID = rfbReadU32(header + 4);
    const uint32_t pathLength = rfbReadU32(header + 8);
    nlog(kRFBClientFileTransferTag, this, kNLogLevelDebug,
         "ServerFileRequest: p0 %d p1 %d p2 %d, sessionID %d, pathLen %d.", int(header[1]), int(header[2]),
         int(header[3]), int(sessionID), int(pathLength));
    if (pathLength == 0) return NResultOK;
    if (pathLength > kMaxFileRequestPath) {
        nlog(kRFBClientFileTransferTag, this, kNLogLevelInfo, "ServerFileRequest: path too long, dropped.");
        return drain(pathLength);
    }
    std::string path(pathLength, '\0');
    if ((r = source_->readExactly(&path[0], pathLength)).failed()) return r;
    nlog(kRFBClientFileTransferTag, this, kNLogLevelDebug, "ServerFileRequest: path %s.", path.c_str());
    NRef<NString> decoded = NString::stringWithBytes(path.data(), path.size(), NStringEncodingUTF8);
    if (!decoded || decoded->length() == 0) return NResultOK;
    if (MRFBClientDelegate* d = delegate()) d->rfbClientDidReceiveFileRequest(this, decoded.get());
    return NResultOK;
}

NResult RFBClient::readAppleServerFileCopy() {
    uint8_t header[kFileCopyHeaderLength];
    NResult r = source_->readExactly(header + 1, kFileCopyHeaderLength - 1);
    if (r.failed()) return r;
    const uint32_t length = rfbReadU32(header + 2);
    const uint16_t command = rfbReadU16(header + 8);
    const uint32_t sessionID = rfbReadU32(header + 10);
    if (length < kFileCopyLengthBase || length - kFileCopyLengthBase > kMaxFileCopyPayload) {
        nlog(kRFBClientFileTransferTag, this, kNLogLevelInfo, "ServerFileCopy: invalid length %u.", length);
        return NResultFBInvalidMessageFormat;
    }
    const uint64_t payloadLength = length - kFileCopyLengthBase;
    NRef<NMutableData> payload = NMutableData::dataWithLength(payloadLength);
    if (!payload) return NResultFail;
    if (payloadLength > 0 && (r = source_->readExactly(payload->mutableBytes(), payloadLength)).failed())
        return r;
    if (MRFBClientDelegate* d = delegate())
        d->rfbClientDidReceiveFileCopy(this, sessionID, command, payload.get());
    return NResultOK;
}
