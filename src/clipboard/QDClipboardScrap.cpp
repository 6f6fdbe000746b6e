// Apple scrap data: the clipboard and drag content of Apple servers, a flat big-endian list of
// flavours. The scrap is groups of (flavour count, flavours); a flavour is
//   identifier length, identifier (UTF-8; length 0: no identifier), a zero word,
//   tag count, tags (class length, class, tag length, tag), data length, data.
// Every integer is a 32-bit big-endian unsigned value.
//
// The bytes come from a server: the reader checks every length and count against what is left, stops
// at the first flavour that runs past the end (keeping the flavours read before it) and refuses drag
// images larger than kQDClipboardDragImageMaxPixels before decoding them.
#include <cstring>

#include "clipboard/QDClipboard.h"
#include "clipboard/QDClipboardScrap.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageCoder.h"

namespace {

constexpr char kQDClipboardScrapTag[] = "QDClipboard";

// The smallest sizes of the parts of a flavour, for checking counts against the bytes left.
constexpr uint64_t kScrapMinFlavourBytes = 16;  // identifier length, zero word, tag count, data length
constexpr uint64_t kScrapMinTagBytes = 8;       // class length, tag length

// The default tags of the well-known types: (tag class, tag) pairs, written for a type whose
// representation holds no "tags".
struct DefaultTag {
    const char* tagClass;
    const char* tag;
};
struct DefaultTags {
    const char* type;
    DefaultTag tags[4];
};
constexpr char kOSType[] = "com.apple.ostype";
constexpr char kPboardType[] = "com.apple.nspboard-type";
constexpr char kExtension[] = "public.filename-extension";
constexpr char kMIMEType[] = "public.mime-type";
const DefaultTags kDefaultTags[] = {
    {kQDClipboardTypeUTF8Text, {{kOSType, "utf8"}, {kPboardType, "NSStringPboardType"}}},
    {kQDClipboardTypeUTF16Text, {{kOSType, "utxt"}}},
    {kQDClipboardTypeJPEG, {{kOSType, "JPEG"}, {kExtension, "jpeg"}, {kMIMEType, "image/jpeg"}}},
    {kQDClipboardTypePNG,
     {{kOSType, "PNGf"},
      {kPboardType, "Apple PNG pasteboard type"},
      {kExtension, "png"},
      {kMIMEType, "image/png"}}},
    {kQDClipboardTypeGIF, {{kOSType, "GIFf"}, {kExtension, "gif"}, {kMIMEType, "image/gif"}}},
    {kQDClipboardTypeTIFF,
     {{kOSType, "TIFF"},
      {kPboardType, "NeXT TIFF v4.0 pasteboard type"},
      {kExtension, "tif"},
      {kMIMEType, "image/tiff"}}},
    {kQDClipboardTypeBMP, {{kOSType, "BMP "}, {kExtension, "bmp"}, {kMIMEType, "image/bmp"}}},
    {kQDClipboardTypeRTF,
     {{kOSType, "RTF "},
      {kPboardType, "NeXT Rich Text Format v1.0 pasteboard type"},
      {kExtension, "rtf"},
      {kMIMEType, "text/rtf"}}},
    {kQDClipboardTypeFileURL, {{kOSType, "furl"}}},
};

// The PNG signature and the place of the picture size in the IHDR chunk that follows it.
const uint8_t kPNGSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint64_t kPNGWidthOffset = 16;
constexpr uint64_t kPNGHeaderBytes = 24;

uint32_t readBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void scrapWriteUInt32(NMutableData* data, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    data->appendBytes(bytes, sizeof bytes);
}

void scrapWriteBytes(NMutableData* data, const void* bytes, uint64_t length) {
    scrapWriteUInt32(data, static_cast<uint32_t>(length));
    data->appendBytes(bytes, length);
}

void scrapWriteString(NMutableData* data, NString* text) {
    std::string bytes;
    if (!text || !text->encodedBytes(NStringEncodingUTF8, &bytes)) bytes.clear();
    scrapWriteBytes(data, bytes.data(), bytes.size());
}

void scrapWriteStringPair(NMutableData* data, NString* first, NString* second) {
    scrapWriteString(data, first);
    scrapWriteString(data, second);
}

void addTag(NString* tagClass, NString* tag, NMutableArray* list) {
    list->addObject(
        NDictionary::dictionaryWithObjectsAndKeys(tagClass, NSTR("tagClass"), tag, NSTR("tag")).get());
}

NRef<NArray> defaultTagsForType(NString* type) {
    for (const DefaultTags& entry : kDefaultTags) {
        if (!type->isEqual(NString::constantStringNoRetain(entry.type))) continue;
        NRef<NMutableArray> tags = NMutableArray::array();
        for (const DefaultTag& tag : entry.tags)
            if (tag.tagClass)
                addTag(NString::constantStringNoRetain(tag.tagClass),
                       NString::constantStringNoRetain(tag.tag), tags.get());
        return tags;
    }
    return nullptr;
}

void writeFlavour(NMutableData* scrap, NString* type, NDictionary* representation) {
    // Identifier: none for the made-up "dyn." identifiers.
    if (type->hasPrefix(NSTR("dyn.")))
        scrapWriteUInt32(scrap, 0);
    else
        scrapWriteString(scrap, type);
    scrapWriteUInt32(scrap, 0);  // the zero word
    NRef<NArray> tags = representation ? representation->arrayForKey(NSTR("tags")) : nullptr;
    if (!tags) tags = defaultTagsForType(type);
    scrapWriteUInt32(scrap, tags ? static_cast<uint32_t>(tags->count()) : 0);
    NFOREACH(NDictionary, tag, tags)
    scrapWriteStringPair(scrap, tag ? tag->stringForKey(NSTR("tagClass")).get() : nullptr,
                         tag ? tag->stringForKey(NSTR("tag")).get() : nullptr);
    NRef<NData> data = representation ? representation->dataForKey(NSTR("data")) : nullptr;
    if (data && data->length() > 0)
        scrapWriteBytes(scrap, data->bytes(), data->length());
    else
        scrapWriteUInt32(scrap, 0);
}

}  // namespace

// ---- the reader ----

QDScrapReader::QDScrapReader(NData* data) : data_(data), position_(0), length_(data ? data->length() : 0) {}

bool QDScrapReader::scrapReadUInt32(uint32_t* value) {
    if (remaining() < 4) return false;
    *value = readBE32(data_->bytes() + position_);
    position_ += 4;
    return true;
}

bool QDScrapReader::scrapReadString(NRef<NString>* text) {
    uint32_t length = 0;
    if (!scrapReadUInt32(&length) || length > remaining()) return false;
    *text =
        length ? NString::stringWithBytes(data_->bytes() + position_, length, NStringEncodingUTF8) : nullptr;
    position_ += length;
    return true;
}

bool QDScrapReader::scrapReadData(uint64_t length, NRef<NData>* data) {
    if (length > remaining()) return false;
    *data = NData::dataWithBytes(data_->bytes() + position_, length);
    position_ += length;
    return true;
}

bool QDScrapReader::countFits(uint32_t count, uint64_t minimumBytesEach) const {
    return count <= remaining() / minimumBytesEach;
}

bool qdScrapPNGSizeAllowed(NData* png, int64_t maxPixels) {
    if (!png || png->length() < kPNGHeaderBytes) return false;
    const uint8_t* bytes = png->bytes();
    if (std::memcmp(bytes, kPNGSignature, sizeof kPNGSignature) != 0) return false;
    int64_t width = readBE32(bytes + kPNGWidthOffset);
    int64_t height = readBE32(bytes + kPNGWidthOffset + 4);
    return width > 0 && height > 0 && width <= maxPixels && height <= maxPixels &&
           width * height <= maxPixels;
}

// ---- writing ----

NRef<NMutableData> QDClipboard::appleScrapData() {
    NRef<NMutableData> scrap = NMutableData::data();
    uint64_t count = types_->count();
    scrapWriteUInt32(scrap.get(), static_cast<uint32_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        NString* type = ncast<NString>(types_->objectAtIndexNoRetain(i));
        nlog(kQDClipboardScrapTag, this, kNLogLevelInfo, "[%d] type %N.", static_cast<int32_t>(i), type);
        writeFlavour(scrap.get(), type, representationAtIndex(static_cast<int64_t>(i)).get());
    }
    return scrap;
}

// ---- reading ----

NResult QDClipboard::fillWithAppleScrapData(NData* data) {
    removeAll();
    if (!data || data->length() == 0) return NResultOK;
    QDScrapReader reader(data);
    while (reader.remaining() > 0) {
        uint32_t flavourCount = 0;
        if (!reader.scrapReadUInt32(&flavourCount)) return scrapDamaged(reader);
        nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "filling with Apple ScrapData, flavorCount %d.",
             static_cast<int32_t>(flavourCount));
        if (!reader.countFits(flavourCount, kScrapMinFlavourBytes)) return scrapDamaged(reader);
        for (uint32_t i = 0; i < flavourCount; ++i)
            if (!readScrapFlavour(reader, static_cast<int32_t>(i))) return scrapDamaged(reader);
    }
    return NResultOK;
}

// The reading stops at damaged data; the flavours read before it stay.
NResult QDClipboard::scrapDamaged(QDScrapReader& reader) {
    nlog(kQDClipboardScrapTag, this, kNLogLevelWarn, "scrap data damaged at offset %lld, kept %lld types.",
         static_cast<long long>(reader.position()), static_cast<long long>(types_->count()));
    return NResultInsufficientData;
}

// One flavour; false (nothing added) when it runs past the end of the data.
bool QDClipboard::readScrapFlavour(QDScrapReader& reader, int32_t index) {
    NRef<NString> type;
    uint32_t zeroWord = 0;
    uint32_t tagCount = 0;
    if (!reader.scrapReadString(&type) || !reader.scrapReadUInt32(&zeroWord) ||
        !reader.scrapReadUInt32(&tagCount) || !reader.countFits(tagCount, kScrapMinTagBytes))
        return false;
    NRef<NMutableArray> tags = NMutableArray::array();
    for (uint32_t t = 0; t < tagCount; ++t) {
        NRef<NString> tagClass;
        NRef<NString> tag;
        if (!reader.scrapReadString(&tagClass) || !reader.scrapReadString(&tag)) return false;
        if (!tagClass || !tag) continue;  // a tag without its class or its name says nothing
        nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "flavor[%d] tag: %N :: %N.", index, tagClass.get(),
             tag.get());
        addTag(tagClass.get(), tag.get(), tags.get());
    }
    uint32_t dataLength = 0;
    NRef<NData> data;
    if (!reader.scrapReadUInt32(&dataLength) || (dataLength > 0 && !reader.scrapReadData(dataLength, &data)))
        return false;
    if (!type) {
        type = uniqueDynamicType();
        nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "flavor[%d] dynamic UTI: %N.", index, type.get());
    } else {
        nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "flavor[%d] UTI: %N.", index, type.get());
    }
    if (isFileURLType(type.get())) {
        if (data) addFileURLFlavour(index, data.get());
    } else if (type->isEqual(NString::constantStringNoRetain(kQDClipboardTypeAppleDragImage))) {
        if (data) addDragImageFlavour(data.get());
    } else {
        // A list of usable tags replaces the defaults; without one the type has none stored.
        NRef<NMutableDictionary> representation = setDataForType(type.get(), data.get());
        if (tags->count() > 0) representation->setObjectForKey(tags.get(), NSTR("tags"));
    }
    return true;
}

void QDClipboard::addFileURLFlavour(int32_t index, NData* data) {
    NRef<NString> text = NString::stringWithData(data, NStringEncodingUTF8);
    NRef<NURL> url = text ? NURL::URLWithString(text.get()) : nullptr;
    NRef<NString> path = url ? url->path() : nullptr;
    if (!path || path->length() == 0) {
        nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "flavor[%d] file URL unreadable, skipped.", index);
        return;
    }
    nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "flavor[%d] adding file path: %N", index, path.get());
    fileURLPaths_->addObject(path.get());
}

void QDClipboard::addDragImageFlavour(NData* data) {
    setDragImage(nullptr, nullptr);
    if (!qdScrapPNGSizeAllowed(data, kQDClipboardDragImageMaxPixels)) {
        nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "dragImage decoding failed.");
        return;
    }
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    if (!NImageDecoder::decodeImageData(data, bitmap.get()).isOK() || !bitmap->pixelData()) {
        nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "dragImage decoding failed.");
        return;
    }
    NIntSize size = bitmap->size();
    nlog(kQDClipboardScrapTag, this, kNLogLevelDebug, "found dragImage %dx%d.",
         static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
    setDragImage(bitmap.get(), data);
}
