#include "app/NClipboardHelperPosix.h"

#include "app/NClipboardHelperForms.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <cstring>
#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "platform/clipboard/NOleClipboard.h"
#include "platform/clipboard/NSystemClipboard.h"

namespace {

constexpr char kNClipboardHelperPosixTag[] = "ClipboardHelper";
constexpr uint64_t kNClipboardHelperBMPFileHeader = 14;

NRef<NString> clipboardHelperFormat(const char* format) {
    return NString::stringWithUTF8String(format);
}

NRef<NData> clipboardHelperData(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

std::string clipboardHelperBytes(NData* data) {
    return data ? data->stdString() : std::string();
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
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        NRef<NString> pathText = NString::stringWithUTF8String(path.toUtf8().constData());
        if (!pathText) continue;
        entry->setObjectForKey(pathText.get(), NSTR("path"));
        entry->setObjectForKey(NNumber::numberWithBool(QFileInfo(path).isDir()).get(), NSTR("is_dir"));
        files->addObject(entry.get());
    }
    return NRef<NArray>(files.get());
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

NRef<NClipboardHelperPosix> NClipboardHelperPosix::create() {
    NRef<NSystemClipboard> clipboard = NSystemClipboard::create();
    return clipboard ? nnew<NClipboardHelperPosix>(clipboard.get()) : nullptr;
}

NClipboardHelperPosix::NClipboardHelperPosix(NSystemClipboard* clipboard) : clipboard_(clipboard) {}

NClipboardHelperPosix::~NClipboardHelperPosix() = default;

void* NClipboardHelperPosix::cast(const char* token) {
    N_CAST_AS(NClipboardHelperPosix)
    return NObject::cast(token);
}

bool NClipboardHelperPosix::holdsFileContract() {
    return clipboard_->isFormatAvailable(clipboardHelperFormat(kNClipboardFormatSkip).get());
}

NResult NClipboardHelperPosix::openClipboard(bool emptyFirst) {
    if (pending_) return NResultFail;
    pending_ = NMutableDictionary::dictionary();
    changed_ = emptyFirst;
    if (!emptyFirst && !holdsFileContract()) {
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

NRef<NString> NClipboardHelperPosix::string(bool privateFormat) {
    NRef<NString> format =
        clipboardHelperFormat(privateFormat ? kNClipboardUUIDFormat : kNSystemClipboardFormatUTF8Text);
    NRef<NData> data = clipboard_->dataForFormat(format.get());
    if (!data && !privateFormat) {
        NRef<NString> plain = clipboardHelperFormat(kNSystemClipboardFormatText);
        data = clipboard_->dataForFormat(plain.get());
    }
    if (!data) return nullptr;
    return NString::stringWithUTF8String(clipboardHelperBytes(data.get()).c_str());
}

NRef<NObject> NClipboardHelperPosix::dataOfType(int32_t type) {
    switch (type) {
        case kNClipboardTypeText:
            return NRef<NObject>(string(false).get());
        case kNClipboardTypeRTF: {
            NRef<NData> data =
                clipboard_->dataForFormat(clipboardHelperFormat(kNSystemClipboardFormatRTF).get());
            if (!data) return nullptr;
            return NRef<NObject>(
                NString::stringWithUTF8String(clipboardHelperBytes(data.get()).c_str()).get());
        }
        case kNClipboardTypeHTML: {
            NRef<NData> data =
                clipboard_->dataForFormat(clipboardHelperFormat(kNSystemClipboardFormatHTML).get());
            if (!data) return nullptr;
            return NRef<NObject>(
                clipboardHelperData(nclipboardCFHTMLBlock(clipboardHelperBytes(data.get()))).get());
        }
        case kNClipboardTypeDIB: {
            NRef<NData> data =
                clipboard_->dataForFormat(clipboardHelperFormat(kNSystemClipboardFormatBMP).get());
            std::string dib = nclipboardDIBFromBMP(clipboardHelperBytes(data.get()));
            if (dib.empty()) return nullptr;
            return NRef<NObject>(clipboardHelperData(dib).get());
        }
        case kNClipboardTypeBitmap: {
            NRef<NData> data =
                clipboard_->dataForFormat(clipboardHelperFormat(kNSystemClipboardFormatPNG).get());
            return NRef<NObject>(data.get());
        }
        case kNClipboardTypeFiles:
        case kNClipboardTypeFileContract: {
            if (holdsFileContract()) return nullptr;  // reading its list would fetch every file
            NRef<NData> data =
                clipboard_->dataForFormat(clipboardHelperFormat(kNSystemClipboardFormatURIList).get());
            if (!data) return nullptr;
            NRef<NArray> files = nclipboardFilesFromURIList(clipboardHelperBytes(data.get()));
            return files->count() ? NRef<NObject>(files.get()) : nullptr;
        }
        default:
            return nullptr;
    }
}

NResult NClipboardHelperPosix::setStringOrUUIDs(NString* text, bool privateFormat) {
    if (!pending_ || !text) return NResultFail;
    NRef<NData> bytes = clipboardHelperData(text->UTF8String());
    if (privateFormat) {
        pending_->setObjectForKey(bytes.get(), clipboardHelperFormat(kNClipboardUUIDFormat).get());
    } else {
        pending_->setObjectForKey(bytes.get(), clipboardHelperFormat(kNSystemClipboardFormatUTF8Text).get());
        pending_->setObjectForKey(bytes.get(), clipboardHelperFormat(kNSystemClipboardFormatText).get());
    }
    changed_ = true;
    return NResultOK;
}

NResult NClipboardHelperPosix::setDataOfType(NObject* value, int32_t type) {
    if (!pending_ || !value) return NResultFail;
    switch (type) {
        case kNClipboardTypeText: {
            NString* text = ncast<NString>(value);
            return text ? setStringOrUUIDs(text, false) : NResultFail;
        }
        case kNClipboardTypeRTF: {
            NString* text = ncast<NString>(value);
            if (!text) return NResultFail;
            pending_->setObjectForKey(clipboardHelperData(text->UTF8String()).get(),
                                      clipboardHelperFormat(kNSystemClipboardFormatRTF).get());
            break;
        }
        case kNClipboardTypeDIB: {
            std::string bmp = nclipboardBMPFromDIB(clipboardHelperBytes(ncast<NData>(value)));
            if (bmp.empty()) return NResultFail;
            pending_->setObjectForKey(clipboardHelperData(bmp).get(),
                                      clipboardHelperFormat(kNSystemClipboardFormatBMP).get());
            break;
        }
        case kNClipboardTypeFiles: {
            NArray* files = ncast<NArray>(value);
            if (!files) return NResultFail;
            std::string list;
            for (uint64_t i = 0; i < files->count(); ++i) {
                NRef<NObject> item = files->objectAtIndex(i);
                NRef<NString> path;
                if (NString* text = ncast<NString>(item.get()))
                    path = NRef<NString>(text);
                else if (NDictionary* entry = ncast<NDictionary>(item.get()))
                    path = entry->stringForKey(NSTR("path"));
                if (!path || !path->length()) return NResultFail;
                QString local = QString::fromUtf8(path->UTF8String());
                if (!QDir::isAbsolutePath(local)) return NResultFail;
                list += QUrl::fromLocalFile(local).toEncoded().toStdString() + "\r\n";
            }
            pending_->setObjectForKey(clipboardHelperData(list).get(),
                                      clipboardHelperFormat(kNSystemClipboardFormatURIList).get());
            break;
        }
        default:
            nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "type [%d] cannot be written.", type);
            return NResultFail;
    }
    changed_ = true;
    return NResultOK;
}

uint64_t NClipboardHelperPosix::sizeOfValue(int32_t type, NObject* value) {
    if (!value) return 0;
    if (NData* data = ncast<NData>(value)) return data->length();
    if (NString* text = ncast<NString>(value)) return std::strlen(text->UTF8String());
    if (type == kNClipboardTypeFiles || type == kNClipboardTypeFileContract) {
        NRef<NData> list =
            clipboard_->dataForFormat(clipboardHelperFormat(kNSystemClipboardFormatURIList).get());
        return list ? list->length() : 0;
    }
    return 0;
}

NRef<NArray> NClipboardHelperPosix::typesFittingSize(uint64_t limit, bool forFileContract) {
    (void)forFileContract;  // both file types come from the same list on this system
    NRef<NMutableArray> types = NMutableArray::array();
    uint64_t used = 0;
    for (int32_t type : {kNClipboardTypeText, kNClipboardTypeRTF, kNClipboardTypeHTML, kNClipboardTypeDIB,
                         kNClipboardTypeFiles, kNClipboardTypeFileContract}) {
        NRef<NObject> value = dataOfType(type);
        if (!value) continue;
        uint64_t size = sizeOfValue(type, value.get());
        nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "type [%u] size is [%llu].", uint32_t(type),
             (unsigned long long)size);
        if (size > limit - used) continue;
        used += size;
        types->addObject(NNumber::numberWithInt(type).get());
    }
    nlog(kNClipboardHelperPosixTag, this, kNLogLevelDebug, "can include %N in [%llu] bytes.", types.get(),
         (unsigned long long)limit);
    return NRef<NArray>(types.get());
}
