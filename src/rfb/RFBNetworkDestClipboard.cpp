// The clipboard messages of the destination: the Apple scrap messages (deflated) and the
// rich-clipboard messages.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkDestPrivate.h"

namespace {

constexpr size_t kScrapHeaderLength = 16;
constexpr size_t kRichHeaderLength = 8;
constexpr int kZlibWindowBits = 15;
constexpr int kZlibMemoryLevel = 8;
// Room for deflate's worst case on incompressible data, with a sync flush.
constexpr uint64_t kDeflateBlockSize = 16384;
constexpr uint64_t kDeflateBlockOverhead = 32;
constexpr uint64_t kDeflateSlack = 10006;

// The scrap deflated in zlib format with one sync-flushed call (no final block), as the Apple
// servers inflate it. False after logging when zlib fails or the output does not fit.
bool deflateScrap(const void* object, const uint8_t* bytes, uint64_t length, std::vector<uint8_t>* out) {
    if (length > UINT32_MAX) return false;
    out->resize(length + length / kDeflateBlockSize * kDeflateBlockOverhead + kDeflateSlack);
    z_stream z{};
    int status = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kZlibWindowBits, kZlibMemoryLevel,
                              Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        nlog(kRFBDestTag, object, kNLogLevelInfo, "error: deflateInit2() returns %d.", status);
        return false;
    }
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    status = deflate(&z, Z_SYNC_FLUSH);
    // A call that left input behind would send a cut scrap: count it as failed.
    bool done = status == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    if (!done)
        nlog(kRFBDestTag, object, kNLogLevelInfo, "error: deflate() returns %d.", done ? Z_OK : status);
    out->resize(out->size() - z.avail_out);
    (void)deflateEnd(&z);  // answers Z_DATA_ERROR for a stream without its final block, which is intended
    return done;
}

}  // namespace

NResult RFBNetworkDest::sendScrap(const uint8_t* header, const uint8_t* compressed, uint32_t compressedLength,
                                  uint32_t length) {
    NResult r = writeBytes(header, kScrapHeaderLength);
    if (r.failed() || compressedLength == 0) return r;
    r = writeBytes(compressed, compressedLength);
    if (r.failed()) return r;
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sent %d (%d uncompressed) bytes of pasteboard scrap data.",
         int(compressedLength), int(length));
    return r;
}

NResult RFBNetworkDest::sendAppleClipboardSend(bool isOnlyPromises, NData* scrap) {
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple ClipboardSend message, isOnlyPromises %d.",
         int(isOnlyPromises));
    const uint8_t* bytes = scrap ? scrap->bytes() : nullptr;
    uint64_t length = scrap ? scrap->length() : 0;
    std::vector<uint8_t> compressed;
    if (!deflateScrap(this, bytes, length, &compressed)) return NResultFail;
    uint8_t header[kScrapHeaderLength];
    RFBWirePacker packer(header, sizeof header);
    packer.u8(kRFBClientAppleClipboardSend).pad(1).u8(isOnlyPromises ? 1 : 0).pad(1).u32(0);
    packer.u32(static_cast<uint32_t>(length)).u32(static_cast<uint32_t>(compressed.size()));
    return sendScrap(header, compressed.data(), static_cast<uint32_t>(compressed.size()),
                     static_cast<uint32_t>(length));
}

NResult RFBNetworkDest::sendAppleDropEvent(uint32_t sessionId, NData* scrap) {
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending Apple DropEvent message with sessionID 0x%x.",
         sessionId);
    uint64_t length = scrap ? scrap->length() : 0;
    if (length > UINT32_MAX) return NResultInvalidArguments;
    std::vector<uint8_t> compressed;
    if (length > 0 && !deflateScrap(this, scrap->bytes(), length, &compressed)) compressed.clear();
    uint8_t header[kScrapHeaderLength];
    RFBWirePacker packer(header, sizeof header);
    packer.u8(kRFBClientAppleDropEvent).pad(3).u32(sessionId);
    packer.u32(static_cast<uint32_t>(length)).u32(static_cast<uint32_t>(compressed.size()));
    return sendScrap(header, compressed.data(), static_cast<uint32_t>(compressed.size()),
                     static_cast<uint32_t>(length));
}

// ---- rich clipboard: type, 3 pad, U32 id, then U32-counted fields ----

NResult RFBNetworkDest::writeField(const void* bytes, uint32_t length) {
    NResult r = writeUInt32(length);
    if (r.failed() || length == 0) return r;
    return writeBytes(bytes, length);
}

NResult RFBNetworkDest::writeStringField(NString* text) {
    std::string utf8;
    if (text) (void)text->encodedBytes(NStringEncodingUTF8, &utf8);  // no UTF-8 form: an empty field
    if (utf8.size() > UINT32_MAX) return NResultInvalidArguments;
    return writeField(utf8.data(), static_cast<uint32_t>(utf8.size()));
}

namespace {

NResult packRichHeader(uint8_t* header, uint8_t type, uint32_t id) {
    RFBWirePacker packer(header, kRichHeaderLength);
    packer.u8(type).pad(3).u32(id);
    return packer.overflowed() ? NResultFail : NResultOK;
}

}  // namespace

NResult RFBNetworkDest::sendRichClipboardAvailable(uint32_t id, NString* pasteboard, NArray* typeNames) {
    NRef<NString> joined;
    if (typeNames) joined = typeNames->componentsJoinedByString(NSTR("\t"));
    uint8_t header[kRichHeaderLength];
    NResult r = packRichHeader(header, kRFBClientRichClipboardAvailable, id);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending RichClipboardAvailable message.");
    if (r.isOK()) r = writeBytes(header, sizeof header);
    if (r.isOK()) r = writeStringField(pasteboard);
    if (r.isOK()) r = writeStringField(joined.get());
    return r;
}

NResult RFBNetworkDest::sendRichClipboardRequest(uint32_t id, NString* pasteboard, NString* typeName) {
    uint8_t header[kRichHeaderLength];
    NResult r = packRichHeader(header, kRFBClientRichClipboardRequest, id);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending RichClipboardRequest message.");
    if (r.isOK()) r = writeBytes(header, sizeof header);
    if (r.isOK()) r = writeStringField(pasteboard);
    if (r.isOK()) r = writeStringField(typeName);
    return r;
}

NResult RFBNetworkDest::sendRichClipboardData(uint32_t id, NString* pasteboard, NString* typeName,
                                              NData* data) {
    uint64_t length = data ? data->length() : 0;
    if (length > UINT32_MAX) return NResultInvalidArguments;
    uint8_t header[kRichHeaderLength];
    NResult r = packRichHeader(header, kRFBClientRichClipboardData, id);
    NLockGuard guard(lock_);
    nlog(kRFBDestTag, this, kNLogLevelDebug, "sending RichClipboardData message.");
    if (r.isOK()) r = writeBytes(header, sizeof header);
    if (r.isOK()) r = writeStringField(pasteboard);
    if (r.isOK()) r = writeStringField(typeName);
    if (r.isOK()) r = writeField(data ? data->bytes() : nullptr, static_cast<uint32_t>(length));
    return r;
}
