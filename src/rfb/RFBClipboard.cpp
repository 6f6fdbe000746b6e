// RFBClipboard: the conversions between the typed clipboard and the RFB clipboard forms.
#include "rfb/RFBClipboard.h"

#include <zlib.h>

#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "rfb/RFBWire.h"

namespace {

constexpr char kRFBClipboardTag[] = "RFBClipboard";
constexpr int kFastCompression = 1;
constexpr size_t kInflateStep = 64 * 1024;
constexpr size_t kSyncFlushRoom = 16;  // the empty stored block a sync flush ends with
constexpr char16_t kLatin1Last = 0xFF;
constexpr char kUnmappable = '?';
// The formats of the extended clipboard in their wire order.
constexpr uint32_t kFormatOrder[] = {kRFBClipboardText, kRFBClipboardRTF, kRFBClipboardHTML,
                                     kRFBClipboardDIB};
constexpr const char* kAcceptedRichTypes[] = {kQDClipboardTypeUTF8Text, kQDClipboardTypePNG,
                                              kQDClipboardTypeJPEG, kQDClipboardTypeTIFF,
                                              kQDClipboardTypeRTF};

void appendU32(std::string* out, uint32_t value) {
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out->append(bytes, 4);
}

NRef<NData> clipboardDataOf(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

std::string clipboardUTF8Of(NString* text) {
    std::string out;
    if (text) (void)text->encodedBytes(NStringEncodingUTF8, &out);  // no UTF-8 form: empty
    return out;
}

// Deflates `input` at level 1 into a zlib stream ended by a sync flush (not finished): servers that
// check each inflate call for plain success refuse a stream's end, and every inflater takes this form.
NResult deflateAll(const std::string& input, std::string* out) {
    z_stream z{};
    if (deflateInit(&z, kFastCompression) != Z_OK) return NResultZLibError;
    std::vector<uint8_t> buffer(deflateBound(&z, uLong(input.size())) + kSyncFlushRoom);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = uInt(input.size());
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    int status = deflate(&z, Z_SYNC_FLUSH);
    bool done = status == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    out->assign(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    (void)deflateEnd(&z);  // answers Z_DATA_ERROR for a stream without its final block, which is intended
    return done ? NResultOK : NResultZLibError;
}

// Inflates a zlib stream; more than `limit` bytes of output fail before they are kept.
NResult inflateAll(const uint8_t* input, uint64_t length, uint64_t limit, std::string* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return NResultZLibError;
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = uInt(length);
    std::vector<uint8_t> step(kInflateStep);
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = step.data();
        z.avail_out = uInt(step.size());
        status = inflate(&z, Z_NO_FLUSH);
        size_t produced = step.size() - z.avail_out;
        if (out->size() + produced > limit) {
            status = Z_MEM_ERROR;
            break;
        }
        out->append(reinterpret_cast<const char*>(step.data()), produced);
        if (status == Z_BUF_ERROR || (status == Z_OK && produced == 0 && z.avail_in == 0)) break;
    }
    (void)inflateEnd(&z);  // only frees the stream
    // A stream cut short still hands back what it held: the entries it completes are read.
    return status == Z_MEM_ERROR || status == Z_DATA_ERROR ? NResultZLibError : NResultOK;
}

}  // namespace

RFBClipboard::RFBClipboard() {
    removeAll();
}

void* RFBClipboard::cast(const char* token) {
    N_CAST_AS(RFBClipboard)
    return QDClipboard::cast(token);
}

void RFBClipboard::setUltraCapabilities(uint32_t flags, uint32_t textMax, uint32_t rtfMax, uint32_t htmlMax,
                                        uint32_t dibMax) {
    ultraFlags_ = flags;
    ultraMax_[0] = textMax;
    ultraMax_[1] = rtfMax;
    ultraMax_[2] = htmlMax;
    ultraMax_[3] = dibMax;
}

uint32_t RFBClipboard::ultraClientCapabilities(bool takesUnasked, std::string* data) {
    data->clear();
    appendU32(data, takesUnasked ? kClientFormatMax : 0);  // text
    appendU32(data, takesUnasked ? kClientFormatMax : 0);  // RTF
    return kRFBClipboardText | kRFBClipboardRTF | kRFBClipboardCaps | kRFBClipboardRequest |
           kRFBClipboardNotify | kRFBClipboardProvide;
}

uint32_t RFBClipboard::ultraFormats() {
    uint32_t formats = 0;
    if (hasString()) formats |= kRFBClipboardText;
    if (hasRTF()) formats |= kRFBClipboardRTF;
    if (hasHTML()) formats |= kRFBClipboardHTML;
    if (hasDIB() || hasPNG() || hasTIFF() || hasJPEG() || hasGIF()) formats |= kRFBClipboardDIB;
    return formats;
}

void RFBClipboard::setUltraPromises(uint32_t formats) {
    const char* types[] = {kQDClipboardTypeUTF8Text, kQDClipboardTypeRTF, kQDClipboardTypeHTML,
                           kQDClipboardTypeDIB};
    removeAll();
    for (size_t i = 0; i < 4; ++i) {
        if (formats & kFormatOrder[i])
            (void)setDataForType(NString::stringWithUTF8String(types[i]).get(), nullptr);
    }
}

NResult RFBClipboard::ultraProvidePayload(uint32_t* flags, std::string* data) {
    *flags = kRFBClipboardProvide;
    const uint32_t candidates = (ultraFlags_ & kRFBClipboardCaps) ? ultraFlags_ : 0;
    std::string plain;
    for (uint32_t format : kFormatOrder) {
        if (!(candidates & format)) continue;
        std::string entry;
        bool present = true;
        if (format == kRFBClipboardText) {
            NRef<NString> text = string();
            present = bool(text);
            entry = toCRLF(clipboardUTF8Of(text.get()));
        } else if (format == kRFBClipboardRTF) {
            NRef<NString> rtf = rtfString();
            present = bool(rtf);
            entry = toCRLF(clipboardUTF8Of(rtf.get()));
        } else {
            NRef<NData> bytes = format == kRFBClipboardHTML ? htmlData() : dibData();
            present = bool(bytes);
            if (bytes) entry.assign(reinterpret_cast<const char*>(bytes->bytes()), bytes->length());
        }
        if (!present || entry.size() >= UINT32_MAX) continue;
        appendU32(&plain, uint32_t(entry.size() + 1));
        plain += entry;
        plain.push_back('\0');
        *flags |= format;
    }
    std::string compressed;
    NResult r = deflateAll(plain, &compressed);
    if (r.failed()) return r;
    *data = compressed;
    return NResultOK;
}

NResult RFBClipboard::readUltraProvidePayload(uint32_t flags, const uint8_t* payload, uint64_t length) {
    std::string plain;
    NResult r = inflateAll(payload, length, kMaxProvideLength, &plain);
    if (r.failed()) return r;
    size_t at = 0;
    for (uint32_t format : kFormatOrder) {
        if (!(flags & format)) continue;
        if (plain.size() - at < 4) return NResultFBInvalidMessageFormat;
        uint32_t n = rfbReadU32(reinterpret_cast<const uint8_t*>(plain.data()) + at);
        at += 4;
        if (plain.size() - at < n) return NResultFBInvalidMessageFormat;
        std::string entry = plain.substr(at, n);
        at += n;
        if (format == kRFBClipboardText || format == kRFBClipboardRTF) {
            if (!entry.empty()) entry.pop_back();  // the terminating zero
            NRef<NString> text = textOfCutText(reinterpret_cast<const uint8_t*>(entry.data()), entry.size());
            NRef<NString> lf = NString::stringWithUTF8String(fromCRLF(clipboardUTF8Of(text.get())).c_str());
            r = format == kRFBClipboardText ? setString(lf.get()) : setRTFString(lf.get());
        } else {
            NRef<NData> bytes = clipboardDataOf(entry);
            r = format == kRFBClipboardHTML ? setHTMLData(bytes.get()) : setDIBData(bytes.get());
        }
        if (r.failed()) return r;
    }
    return NResultOK;
}

NResult RFBClipboard::setPromisedRichTypes(NArray* types) {
    nlog(kRFBClipboardTag, this, kNLogLevelDebug, "rich types %N", types);
    removeAll();
    uint64_t count = types ? types->count() : 0;
    bool any = false;
    for (uint64_t i = 0; i < count; ++i) {
        NString* type = ncast<NString>(types->objectAtIndexNoRetain(i));
        if (!type) continue;
        for (const char* accepted : kAcceptedRichTypes) {
            if (type->compareCString(accepted, NStringEncodingUTF8) != 0) continue;
            (void)setDataForType(type, nullptr);
            any = true;
        }
    }
    return any ? NResultOK : NResultFail;
}

NResult RFBClipboard::setSingleType(NString* type, NData* data) {
    removeAll();
    (void)setDataForType(type, data);
    return NResultOK;
}

std::string RFBClipboard::cutTextBytes(NString* text, bool utf8) {
    if (!text) return std::string();
    std::string out;
    if (utf8) {
        out = clipboardUTF8Of(text);
    } else {
        for (uint64_t i = 0; i < text->length(); ++i) {
            char16_t unit = text->characterAtIndex(i);
            // A surrogate pair is one character: one "?".
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text->length()) ++i;
            out.push_back(unit <= kLatin1Last ? char(uint8_t(unit)) : kUnmappable);
        }
    }
    size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
    return out;
}

NRef<NString> RFBClipboard::textOfCutText(const uint8_t* bytes, uint64_t length) {
    NRef<NString> text = NString::stringWithBytes(bytes, length, NStringEncodingUTF8);
    if (text) return text;
    std::vector<char16_t> units(bytes, bytes + length);
    return NString::stringWithCharacters(units.data(), units.size());
}

std::string RFBClipboard::toCRLF(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

std::string RFBClipboard::fromCRLF(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}
