#include "clipboard/QDClipboard.h"

#include <cstring>

#include "clipboard/QDFileContractWalk.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGUID.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NImageCoder.h"

namespace {

constexpr char kQDClipboardTag[] = "QDClipboard";

// The three text types in the order `string` tries them.
const char* const kTextTypes[] = {kQDClipboardTypeUTF8Text, kQDClipboardTypeUTF16ExternalText,
                                  kQDClipboardTypeUTF16Text};

// The labels of a Windows "HTML Format" block that this reader uses.
constexpr char kCFHTMLStartHTML[] = "StartHTML:";
constexpr char kCFHTMLEndHTML[] = "EndHTML:";
constexpr char kCFHTMLStartFragment[] = "StartFragment:";
const uint8_t kUTF8ByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// The packed DIB header written by `dibData`: BITMAPINFOHEADER, 40 bytes, little-endian.
constexpr uint32_t kDIBHeaderSize = 40;
constexpr uint16_t kDIBPlanes = 1;
constexpr uint16_t kDIBBitCount = 32;
constexpr uint32_t kDIBCompressionRGB = 0;

NString* typeName(const char* type) {
    return NString::constantStringNoRetain(type);
}

bool isType(NString* type, const char* name) {
    return type && type->isEqual(typeName(name));
}

void putLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void putLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 40-byte header of a bottom-up 32-bit DIB of the size.
void writeDIBHeader(uint8_t* p, int32_t width, int32_t height) {
    std::memset(p, 0, kDIBHeaderSize);
    putLE32(p, kDIBHeaderSize);
    putLE32(p + 4, static_cast<uint32_t>(width));
    putLE32(p + 8, static_cast<uint32_t>(height));
    putLE16(p + 12, kDIBPlanes);
    putLE16(p + 14, kDIBBitCount);
    putLE32(p + 16, kDIBCompressionRGB);
}

// The number after a CF_HTML label: the text between `from` and `to`, decoded as UTF-8 and read as
// a decimal int (0 when it is not one). False when the text is not UTF-8.
bool readCFHTMLNumber(NData* data, uint64_t from, uint64_t to, int64_t* value) {
    if (to < from) return false;
    NRef<NString> text = NString::stringWithBytes(data->bytes() + from, to - from, NStringEncodingUTF8);
    if (!text) return false;
    int32_t number = 0;
    if (!text->stringByTrimmingWhitespace()->getIntValue(10, &number).isOK()) number = 0;
    *value = number;
    return true;
}

// Where a label starts in the block, searching from `from`; NNotFound when it is absent.
uint64_t findLabel(NData* data, const char* label, uint64_t from) {
    uint64_t length = data->length();
    if (from >= length) return NNotFound;
    return data->rangeOfBytesInRange(label, std::strlen(label), 0, NRange{from, length - from}).location;
}

}  // namespace

QDClipboard::QDClipboard()
    : types_(NMutableArray::array()),
      representations_(NMutableArray::array()),
      fileURLPaths_(NMutableArray::array()),
      uuids_(NMutableArray::array()) {}

QDClipboard::~QDClipboard() = default;

void* QDClipboard::cast(const char* token) {
    N_CAST_AS(QDClipboard)
    return NObject::cast(token);
}

NRef<NString> QDClipboard::description() {
    if (isPromiseOnly()) return NString::stringWithCFormat("QDClipboard\ntypes: %N", types_.get());
    return NString::stringWithCFormat("QDClipboard\ntypes: %N\ncontents: %N", types_.get(),
                                      representations_.get());
}

// ---- the content as a whole ----

int64_t QDClipboard::indexOfType(NString* type) {
    if (!type) return -1;
    uint64_t count = types_->count();
    for (uint64_t i = 0; i < count; ++i)
        if (type->isEqual(types_->objectAtIndexNoRetain(i))) return static_cast<int64_t>(i);
    return -1;
}

NRef<NMutableDictionary> QDClipboard::representationAtIndex(int64_t index) {
    if (index < 0) return nullptr;
    return NRef<NMutableDictionary>(
        ncast<NMutableDictionary>(representations_->objectAtIndexNoRetain(static_cast<uint64_t>(index))));
}

void QDClipboard::replaceRepresentation(NString* type, NMutableDictionary* representation) {
    int64_t index = indexOfType(type);
    if (index >= 0) {
        representations_->replaceObjectAtIndexWithObject(static_cast<uint64_t>(index), representation);
        return;
    }
    types_->addObject(type->copyString().get());
    representations_->addObject(representation);
}

NRef<NMutableDictionary> QDClipboard::setDataForType(NString* type, NData* data) {
    if (!type) return nullptr;
    NRef<NMutableDictionary> representation = NMutableDictionary::dictionary();
    if (data) representation->setObjectForKey(data, NSTR("data"));
    replaceRepresentation(type, representation.get());
    return representation;
}

NRef<NMutableDictionary> QDClipboard::representationForType(NString* type) {
    return representationAtIndex(indexOfType(type));
}

NRef<NData> QDClipboard::dataForType(NString* type) {
    NRef<NMutableDictionary> representation = representationForType(type);
    return representation ? representation->dataForKey(NSTR("data")) : nullptr;
}

NRef<NData> QDClipboard::contentsForType(NString* type) {
    return dataForType(type);
}

NRef<NArray> QDClipboard::tagsForType(NString* type) {
    NRef<NMutableDictionary> representation = representationForType(type);
    return representation ? representation->arrayForKey(NSTR("tags")) : nullptr;
}

NRef<NMutableArray> QDClipboard::types() {
    return types_;
}

void QDClipboard::removeType(NString* type) {
    int64_t index = indexOfType(type);
    if (index < 0) return;
    types_->removeObjectAtIndex(static_cast<uint64_t>(index));
    representations_->removeObjectAtIndex(static_cast<uint64_t>(index));
}

void QDClipboard::clearDataForType(NString* type) {
    NRef<NMutableDictionary> representation = representationForType(type);
    if (representation) representation->setObjectForKey(NData::dataWithBytes(nullptr, 0).get(), NSTR("data"));
}

void QDClipboard::removeAll() {
    types_->removeAllObjects();
    representations_->removeAllObjects();
    fileURLPaths_->removeAllObjects();
    setDragImage(nullptr, nullptr);
}

void QDClipboard::setPromisedTypes(NArray* types) {
    removeAll();
    NFOREACH(NString, type, types)(void) setDataForType(type.get(), nullptr);
}

void QDClipboard::setFromPropertyList(NDictionary* propertyList, bool skipFiles) {
    removeAll();
    if (!propertyList) return;
    NRef<NObject> fileRepresentations;
    NDictionaryIterator keys(propertyList, true);
    while (NRef<NObject> key = keys.next()) {
        NString* type = ncast<NString>(key.get());
        if (!type) continue;
        NRef<NObject> value = propertyList->objectForKey(type);
        if (skipFiles && (isFilesType(type) || isFileURLType(type))) {
            fileRepresentations = value;
            continue;
        }
        // Representations are mutable dictionaries, taken over as they are; an immutable one (from a
        // parsed property list) is copied, anything else is no representation.
        NRef<NMutableDictionary> representation(ncast<NMutableDictionary>(value.get()));
        if (!representation) {
            NDictionary* dictionary = ncast<NDictionary>(value.get());
            if (!dictionary) continue;
            representation = dictionary->mutableDictionaryCopy();
        }
        replaceRepresentation(type, representation.get());
    }
    if (!fileRepresentations) return;
    // The file key's value is a list of representations (one representation alone is taken as such
    // a list): each one's text is a file URL, whose path is taken, or a plain path.
    NRef<NArray> list(ncast<NArray>(fileRepresentations.get()));
    if (!list) list = NArray::arrayWithObject(fileRepresentations.get());
    NFOREACH(NDictionary, representation, list) {
        NRef<NData> data = representation ? representation->dataForKey(NSTR("data")) : nullptr;
        NRef<NString> text = data ? NString::stringWithData(data.get(), NStringEncodingUTF8) : nullptr;
        if (!text) continue;
        NRef<NURL> url = NURL::URLWithString(text.get());
        NRef<NString> path = url ? url->path() : nullptr;
        fileURLPaths_->addObject(path ? path.get() : text.get());
    }
}

bool QDClipboard::isEmpty() {
    return types_->count() == 0;
}

bool QDClipboard::isPromiseOnly() {
    NFOREACH(NMutableDictionary, representation, representations_)
    if (representation && representation->dataForKey(NSTR("data"))) return false;
    return true;
}

uint64_t QDClipboard::totalDataLength() {
    uint64_t total = 0;
    NFOREACH(NMutableDictionary, representation, representations_) {
        NRef<NData> data = representation ? representation->dataForKey(NSTR("data")) : nullptr;
        if (data) total += data->length();
    }
    return total;
}

NRef<NString> QDClipboard::largestRepresentationType() {
    NRef<NString> largest;
    uint64_t longest = 0;
    uint64_t count = types_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NMutableDictionary> representation = representationAtIndex(static_cast<int64_t>(i));
        NRef<NData> data = representation ? representation->dataForKey(NSTR("data")) : nullptr;
        if (!data || data->length() <= longest) continue;
        longest = data->length();
        largest = NRef<NString>(ncast<NString>(types_->objectAtIndexNoRetain(i)));
    }
    return largest;
}

NRef<NString> QDClipboard::uniqueDynamicType() {
    for (;;) {
        uint32_t r1 = nrandomUInt32();
        uint32_t r2 = nrandomUInt32();
        uint32_t r3 = nrandomUInt32();
        NRef<NString> type = NString::stringWithCFormat("dyn.qd-%04x%04x%04x", r3, r2, r1);
        if (type && indexOfType(type.get()) < 0) return type;
    }
}

// ---- typed setters ----

NResult QDClipboard::setDataForTypeName(const char* type, NData* data) {
    (void)setDataForType(typeName(type), data);  // the representation is not needed here
    return NResultOK;
}

NResult QDClipboard::setString(NString* text) {
    if (!text) {
        for (const char* type : kTextTypes) (void)setDataForTypeName(type, nullptr);  // promises
        return NResultOK;
    }
    (void)setDataForTypeName(kQDClipboardTypeUTF8Text, text->dataUsingEncoding(NStringEncodingUTF8).get());
    (void)setDataForTypeName(kQDClipboardTypeUTF16ExternalText,
                             text->dataUsingEncoding(NStringEncodingUTF16BE).get());
    (void)setDataForTypeName(kQDClipboardTypeUTF16Text,
                             text->dataUsingEncoding(NStringEncodingUTF16LE).get());
    return NResultOK;
}

NResult QDClipboard::setRTFString(NString* text) {
    if (!text) return setDataForTypeName(kQDClipboardTypeRTF, nullptr);
    NRef<NData> data = text->dataUsingEncoding(NStringEncodingUTF8);
    if (data) (void)setDataForTypeName(kQDClipboardTypeRTF, data.get());
    return NResultOK;
}

NResult QDClipboard::setRTFData(NData* data) {
    return setDataForTypeName(kQDClipboardTypeRTF, data);
}
NResult QDClipboard::setHTMLData(NData* data) {
    return setDataForTypeName(kQDClipboardTypeHTML, data);
}
NResult QDClipboard::setPNGData(NData* data) {
    return setDataForTypeName(kQDClipboardTypePNG, data);
}
NResult QDClipboard::setJPEGData(NData* data) {
    return setDataForTypeName(kQDClipboardTypeJPEG, data);
}
NResult QDClipboard::setGIFData(NData* data) {
    return setDataForTypeName(kQDClipboardTypeGIF, data);
}
NResult QDClipboard::setTIFFData(NData* data) {
    return setDataForTypeName(kQDClipboardTypeTIFF, data);
}
NResult QDClipboard::setBMPData(NData* data) {
    return setDataForTypeName(kQDClipboardTypeBMP, data);
}
NResult QDClipboard::setDIBData(NData* data) {
    return setDataForTypeName(kQDClipboardTypeDIB, data);
}
NResult QDClipboard::setDIBV5Data(NData* data) {
    return setDataForTypeName(kQDClipboardTypeDIBV5, data);
}
NResult QDClipboard::setFileContractData(NData* data) {
    return setDataForTypeName(kQDClipboardTypeFileContract, data);
}

NResult QDClipboard::setCFHTMLData(NData* data) {
    if (!data) return NResultFail;
    uint64_t start = findLabel(data, kCFHTMLStartHTML, 0);
    if (start == NNotFound) return NResultFail;
    uint64_t end = findLabel(data, kCFHTMLEndHTML, start + 1);
    if (end == NNotFound) return NResultFail;
    uint64_t fragment = findLabel(data, kCFHTMLStartFragment, end + 1);
    if (fragment == NNotFound) return NResultFail;
    int64_t startHTML = 0;
    int64_t endHTML = 0;
    if (!readCFHTMLNumber(data, start + std::strlen(kCFHTMLStartHTML), end, &startHTML) ||
        !readCFHTMLNumber(data, end + std::strlen(kCFHTMLEndHTML), fragment, &endHTML))
        return NResultFail;
    // The offsets come from outside: they must lie within the block, in order.
    if (startHTML < 0 || endHTML < startHTML || static_cast<uint64_t>(endHTML) > data->length()) {
        nlog(kQDClipboardTag, this, kNLogLevelWarn, "HTML block offsets out of range [%lld, %lld, %lld].",
             static_cast<long long>(startHTML), static_cast<long long>(endHTML),
             static_cast<long long>(data->length()));
        return NResultFail;
    }
    NRef<NString> document = NMutableString::stringWithBytes(
        data->bytes() + startHTML, static_cast<uint64_t>(endHTML - startHTML), NStringEncodingUTF8);
    NMutableString* text = ncast<NMutableString>(document.get());
    if (!text) return NResultFail;
    text->replaceOccurrencesOfString(NSTR("\r\n"), NSTR("\n"));
    NRef<NData> utf8 = text->dataUsingEncoding(NStringEncodingUTF8);
    if (!utf8) return NResultFail;
    NRef<NMutableData> html = NMutableData::dataWithBytes(kUTF8ByteOrderMark, sizeof kUTF8ByteOrderMark);
    html->appendData(utf8.get());
    return setHTMLData(html.get());
}

NResult QDClipboard::setFileContractProposal(NArray* proposal) {
    fileContractProposal_ = proposal ? proposal->mutableArrayCopy() : NMutableArray::array();
    if (fileContractProposal_->count() == 0) return NResultFail;
    NRef<NMutableData> data = NMutableData::data();
    if (!NPropertyList::writeToData(fileContractProposal_.get(), data.get()).isOK()) return NResultFail;
    types_->removeAllObjects();
    representations_->removeAllObjects();
    return setDataForTypeName(kQDClipboardTypeFileContractProposal, data.get());
}

void QDClipboard::setFileURLs(NArray* paths) {
    fileURLPaths_->removeAllObjects();
    if (!paths || paths->count() == 0) return;
    NFOREACH(NString, path, paths) fileURLPaths_->addObject(path.get());
    NFOREACH(NString, path, paths)
    (void)setDataForTypeName(kQDClipboardTypeFileURL, path->dataUsingEncoding(NStringEncodingUTF8).get());
}

NResult QDClipboard::setURLNoOp(NArray* files) {
    return NResultOK;
}

// ---- typed getters ----

NRef<NData> QDClipboard::dataForTypeName(const char* type) {
    return dataForType(typeName(type));
}

NRef<NString> QDClipboard::string() {
    if (NRef<NData> utf8 = dataForTypeName(kQDClipboardTypeUTF8Text))
        return NString::stringWithData(utf8.get(), NStringEncodingUTF8);
    if (NRef<NData> external = dataForTypeName(kQDClipboardTypeUTF16ExternalText)) {
        // Big-endian unless the bytes start with a little-endian byte-order mark.
        const uint8_t* bytes = external->bytes();
        bool littleEndian = external->length() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
        return NString::stringWithData(external.get(),
                                       littleEndian ? NStringEncodingUTF16LE : NStringEncodingUTF16BE);
    }
    if (NRef<NData> utf16 = dataForTypeName(kQDClipboardTypeUTF16Text))
        return NString::stringWithData(utf16.get(), NStringEncodingUTF16LE);
    return nullptr;
}

NRef<NString> QDClipboard::rtfString() {
    NRef<NData> data = dataForTypeName(kQDClipboardTypeRTF);
    return data ? NString::stringWithData(data.get(), NStringEncodingUTF8) : nullptr;
}

NRef<NString> QDClipboard::urlString() {
    NRef<NData> data = dataForTypeName(kQDClipboardTypeURL);
    return data ? NString::stringWithData(data.get(), NStringEncodingUTF8) : nullptr;
}

NRef<NData> QDClipboard::htmlData() {
    return dataForTypeName(kQDClipboardTypeHTML);
}
NRef<NData> QDClipboard::pngData() {
    return dataForTypeName(kQDClipboardTypePNG);
}
NRef<NData> QDClipboard::jpegData() {
    return dataForTypeName(kQDClipboardTypeJPEG);
}
NRef<NData> QDClipboard::gifData() {
    return dataForTypeName(kQDClipboardTypeGIF);
}
NRef<NData> QDClipboard::tiffData() {
    return dataForTypeName(kQDClipboardTypeTIFF);
}
NRef<NData> QDClipboard::bmpData() {
    return dataForTypeName(kQDClipboardTypeBMP);
}

NRef<NData> QDClipboard::dibData() {
    if (NRef<NData> dib = dataForTypeName(kQDClipboardTypeDIB)) return dib;
    NRef<NData> source = dataForTypeName(kQDClipboardTypePNG);
    if (!source) source = dataForTypeName(kQDClipboardTypeTIFF);
    if (!source) source = dataForTypeName(kQDClipboardTypeJPEG);
    if (!source) return nullptr;
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatBGRA32);
    if (!NImageDecoder::decodeImageData(source.get(), bitmap.get()).isOK()) return nullptr;
    NIntSize size = bitmap->size();
    if (size.width <= 0 || size.height <= 0 || !bitmap->pixelData()) return nullptr;
    int32_t width = static_cast<int32_t>(size.width);
    int32_t height = static_cast<int32_t>(size.height);
    uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    NRef<NMutableData> dib =
        NMutableData::dataWithLength(kDIBHeaderSize + rowBytes * static_cast<uint64_t>(height));
    uint8_t* out = dib->mutableBytes();
    writeDIBHeader(out, width, height);
    out += kDIBHeaderSize;
    for (int64_t y = height - 1; y >= 0; --y, out += rowBytes)
        std::memcpy(out, bitmap->rowAddress(y), rowBytes);
    (void)setDIBData(dib.get());
    return dib;
}

NRef<NArray> QDClipboard::filePaths() {
    NRef<NData> data = dataForTypeName(kQDClipboardTypeFiles);
    if (!data) return nullptr;
    NRef<NObject> list = NPropertyList::propertyListWithData(data.get());
    return NRef<NArray>(ncast<NArray>(list.get()));
}

NRef<NDictionary> QDClipboard::fileContract() {
    NRef<NData> data = dataForTypeName(kQDClipboardTypeFileContract);
    if (!data) return nullptr;
    NRef<NObject> contract = NPropertyList::propertyListWithData(data.get());
    return NRef<NDictionary>(ncast<NDictionary>(contract.get()));
}

NRef<NArray> QDClipboard::fileContractProposal() {
    return fileContractProposal_;
}

NRef<NMutableArray> QDClipboard::fileURLPaths() {
    return fileURLPaths_;
}

NRef<NBitmap> QDClipboard::dragImage() {
    return dragImage_;
}

NRef<NData> QDClipboard::dragImageData() {
    return dragImageData_;
}

void QDClipboard::setDragImage(NBitmap* image, NData* data) {
    dragImage_ = NRef<NBitmap>(image);
    dragImageData_ = NRef<NData>(data);
}

// ---- presence and kinds of types ----

bool QDClipboard::hasType(const char* type) {
    return indexOfType(typeName(type)) >= 0;
}

bool QDClipboard::hasString() {
    for (const char* type : kTextTypes)
        if (hasType(type)) return true;
    return false;
}

bool QDClipboard::isTextType(NString* type) {
    for (const char* name : kTextTypes)
        if (isType(type, name)) return true;
    return false;
}
bool QDClipboard::isRTFType(NString* type) {
    return isType(type, kQDClipboardTypeRTF);
}
bool QDClipboard::isHTMLType(NString* type) {
    return isType(type, kQDClipboardTypeHTML);
}
bool QDClipboard::isPNGType(NString* type) {
    return isType(type, kQDClipboardTypePNG);
}
bool QDClipboard::isJPEGType(NString* type) {
    return isType(type, kQDClipboardTypeJPEG);
}
bool QDClipboard::isBMPType(NString* type) {
    return isType(type, kQDClipboardTypeBMP);
}
bool QDClipboard::isDIBType(NString* type) {
    return isType(type, kQDClipboardTypeDIB);
}
bool QDClipboard::isDIBV5Type(NString* type) {
    return isType(type, kQDClipboardTypeDIBV5);
}
bool QDClipboard::isTIFFType(NString* type) {
    return isType(type, kQDClipboardTypeTIFF);
}
bool QDClipboard::isFilesType(NString* type) {
    return isType(type, kQDClipboardTypeFiles);
}
bool QDClipboard::isFileURLType(NString* type) {
    return isType(type, kQDClipboardTypeFileURL);
}

// ---- UUIDs ----

void QDClipboard::setUUIDs(NArray* uuids) {
    uuids_ = uuids ? uuids->mutableArrayCopy() : NMutableArray::array();
}

NRef<NMutableArray> QDClipboard::uuids() {
    return uuids_;
}

bool QDClipboard::addUUID(NGUID* uuid) {
    if (!uuid || containsUUID(uuid)) return false;
    uuids_->addObject(uuid);
    return true;
}

bool QDClipboard::containsUUID(NGUID* uuid) {
    return uuid && uuids_->containsObject(uuid);
}

NRef<NString> QDClipboard::uuidsString(NArray* uuids) {
    NRef<NMutableString> text = NMutableString::string();
    bool first = true;
    NFOREACH(NGUID, uuid, uuids) {
        if (!uuid) continue;
        if (!first) text->appendUTF8String("\n");
        text->appendString(uuid->UUIDString().get());
        first = false;
    }
    return text;
}

NRef<NString> QDClipboard::uuidsString() {
    return uuidsString(uuids_.get());
}

NRef<NArray> QDClipboard::uuidsFromString(NString* text) {
    NRef<NMutableArray> uuids = NMutableArray::array();
    if (!text || text->length() == 0) return uuids;
    NFOREACH(NString, line, text->componentsSeparatedByString(NSTR("\n"))) {
        NRef<NGUID> uuid = nnew<NGUID>();
        if (line && uuid->parseString(line.get()).isOK()) uuids->addObject(uuid.get());
    }
    return uuids;
}

// ---- lists of local paths ----

NRef<NData> QDClipboard::fileContractDataForPaths(NArray* paths, NString* root) {
    if (!paths) return nullptr;
    QDFileContractWalk walk(kQDClipboardTag, nullptr);
    NRef<NMutableDictionary> contract = walk.contractForItems(paths);
    if (!contract) return nullptr;
    if (root) contract->setObjectForKey(slashedPath(root).get(), NSTR("root"));
    NRef<NMutableData> data = NMutableData::data();
    if (!NPropertyList::writeToData(contract.get(), data.get()).isOK()) return nullptr;
    return data;
}

NRef<NData> QDClipboard::fileBundleDataForPaths(NArray* paths) {
    NRef<NMutableArray> bundle = NMutableArray::array();
    NRef<NFileManager> files = NFileManager::defaultManager();
    NFOREACH(NString, path, paths) {
        if (!path) continue;
        nlog(kQDClipboardTag, nullptr, kNLogLevelDebug, "processing path [%N].", path.get());
        bool isFolder = false;
        if (!files || !files->fileExistsAtPath(path.get(), &isFolder) || isFolder) continue;
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        entry->setObjectForKey(path->lastPathComponent().get(), NSTR("name"));
        NRef<NData> contents = files->contentsAtPath(path.get());
        if (contents) entry->setObjectForKey(contents.get(), NSTR("contents"));
        bundle->addObject(entry.get());
    }
    if (bundle->count() == 0) return nullptr;
    NRef<NMutableData> data = NMutableData::data();
    if (!NPropertyList::writeToData(bundle.get(), data.get()).isOK()) return nullptr;
    return data;
}

NRef<NString> QDClipboard::slashedPath(NString* path) {
    if (!path) return nullptr;
    return path->stringByReplacingOccurrencesOfString(NSTR("\\"), NSTR("/"));
}
