// RFBClient: the Apple UserInfo pseudo-encoding (the name and picture of the user at the server) and
// EncryptionInfo (the session key and initial vector that switch the stream to encrypted records in
// both directions).
//
// UserInfo sizes are checked before anything is read or allocated: a picture above kMaxUserPicture
// pixels a side, a name above kMaxUserName bytes or image data above kMaxUserImageData bytes end the
// connection with NResultRFBBadServerInit. The announced image bytes are always read whole (also for
// an encoding this client does not know), and never more than the picture holds is kept.
#include <cstring>
#include <vector>

#include "foundation/core/NLog.h"
#include "foundation/io/NZLibHelper.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBClientText.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/RFBWire.h"
#include "security/NAESCryptor.h"

namespace {

constexpr char kRFBClientUserInfoTag[] = "RFBClient";
constexpr int64_t kMaxUserPicture = 1024;
constexpr uint32_t kMaxUserName = 1024;
constexpr uint32_t kMaxUserImageData = 0x1FFFFF;
constexpr int64_t kUserPictureBytesPerPixel = 4;
enum : uint32_t {
    kUserImageRaw = 0,
    kUserImageZlib = 6,
};
// Pixel format codes of the client's current format.
enum : int32_t {
    kFormatCodeRGBA32 = 0,
    kFormatCodeRGB555 = 1,
    kFormatCodeBGRA32 = 2,
    kFormatCodeRGB565 = 3,
};
constexpr uint64_t kEncryptionInfoLength = 36;
constexpr uint64_t kAESBlock = 16;
constexpr int32_t kUserInfoAESKeyBits = 128;
constexpr uint16_t kSetEncryptionConfirm = 2;
constexpr uint16_t kSetEncryptionLevel = 1;

// Bytes per pixel of a picture in the format, or 0 when no picture is made in it.
int64_t pictureBytesPerPixel(int32_t code) {
    switch (code) {
        case kFormatCodeRGBA32:
        case kFormatCodeBGRA32:
            return 4;
        case kFormatCodeRGB555:
        case kFormatCodeRGB565:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

// The image fields and bytes of a UserInfo with a picture size: the pixels land in `pixels` (sized
// width x height x 4), `filled` tells whether any picture was read.
NResult RFBClient::readUserImage(NIntSize size, std::vector<uint8_t>* pixels, bool* filled) {
    uint8_t fields[8];
    NResult r = source_->readExactly(fields, sizeof fields);
    if (r.failed()) return r;
    const uint32_t imageSize = rfbReadU32(fields), encoding = rfbReadU32(fields + 4);
    nlog(kRFBClientUserInfoTag, this, kNLogLevelDebug,
         "Apple UserInfo image %dx%d, imageSize = %d, encoding = %d.", int(size.width), int(size.height),
         int(imageSize), int(encoding));
    if (imageSize > kMaxUserImageData) {
        nlog(kRFBClientUserInfoTag, this, kNLogLevelWarn, "image size is too big: %d.", int(imageSize));
        return NResultRFBBadServerInit;
    }
    *filled = false;
    if (imageSize == 0) return NResultOK;
    std::vector<uint8_t> image(imageSize);
    if ((r = source_->readExactly(image.data(), image.size())).failed()) return r;
    pixels->assign(size_t(size.width * size.height * kUserPictureBytesPerPixel), 0);
    if (encoding == kUserImageRaw) {
        std::memcpy(pixels->data(), image.data(), std::min(image.size(), pixels->size()));
    } else if (encoding == kUserImageZlib) {
        r = NZLibHelper::helper()->decompressBuffer(image.data(), image.size(), pixels->data(),
                                                    pixels->size());
        if (r.failed()) return NResultZLibError;
    } else {
        nlog(kRFBClientUserInfoTag, this, kNLogLevelDebug, "Apple UserInfo unsupported encoding");
        return NResultOK;
    }
    *filled = true;
    return NResultOK;
}

NResult RFBClient::readAppleUserInfo(NIntRect rect) {
    nlog(kRFBClientUserInfoTag, this, kNLogLevelDebug, "Apple UserInfo message.");
    const NIntSize size = rect.size;
    if (size.width > kMaxUserPicture || size.height > kMaxUserPicture) {
        nlog(kRFBClientUserInfoTag, this, kNLogLevelWarn, "image is too big: %d x %d.", int(size.width),
             int(size.height));
        return NResultRFBBadServerInit;
    }
    uint8_t count[2];
    NResult r = source_->readExactly(count, sizeof count);
    if (r.failed()) return r;
    const uint32_t nameLength = rfbReadU16(count);
    nlog(kRFBClientUserInfoTag, this, kNLogLevelDebug, "Apple UserInfo name length = %d.", int(nameLength));
    if (nameLength > kMaxUserName) {
        nlog(kRFBClientUserInfoTag, this, kNLogLevelWarn, "name is too big: %d.", int(nameLength));
        return NResultRFBBadServerInit;
    }
    std::vector<uint8_t> name(nameLength);
    if (nameLength && (r = source_->readExactly(name.data(), nameLength)).failed()) return r;
    NRef<NString> user = nameLength ? rfbTextOf(name.data(), name.size()) : NString::string();
    nlog(kRFBClientUserInfoTag, this, kNLogLevelDebug, "Apple UserInfo name = \"%s\".",
         user ? user->UTF8String() : "");
    std::vector<uint8_t> pixels;
    bool filled = false;
    if (size.width && size.height && (r = readUserImage(size, &pixels, &filled)).failed()) return r;
    NRef<NBitmap> picture;
    const int32_t code = currentFormatCode();
    const int64_t bytesPerPixel = pictureBytesPerPixel(code);
    if (filled && bytesPerPixel) {
        picture = NBitmapGeneric::bitmapWithData(code, size, size.width * bytesPerPixel, false, pixels.data(),
                                                 true);
    }
    if (MRFBClientDelegate* d = delegate()) d->rfbClientDidReceiveUserInfo(this, user.get(), picture.get());
    return NResultOK;
}

// The key and initial vector come encrypted with the key of the Apple authentication; from the end of
// this pseudo-rectangle on, both directions travel in encrypted records, each with its own chain.
NResult RFBClient::readAppleEncryptionInfo() {
    nlog(kRFBClientUserInfoTag, this, kNLogLevelDebug, "Apple EncryptionInfo message.");
    uint8_t info[kEncryptionInfoLength];
    NResult r = source_->readExactly(info, sizeof info);
    if (r.failed()) return r;
    nlog(kRFBClientUserInfoTag, this, kNLogLevelInfo, "encryptionMethod %d.", int(rfbReadU32(info)));
    uint8_t* key = info + 4;
    uint8_t* iv = key + kAESBlock;
    NRef<NAESCryptorECB> ecb = ecbCryptor();
    if (!ecb) {
        nlog(kRFBClientUserInfoTag, this, kNLogLevelWarn, "EncryptionInfo without a session key, failing.");
        return NResultFail;
    }
    ecb->decryptBytes(key, 2 * kAESBlock, key);
    if (destination_ &&
        (r = destination_->sendAppleSetEncryption(kSetEncryptionConfirm, kSetEncryptionLevel)).failed())
        return r;
    NRef<NAESCryptorECB> newECB = NAESCryptorECB::cryptorWithKey(key, kUserInfoAESKeyBits);
    NRef<NAESCryptorCBC> input = NAESCryptorCBC::cryptorWithKey(key, kUserInfoAESKeyBits, iv);
    NRef<NAESCryptorCBC> output = NAESCryptorCBC::cryptorWithKey(key, kUserInfoAESKeyBits, iv);
    std::memset(info, 0, sizeof info);
    if (!newECB || !input || !output) return NResultFail;
    {
        NLockGuard guard(lock_);
        ecb_ = newECB;
        cbc_ = input;
    }
    if ((r = source_->enableDecryption(input.get())).failed()) return r;
    if (destination_) r = destination_->enableEncryption(output.get());
    return r;
}
