#include "app/NClipboardHelperPosix.h"

#include "app/NClipboardHelperForms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/coders/NDIBImage.h"
#include "media/imaging/coders/NImageCoder.h"
#include "platform/clipboard/NOleClipboard.h"
#include "platform/clipboard/NSystemClipboard.h"

namespace {

constexpr char kNClipboardHelperPosixTag[] = "ClipboardHelper";
constexpr uint64_t kNClipboardHelperBMPFileHeader = 14;
// Names of the temporary folder tried before giving up, and names of one file on a collision.
constexpr int kNClipboardHelperFolderTries = 11;
constexpr int kNClipboardHelperNameTries = 1000;
constexpr uint32_t kNClipboardHelperDIBHeader = 40;

NRef<NString> clipboardHelperFormat(const char* format) {
    return NString::stringWithUTF8String(format);
}

NRef<NData> clipboardHelperData(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

std::string clipboardHelperBytes(NData* data) {
    return data ? data->stdString() : std::string();
}

// UTF-8 bytes as a string, or null when they do not decode.
NRef<NString> clipboardHelperUTF8(const std::string& bytes) {
    return NString::stringWithBytes(bytes.data(), bytes.size(), NStringEncodingUTF8);
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool clipboardHelperIsUTF8(const std::string& bytes) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* end = p + bytes.size();
    while (p < end) {
        uint8_t lead = *p++;
        if (lead < 0x80) continue;
        int more = lead >= 0xc2 && lead <= 0xdf   ? 1
                   : lead >= 0xe0 && lead <= 0xef ? 2
                   : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                  : -1;
        if (more < 0 || end - p < more) return false;
        uint8_t low = 0x80, high = 0xbf;  // the second byte's range
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
        if (p[0] < low || p[0] > high) return false;
        for (int i = 1; i < more; ++i)
            if ((p[i] & 0xc0) != 0x80) return false;
        p += more;
    }
    return true;
}

std::string clipboardHelperUTF8Bytes(NString* text) {
    return text ? std::string(text->UTF8String()) : std::string();
}

// The labels of `typesDescription`, by type; null for a type without one.
const char* const kNClipboardHelperTypeLabels[] = {"Text",  "RTF",   "HTML",  "DIB",
                                                   nullptr, "Files", nullptr, "UUIDs"};

// The file list's URIs: file URLs of absolute paths, percent-encoded.
std::string clipboardHelperFileURI(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromUtf8(path.c_str())).toEncoded().toStdString();
}

// The path of a file list's entry: an NString, or a dictionary's "path".
NRef<NString> clipboardHelperEntryPath(NObject* item) {
    if (NString* text = ncast<NString>(item)) return NRef<NString>(text);
    if (NDictionary* entry = ncast<NDictionary>(item)) return entry->stringForKey(NSTR("path"));
    return nullptr;
}

// Writes all of the bytes; false on a failed write.
bool clipboardHelperWriteAll(int fd, const uint8_t* bytes, uint64_t length) {
    while (length) {
        ssize_t written = ::write(fd, bytes, length > (1u << 30) ? (1u << 30) : size_t(length));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= uint64_t(written);
    }
    return true;
}

}  // namespace

static uint32_t clipboardHelperLE32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

static void clipboardHelperPutLE32(std::string* bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes->push_back(char((value >> shift) & 0xff));
}

// The offset of the pixels behind a DIB's header, colour table and masks; 0 when the header is
// malformed.
uint64_t nclipboardDIBPixelOffset(const std::string& dib) {
    if (dib.size() < 40) return 0;
    uint32_t headerSize = clipboardHelperLE32(dib, 0);
    if (headerSize < 40 || headerSize > dib.size()) return 0;
    uint32_t bitCount = uint32_t(uint8_t(dib[14])) | uint32_t(uint8_t(dib[15])) << 8;
    uint32_t compression = clipboardHelperLE32(dib, 16);
    uint32_t coloursUsed = clipboardHelperLE32(dib, 32);
    uint64_t colours = coloursUsed ? coloursUsed : bitCount <= 8 ? (uint64_t(1) << bitCount) : 0;
    if (colours > 256) return 0;
    uint64_t masks =
        headerSize == 40 && (compression == 3 || compression == 6) ? (compression == 3 ? 12 : 16) : 0;
    uint64_t offset = headerSize + masks + colours * 4;
    return offset <= dib.size() ? offset : 0;
}

// A CF_HTML block around an HTML text: the header's offsets count bytes from the block's start.
std::string nclipboardCFHTMLBlock(const std::string& html) {
    static const char kStart[] = "<!--StartFragment-->";
    static const char kEnd[] = "<!--EndFragment-->";
    std::string document = html;
    size_t fragmentStart = document.find(kStart);
    size_t fragmentEnd = document.find(kEnd);
    if (fragmentStart == std::string::npos || fragmentEnd == std::string::npos ||
        fragmentEnd < fragmentStart) {
        // Positions by length: the text itself may hold one of the markers.
        std::string before = std::string("<html><body>") + kStart;
        document = before + html + kEnd + "</body></html>";
        fragmentStart = before.size();
        fragmentEnd = before.size() + html.size();
    } else {
        fragmentStart += std::strlen(kStart);
    }
    auto header = [&](uint64_t base) {
        auto field = [](const char* name, uint64_t value) {
            std::string digits = std::to_string(value);
            return std::string(name) + std::string(digits.size() < 10 ? 10 - digits.size() : 0, '0') +
                   digits + "\r\n";
        };
        return std::string("Version:0.9\r\n") + field("StartHTML:", base) +
               field("EndHTML:", base + document.size()) + field("StartFragment:", base + fragmentStart) +
               field("EndFragment:", base + fragmentEnd);
    };
    uint64_t base = header(0).size();  // every number has ten digits: the length does not change
    return header(base) + document;
}

std::string nclipboardBMPFromDIB(const std::string& dib) {
    uint64_t pixels = nclipboardDIBPixelOffset(dib);
    if (!pixels || dib.size() > 0xffffffffull - kNClipboardHelperBMPFileHeader) return std::string();
    std::string bmp = "BM";
    clipboardHelperPutLE32(&bmp, uint32_t(dib.size() + kNClipboardHelperBMPFileHeader));
    clipboardHelperPutLE32(&bmp, 0);
    clipboardHelperPutLE32(&bmp, uint32_t(pixels + kNClipboardHelperBMPFileHeader));
    return bmp + dib;
}

std::string nclipboardDIBFromBMP(const std::string& bmp) {
    if (bmp.size() <= kNClipboardHelperBMPFileHeader || bmp.compare(0, 2, "BM") != 0) return std::string();
    return bmp.substr(kNClipboardHelperBMPFileHeader);
}

NRef<NArray> nclipboardFilesFromURIList(const std::string& uriList) {
    NRef<NMutableArray> files = NMutableArray::array();
    QList<QByteArray> lines = QByteArray::fromStdString(uriList).split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile()) continue;
        QString path = url.toLocalFile();
        // Only absolute local paths: "file:x/y" names a relative path, and a NUL would cut the text.
        if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) continue;
        NRef<NString> pathText = NString::stringWithUTF8String(path.toUtf8().constData());
        if (!pathText) continue;
        QFileInfo info(path);
        if (!info.exists()) continue;
        if (info.isDir()) {
            NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
            entry->setObjectForKey(pathText.get(), NSTR("path"));
            entry->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("is_dir"));
            files->addObject(entry.get());
        } else {
            files->addObject(pathText.get());
        }
    }
    return NRef<NArray>(files.get());
}

NRef<NArray> nclipboardFilesFromCopiedFiles(const std::string& copiedFiles) {
    size_t end = copiedFiles.find('\n');
    std::string first = copiedFiles.substr(0, end);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    if (first != "copy" && first != "cut") return nclipboardFilesFromURIList(std::string());
    return nclipboardFilesFromURIList(end == std::string::npos ? std::string() : copiedFiles.substr(end + 1));
}

std::string nclipboardTextWithLF(const std::string& text) {
    size_t length = text.size();
    while (length && text[length - 1] == '\0') --length;
    std::string result;
    result.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
        result.push_back(text[i]);
    }
    return result;
}

std::string nclipboardTextWithCRLF(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result.push_back('\r');
        result.push_back(text[i]);
    }
    return result;
}

std::string nclipboardSafeFileName(const std::string& peerName) {
    size_t slash = peerName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? peerName : peerName.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::string();
    for (char c : name)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7f) return std::string();
    return name;
}

NRef<NClipboardHelperPosix> NClipboardHelperPosix::create() {
    NRef<NSystemClipboard> clipboard = NSystemClipboard::create();
    return clipboard ? nnew<NClipboardHelperPosix>(clipboard.get()) : nullptr;
}

NClipboardHelperPosix::NClipboardHelperPosix(NSystemClipboard* clipboard, const std::string& temporaryBase)
    : clipboard_(clipboard) {
    createTemporaryFolder(temporaryBase);
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "ctor.");
    if (temporaryFolder_.empty())
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "failed to create temp directory.");
    if (clipboard_) {
        lastSequence_ = clipboard_->sequenceNumber();
        clipboard_->addChangeFunction(this, &systemClipboardChanged);
    }
}

NClipboardHelperPosix::~NClipboardHelperPosix() {
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "dtor.");
    if (clipboard_) clipboard_->removeChangeListenersForTarget(this);
    if (!temporaryFolder_.empty() && !QDir(QString::fromUtf8(temporaryFolder_.c_str())).removeRecursively())
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "failed to remove temp folder [%s].",
             temporaryFolder_.c_str());
}

void* NClipboardHelperPosix::cast(const char* token) {
    N_CAST_AS(NClipboardHelperPosix)
    return NObject::cast(token);
}

void NClipboardHelperPosix::createTemporaryFolder(const std::string& base) {
    std::string folder = base.empty() ? QDir::tempPath().toStdString() : base;
    for (int attempt = 0; attempt < kNClipboardHelperFolderTries; ++attempt) {
        NRef<NGUID> guid = NGUID::createRandom();
        NRef<NString> text = guid ? guid->UUIDString() : nullptr;
        if (!text) return;
        std::string path = folder + "/qd." + text->UTF8String();
        if (::mkdir(path.c_str(), 0700) == 0) {
            temporaryFolder_ = path;
            return;
        }
        if (errno != EEXIST) return;
    }
}

void NClipboardHelperPosix::systemClipboardChanged(NClipboardHelperPosix* self,
                                                   NRef<NSystemClipboard> clipboard) {
    if (!clipboard) return;
    uint32_t sequence = clipboard->sequenceNumber();
    if (sequence == 0 || sequence <= self->lastSequence_) return;
    self->lastSequence_ = sequence;
    if (clipboard->isFormatAvailable(clipboardHelperFormat(kNClipboardFormatSkip).get())) {
        nlog(kNClipboardHelperPosixTag, self, kNLogLevelDebug, "File contract in CB, skip.");
        return;
    }
    NRef<NClipboardHelperPosix> keep(self);  // an observer may drop the last other reference
    if (NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter())
        center->postNotificationName(NSTR("QDLocalPasteboardModified"), NNull::null().get(), nullptr);
}

NRef<NData> NClipboardHelperPosix::formatData(const char* format) {
    return clipboard_->dataForFormat(clipboardHelperFormat(format).get());
}

bool NClipboardHelperPosix::formatAvailable(const char* format) {
    return clipboard_->isFormatAvailable(clipboardHelperFormat(format).get());
}

bool NClipboardHelperPosix::isClipboardOwner() {
    return clipboard_->ownsContent();
}

bool NClipboardHelperPosix::isSupportedFormat(NString* format) {
    if (!format) return false;
    for (const char* supported :
         {kNSystemClipboardFormatText, kNSystemClipboardFormatUTF8Text, kNSystemClipboardFormatRTF,
          kNClipboardFormatRTFApplication, kNSystemClipboardFormatBMP, kNSystemClipboardFormatURIList})
        if (format->isEqual(NString::constantStringNoRetain(supported))) return true;
    return false;
}

bool NClipboardHelperPosix::holdsFileContract() {
    return formatAvailable(kNClipboardFormatSkip);
}

NResult NClipboardHelperPosix::openClipboard(bool empty) {
    if (pending_) {
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "failed to open clipboard: already open.");
        return NResultFail;
    }
    pending_ = NMutableDictionary::dictionary();
    changed_ = empty;
    if (empty) {
        specificData_ = nullptr;
    } else if (!holdsFileContract()) {
        NRef<NArray> formats = clipboard_->formats();
        for (uint64_t i = 0; formats && i < formats->count(); ++i) {
            NRef<NObject> format = formats->objectAtIndex(i);
            NString* name = ncast<NString>(format.get());
            NRef<NData> data = name ? clipboard_->dataForFormat(name) : nullptr;
            if (data) pending_->setObjectForKey(data.get(), name);
        }
    }
    return NResultOK;
}

NResult NClipboardHelperPosix::closeClipboard() {
    if (!pending_) return NResultFail;
    NRef<NMutableDictionary> formats = pending_;
    pending_ = nullptr;
    if (!changed_) return NResultOK;
    changed_ = false;
    return clipboard_->setFormats(formats.get());
}

NRef<NString> NClipboardHelperPosix::string(bool uuids) {
    if (uuids) {
        NRef<NData> data = formatData(kNClipboardUUIDFormat);
        if (!data) return nullptr;
        uint64_t length = data->length() & ~uint64_t(1);
        const uint8_t* bytes = data->bytes();
        while (length >= 2 && !bytes[length - 1] && !bytes[length - 2]) length -= 2;
        NRef<NString> text = NString::stringWithBytes(bytes, length, NStringEncodingUTF16LE);
        if (!text) return nullptr;
        return clipboardHelperUTF8(nclipboardTextWithLF(text->stdString(NStringEncodingUTF8)));
    }
    NRef<NData> data = formatData(kNSystemClipboardFormatUTF8Text);
    if (!data) data = formatData(kNSystemClipboardFormatText);
    if (!data) return nullptr;
    return clipboardHelperUTF8(nclipboardTextWithLF(clipboardHelperBytes(data.get())));
}

NRef<NString> NClipboardHelperPosix::formatForType(int32_t type) {
    switch (type) {
        case kNClipboardTypeText:
            return clipboardHelperFormat(kNSystemClipboardFormatText);
        case kNClipboardTypeRTF:
            return clipboardHelperFormat(kNSystemClipboardFormatRTF);
        case kNClipboardTypeHTML:
            return clipboardHelperFormat(kNSystemClipboardFormatHTML);
        case kNClipboardTypeDIB:
            return clipboardHelperFormat(kNSystemClipboardFormatBMP);
        case kNClipboardTypeFiles:
            return clipboardHelperFormat(kNSystemClipboardFormatURIList);
        default:
            return nullptr;
    }
}

bool NClipboardHelperPosix::hasType(int32_t type) {
    if (type == kNClipboardTypeFileContract) type = kNClipboardTypeFiles;
    if (specificData_ && (type == kNClipboardTypeRTF || type == kNClipboardTypeFiles)) {
        NRef<NNumber> key = NNumber::numberWithInt(type);
        return specificData_->objectForKey(key.get()) != nullptr;
    }
    switch (type) {
        case kNClipboardTypeText:
            return formatAvailable(kNSystemClipboardFormatUTF8Text) ||
                   formatAvailable(kNSystemClipboardFormatText);
        case kNClipboardTypeRTF:
            return formatAvailable(kNSystemClipboardFormatRTF) ||
                   formatAvailable(kNClipboardFormatRTFApplication);
        case kNClipboardTypeHTML:
            return formatAvailable(kNSystemClipboardFormatHTML);
        case kNClipboardTypeDIB:
            for (const char* format :
                 {kNSystemClipboardFormatBMP, kNSystemClipboardFormatPNG, kNSystemClipboardFormatJPEG,
                  kNSystemClipboardFormatGIF, kNSystemClipboardFormatTIFF})
                if (formatAvailable(format)) return true;
            return false;
        case kNClipboardTypeFiles:
            return !holdsFileContract() && (formatAvailable(kNSystemClipboardFormatURIList) ||
                                            formatAvailable(kNClipboardFormatCopiedFiles));
        default:
            return false;
    }
}

NRef<NArray> NClipboardHelperPosix::fileList() {
    if (holdsFileContract()) return nullptr;  // reading its list would fetch every file
    NRef<NArray> files;
    if (NRef<NData> list = formatData(kNSystemClipboardFormatURIList))
        files = nclipboardFilesFromURIList(clipboardHelperBytes(list.get()));
    if ((!files || !files->count()))
        if (NRef<NData> copied = formatData(kNClipboardFormatCopiedFiles))
            files = nclipboardFilesFromCopiedFiles(clipboardHelperBytes(copied.get()));
    if (!files || !files->count()) return nullptr;
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "files in clipboard: [%N].", files.get());
    return files;
}

// The picture as a DIB: the clipboard's BMP without its file header, else a picture of another type
// decoded into a 32-bit bottom-up DIB (B, G, R, A).
NRef<NData> NClipboardHelperPosix::dibData() {
    std::string dib =
        nclipboardDIBFromBMP(clipboardHelperBytes(formatData(kNSystemClipboardFormatBMP).get()));
    if (!dib.empty() && nclipboardDIBPixelOffset(dib)) return clipboardHelperData(dib);
    for (const char* format : {kNSystemClipboardFormatPNG, kNSystemClipboardFormatJPEG,
                               kNSystemClipboardFormatGIF, kNSystemClipboardFormatTIFF}) {
        NRef<NData> picture = formatData(format);
        if (!picture) continue;
        NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatBGRA32);
        if (NImageDecoder::decodeImageData(picture.get(), bitmap.get()).failed()) continue;
        NIntSize size = bitmap->size();
        if (size.width <= 0 || size.height <= 0 || !bitmap->pixelData()) continue;
        uint64_t rowBytes = uint64_t(size.width) * 4;
        uint64_t length = kNClipboardHelperDIBHeader + rowBytes * uint64_t(size.height);
        NRef<NMutableData> out = NMutableData::dataWithLength(length);
        if (!out || out->length() != length) {
            nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn,
                 "failed to copy bitmap with size [%zu] from clipboard.", size_t(length));
            return nullptr;
        }
        uint8_t* p = out->mutableBytes();
        auto put = [&p](size_t at, uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) p[at + i] = uint8_t(value >> (8 * i));
        };
        put(0, kNClipboardHelperDIBHeader, 4);
        put(4, uint32_t(size.width), 4);
        put(8, uint32_t(size.height), 4);
        put(12, 1, 2);
        put(14, 32, 2);
        put(20, uint32_t(rowBytes * uint64_t(size.height)), 4);
        uint8_t* row = p + kNClipboardHelperDIBHeader;
        for (int64_t y = size.height - 1; y >= 0; --y, row += rowBytes)
            std::memcpy(row, bitmap->rowAddress(y), size_t(rowBytes));
        return NRef<NData>(out.get());
    }
    return nullptr;
}

NRef<NData> NClipboardHelperPosix::pngData() {
    if (NRef<NData> png = formatData(kNSystemClipboardFormatPNG)) return png;
    NRef<NData> dib = dibData();
    return dib ? NDIBImage::pngDataFromDIB(dib.get()) : nullptr;
}

NRef<NObject> NClipboardHelperPosix::dataOfType(int32_t type) {
    switch (type) {
        case kNClipboardTypeText:
            return NRef<NObject>(string(false).get());
        case kNClipboardTypeRTF: {
            if (specificData_) {
                NRef<NNumber> key = NNumber::numberWithInt(kNClipboardTypeRTF);
                return specificData_->objectForKey(key.get());
            }
            NRef<NData> data = formatData(kNSystemClipboardFormatRTF);
            if (!data) data = formatData(kNClipboardFormatRTFApplication);
            if (!data) return nullptr;
            std::string bytes = clipboardHelperBytes(data.get());
            while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
            if (!clipboardHelperIsUTF8(bytes)) return nullptr;
            return NRef<NObject>(clipboardHelperUTF8(bytes).get());
        }
        case kNClipboardTypeHTML: {
            NRef<NData> data = formatData(kNSystemClipboardFormatHTML);
            if (!data) return nullptr;
            return NRef<NObject>(
                clipboardHelperData(nclipboardCFHTMLBlock(clipboardHelperBytes(data.get()))).get());
        }
        case kNClipboardTypeDIB:
            return NRef<NObject>(dibData().get());
        case kNClipboardTypeBitmap:
            return NRef<NObject>(pngData().get());
        case kNClipboardTypeFiles:
        case kNClipboardTypeFileContract: {
            if (specificData_) {
                NRef<NNumber> key = NNumber::numberWithInt(kNClipboardTypeFiles);
                NRef<NObject> files = specificData_->objectForKey(key.get());
                return ncast<NArray>(files.get()) ? files : nullptr;
            }
            return NRef<NObject>(fileList().get());
        }
        default:
            nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "unsupported data type [%d].", type);
            return nullptr;
    }
}

NResult NClipboardHelperPosix::sizeOfType(int32_t type, bool measureImage, uint64_t* size) {
    uint64_t total = 0;
    if (type == kNClipboardTypeFileContract) {
        if (size) *size = 0;
        return NResultOK;
    }
    if (type == kNClipboardTypeFiles) {
        NRef<NObject> value = dataOfType(kNClipboardTypeFiles);
        NArray* files = ncast<NArray>(value.get());
        if (!files) {
            nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "empty paths.");
            return NResultFail;
        }
        for (uint64_t i = 0; i < files->count(); ++i) {
            NRef<NObject> item = files->objectAtIndex(i);
            NString* path = ncast<NString>(item.get());
            if (!path) continue;  // a folder counts 0
            struct stat attributes;
            if (::stat(path->UTF8String(), &attributes) != 0) {
                nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "failed to get attributes for [%N].",
                     path);
                return NResultFail;
            }
            if (!S_ISDIR(attributes.st_mode)) total += uint64_t(attributes.st_size);
        }
    } else if (type == kNClipboardTypeDIB && measureImage) {
        NRef<NData> png = pngData();
        if (!png) return NResultFail;
        total = png->length();
    } else {
        if (type == kNClipboardTypeRTF && specificData_) {
            NRef<NObject> value = dataOfType(type);
            NString* text = ncast<NString>(value.get());
            if (!text) return NResultFail;
            total = 2 * text->length();
        } else {
            if (type < kNClipboardTypeText || type > kNClipboardTypeBitmap) return NResultFail;
            NRef<NObject> value = dataOfType(type);
            if (NData* data = ncast<NData>(value.get()))
                total = data->length();
            else if (NString* text = ncast<NString>(value.get()))
                total = std::strlen(text->UTF8String());
            else
                return NResultFail;
        }
    }
    if (size) *size = total;
    return NResultOK;
}

NRef<NArray> NClipboardHelperPosix::typesFittingSize(uint64_t limit, bool measureImage) {
    logFormats();
    NRef<NMutableArray> types = NMutableArray::array();
    uint64_t used = 0;
    for (int32_t type : {kNClipboardTypeText, kNClipboardTypeRTF, kNClipboardTypeHTML, kNClipboardTypeDIB,
                         kNClipboardTypeFiles, kNClipboardTypeFileContract}) {
        uint64_t size = 0;
        if (!hasType(type) || sizeOfType(type, measureImage, &size).failed()) continue;
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "type [%u] size is [%llu].", uint32_t(type),
             (unsigned long long)size);
        if (used > limit || size > limit - used) continue;
        used += size;
        types->addObject(NNumber::numberWithInt(type).get());
    }
    NRef<NString> description = typesDescription(types.get());
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "can include %N in [%llu] bytes.",
         description.get(), (unsigned long long)limit);
    return NRef<NArray>(types.get());
}

NRef<NString> NClipboardHelperPosix::typesDescription(NArray* types) {
    std::string text = "[";
    for (uint64_t i = 0; types && i < types->count(); ++i) {
        NRef<NObject> item = types->objectAtIndex(i);
        NNumber* number = ncast<NNumber>(item.get());
        int32_t type = number ? number->intValue() : -1;
        if (i) text += ", ";
        const char* label =
            type >= 0 && type <= kNClipboardTypeUUIDs ? kNClipboardHelperTypeLabels[type] : nullptr;
        text += label ? std::string(label) : "unknown format [" + std::to_string(type) + "]";
    }
    return NString::stringWithUTF8String((text + "]").c_str());
}

void NClipboardHelperPosix::logFormats() {
    NRef<NArray> formats = clipboard_->formats();
    for (uint64_t i = 0; formats && i < formats->count(); ++i) {
        NRef<NObject> format = formats->objectAtIndex(i);
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "has format [%u] => [%N].", uint32_t(i),
             format.get());
    }
}

void NClipboardHelperPosix::setSpecificDataTypes(NDictionary* data) {
    specificData_ = NRef<NDictionary>(data);
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "specific data types %N.", data);
}

NRef<NDictionary> NClipboardHelperPosix::specificDataSnapshot() {
    NRef<NDictionary> saved = specificData_;
    specificData_ = nullptr;  // the clipboard's own content
    NRef<NMutableDictionary> snapshot = NMutableDictionary::dictionary();
    for (int32_t type : {kNClipboardTypeRTF, kNClipboardTypeFiles}) {
        NRef<NObject> value = dataOfType(type);
        NRef<NNumber> key = NNumber::numberWithInt(type);
        if (value) snapshot->setObjectForKey(value.get(), key.get());
    }
    specificData_ = saved;
    return NRef<NDictionary>(snapshot.get());
}

NResult NClipboardHelperPosix::setStringOrUUIDs(NString* text, bool uuids) {
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug,
         uuids ? "filling clipboard with UUIDS." : "filling clipboard with string.");
    specificData_ = nullptr;
    if (!pending_) {
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "clipboard isn't owned.");
        return NResult(kNClipboardNotOwned);
    }
    if (!text) {
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "string is empty.");
        return NResultFail;
    }
    if (uuids) {
        NRef<NString> lines = clipboardHelperUTF8(nclipboardTextWithCRLF(clipboardHelperUTF8Bytes(text)));
        NRef<NData> units = lines ? lines->dataUsingEncoding(NStringEncodingUTF16LE) : nullptr;
        if (!units) return NResultFail;
        std::string bytes = clipboardHelperBytes(units.get());
        bytes.append(2, '\0');  // the terminating zero character
        pending_->setObjectForKey(clipboardHelperData(bytes).get(),
                                  clipboardHelperFormat(kNClipboardUUIDFormat).get());
    } else {
        NRef<NData> bytes = clipboardHelperData(nclipboardTextWithLF(clipboardHelperUTF8Bytes(text)));
        pending_->setObjectForKey(bytes.get(), clipboardHelperFormat(kNSystemClipboardFormatUTF8Text).get());
        pending_->setObjectForKey(bytes.get(), clipboardHelperFormat(kNSystemClipboardFormatText).get());
    }
    changed_ = true;
    return NResultOK;
}

NResult NClipboardHelperPosix::setDataOfType(NObject* value, int32_t type) {
    specificData_ = nullptr;
    if (!value) return NResultFail;
    switch (type) {
        case kNClipboardTypeText: {
            NString* text = ncast<NString>(value);
            return text ? setStringOrUUIDs(text, false) : NResultFail;
        }
        case kNClipboardTypeRTF: {
            NString* text = ncast<NString>(value);
            return text ? writeRTF(text) : NResultFail;
        }
        case kNClipboardTypeDIB: {
            NData* dib = ncast<NData>(value);
            return dib ? writeDIB(dib) : NResultFail;
        }
        case kNClipboardTypeFiles: {
            NArray* files = ncast<NArray>(value);
            return files ? writeFiles(files) : NResultFail;
        }
        default:
            nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "unsupported data type [%d].", type);
            return NResultFail;
    }
}

NResult NClipboardHelperPosix::writeRTF(NString* text) {
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "filling clipboard with RTF.");
    if (!pending_) {
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "clipboard isn't owned.");
        return NResult(kNClipboardNotOwned);
    }
    NRef<NData> bytes = clipboardHelperData(clipboardHelperUTF8Bytes(text));
    pending_->setObjectForKey(bytes.get(), clipboardHelperFormat(kNSystemClipboardFormatRTF).get());
    pending_->setObjectForKey(bytes.get(), clipboardHelperFormat(kNClipboardFormatRTFApplication).get());
    changed_ = true;
    return NResultOK;
}

NResult NClipboardHelperPosix::writeDIB(NData* dib) {
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "filling clipboard with DIB.");
    if (!pending_) {
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "clipboard isn't owned.");
        return NResult(kNClipboardNotOwned);
    }
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "dib size is [%llu].",
         (unsigned long long)dib->length());
    std::string bmp = nclipboardBMPFromDIB(clipboardHelperBytes(dib));
    if (bmp.empty()) return NResultFail;
    pending_->setObjectForKey(clipboardHelperData(bmp).get(),
                              clipboardHelperFormat(kNSystemClipboardFormatBMP).get());
    // Most programs of this system paste pictures as PNG.
    if (NRef<NData> png = NDIBImage::pngDataFromDIB(dib))
        pending_->setObjectForKey(png.get(), clipboardHelperFormat(kNSystemClipboardFormatPNG).get());
    changed_ = true;
    return NResultOK;
}

std::string NClipboardHelperPosix::storeFile(const std::string& peerName, NData* contents) {
    std::string name = nclipboardSafeFileName(peerName);
    if (name.empty()) {
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "file name refused.");
        return std::string();
    }
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string extension = stem.size() == name.size() ? std::string() : name.substr(dot);
    for (int attempt = 1; attempt <= kNClipboardHelperNameTries; ++attempt) {
        std::string candidate = attempt == 1 ? name : stem + " (" + std::to_string(attempt) + ")" + extension;
        std::string path = temporaryFolder_ + "/" + candidate;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn,
                 "failed to create file [%s] with error [%d].", candidate.c_str(), errno);
            return std::string();
        }
        bool written = !contents || clipboardHelperWriteAll(fd, contents->bytes(), contents->length());
        if (::close(fd) != 0) written = false;
        if (!written) {
            nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "failed to write file [%s].",
                 candidate.c_str());
            ::unlink(path.c_str());
            return std::string();
        }
        return path;
    }
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "no free name for a file.");
    return std::string();
}

NResult NClipboardHelperPosix::writeFiles(NArray* files) {
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "filling clipboard with files.");
    if (!pending_) {
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "clipboard isn't owned.");
        return NResult(kNClipboardNotOwned);
    }
    std::string uriList;
    std::string copied = "copy";
    uint64_t collected = 0;
    for (uint64_t i = 0; i < files->count(); ++i) {
        NRef<NObject> item = files->objectAtIndex(i);
        std::string path;
        NDictionary* entry = ncast<NDictionary>(item.get());
        NRef<NString> name = entry ? entry->stringForKey(NSTR("name")) : nullptr;
        if (name) {
            if (temporaryFolder_.empty()) {
                nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "no temp files folder.");
                return NResultFail;
            }
            NRef<NObject> contents = entry->objectForKey(NSTR("contents"));
            path = storeFile(clipboardHelperUTF8Bytes(name.get()), ncast<NData>(contents.get()));
        } else if (NRef<NString> local = clipboardHelperEntryPath(item.get())) {
            path = clipboardHelperUTF8Bytes(local.get());
            if (path.empty() || path[0] != '/') path.clear();  // only absolute local paths
        }
        if (path.empty()) continue;  // left out; the others are still offered
        std::string uri = clipboardHelperFileURI(path);
        uriList += uri + "\r\n";
        copied += "\n" + uri;
        ++collected;
    }
    if (!collected) {
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelWarn, "no file to put on the clipboard.");
        return NResultFail;
    }
    pending_->setObjectForKey(clipboardHelperData(uriList).get(),
                              clipboardHelperFormat(kNSystemClipboardFormatURIList).get());
    pending_->setObjectForKey(clipboardHelperData(copied).get(),
                              clipboardHelperFormat(kNClipboardFormatCopiedFiles).get());
    changed_ = true;
    return NResultOK;
}
