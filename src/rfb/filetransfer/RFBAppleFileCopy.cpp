#include "rfb/filetransfer/RFBAppleFileCopy.h"

#include <cmath>
#include <cstring>

#include "rfb/RFBWire.h"

namespace {

constexpr uint64_t kMaxDate = (uint64_t(1) << 48) - 1;
constexpr uint64_t kEndStatusHeaderLength = 4;
constexpr uint64_t kPathRequestHeaderLength = 10;
// Finder info of a symbolic link: type "slnk", creator "rhap", flags 0x8000.
constexpr uint8_t kSymlinkFinderInfo[16] = {'s', 'l', 'n', 'k', 'r', 'h', 'a', 'p', 0x80, 0};

// Reads big-endian fields from a payload; every read past its end makes `ok` false.
class Reader {
public:
    Reader(const uint8_t* bytes, uint64_t length) : bytes_(bytes), length_(bytes ? length : 0) {}
    bool ok() const { return ok_; }
    uint64_t remaining() const { return length_ - at_; }
    const uint8_t* here() const { return bytes_ + at_; }
    uint64_t number(int size) {
        if (!take(uint64_t(size))) return 0;
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) value = value << 8 | bytes_[at_ - uint64_t(size) + uint64_t(i)];
        return value;
    }
    void copy(void* out, uint64_t count) {
        if (take(count)) std::memcpy(out, bytes_ + at_ - count, count);
    }
    std::string text(uint64_t count) {
        if (!take(count)) return std::string();
        return std::string(reinterpret_cast<const char*>(bytes_ + at_ - count), count);
    }
    void skip(uint64_t count) { (void)take(count); }

private:
    bool take(uint64_t count) {
        if (!ok_ || count > length_ - at_) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    const uint8_t* bytes_;
    uint64_t length_;
    uint64_t at_ = 0;
    bool ok_ = true;
};

class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    Writer& number(uint64_t value, int size) {
        for (int i = size - 1; i >= 0; --i) out_->push_back(uint8_t(value >> (8 * i)));
        return *this;
    }
    Writer& bytes(const void* data, uint64_t count) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out_->insert(out_->end(), p, p + count);
        return *this;
    }

private:
    std::vector<uint8_t>* out_;
};

NResult finish(const Reader& reader) {
    return reader.ok() ? NResultOK : NResultInvalidArguments;
}

uint64_t readDate(Reader& reader) {
    uint64_t high = reader.number(2);
    uint64_t low = reader.number(4);
    reader.skip(2);  // the fraction
    return high << 32 | low;
}

void writeDate(Writer& writer, uint64_t seconds) {
    writer.number(seconds >> 32, 2).number(seconds & 0xFFFFFFFFu, 4).number(0, 2);
}

}  // namespace

NResult rfbFileCopyParseSessionInfo(const uint8_t* bytes, uint64_t length, RFBFileCopySessionInfo* out) {
    Reader reader(bytes, length);
    reader.skip(8);
    out->fileSize = reader.number(8);
    out->paddedFileSize = reader.number(8);
    out->fileCount = reader.number(8);
    out->forkCount = reader.number(8);
    out->folderCount = reader.number(8);
    out->allocSize = uint32_t(reader.number(4));
    return finish(reader);
}

NResult rfbFileCopyParseItem(const uint8_t* bytes, uint64_t length, RFBFileCopyItem* out) {
    Reader reader(bytes, length);
    out->type = uint8_t(reader.number(1));
    reader.skip(1);
    reader.copy(out->finderInfo, 16);
    reader.copy(out->finderXInfo, 16);
    reader.skip(8);
    out->size = reader.number(8);
    for (uint64_t& date : out->dates) date = readDate(reader);
    out->level = uint32_t(reader.number(4) & 0xFFFF);
    out->permissions = uint16_t(reader.number(2));
    out->encodingHint = uint32_t(reader.number(4));
    uint64_t nameLength = reader.number(2);
    uint64_t targetField = reader.number(2);
    out->name = reader.text(nameLength);
    reader.skip(1);
    out->hasTarget = targetField != 0;
    out->target = out->hasTarget ? reader.text(targetField + 1) : std::string();
    // The target is sent with its terminating zero.
    if (out->hasTarget && !out->target.empty() && out->target.back() == '\0') out->target.pop_back();
    return finish(reader);
}

NResult rfbFileCopyParseFileData(const uint8_t* bytes, uint64_t length, const uint8_t** data,
                                 uint32_t* count) {
    Reader reader(bytes, length);
    *count = uint32_t(reader.number(4));
    *data = reader.here();
    reader.skip(*count);
    return finish(reader);
}

NResult rfbFileCopyParseCompressedChunk(const uint8_t* bytes, uint64_t length,
                                        RFBFileCopyCompressedChunk* out) {
    Reader reader(bytes, length);
    out->type = uint16_t(reader.number(2));
    out->uncompressedSize = uint32_t(reader.number(4));
    out->compressedSize = uint32_t(reader.number(4));
    if (!reader.ok()) return NResultInvalidArguments;
    out->data = reader.here();
    out->available = reader.remaining();
    return NResultOK;
}

NResult rfbFileCopyParseEndStatus(const uint8_t* bytes, uint64_t length, uint16_t* code, std::string* name) {
    Reader reader(bytes, length);
    *code = uint16_t(reader.number(2));
    *name = reader.text(reader.number(2));
    return finish(reader);
}

NResult rfbFileCopyParseReceiverStatus(const uint8_t* bytes, uint64_t length, double* progress) {
    Reader reader(bytes, length);
    uint64_t bits = reader.number(8);
    std::memcpy(progress, &bits, sizeof bits);
    return finish(reader);
}

NResult rfbFileCopyParsePathRequest(const uint8_t* bytes, uint64_t length, RFBFileCopyPathRequest* out) {
    Reader reader(bytes, length);
    out->first = uint32_t(reader.number(4));
    out->second = uint32_t(reader.number(4));
    out->path = reader.text(reader.number(2));
    return finish(reader);
}

std::vector<uint8_t> rfbFileCopySessionInfoBytes(const RFBFileCopySessionInfo& info) {
    std::vector<uint8_t> out;
    out.reserve(kRFBFileCopySessionInfoLength);
    Writer(&out)
        .number(1, 4)
        .number(0, 4)
        .number(info.fileSize, 8)
        .number(info.paddedFileSize, 8)
        .number(info.fileCount, 8)
        .number(info.forkCount, 8)
        .number(info.folderCount, 8)
        .number(info.allocSize, 4);
    return out;
}

NResult rfbFileCopyItemBytes(const RFBFileCopyItem& item, std::vector<uint8_t>* out) {
    const bool link = item.type == kRFBFileCopyItemSymlink && item.hasTarget;
    if (item.name.size() > kRFBFileCopyMaxText || (link && item.target.size() > kRFBFileCopyMaxText))
        return NResultFail;
    out->clear();
    out->reserve(kRFBFileCopyItemHeaderLength + item.name.size() + item.target.size() + 2);
    Writer writer(out);
    writer.number(item.type, 1).number(0, 1);
    static const uint8_t kZeros[16] = {};
    if (item.type == kRFBFileCopyItemSymlink) {
        writer.bytes(kSymlinkFinderInfo, 16).bytes(kZeros, 16);
    } else {
        writer.bytes(item.finderInfo, 16).bytes(item.finderXInfo, 16);
    }
    writer.number(0, 8).number(item.size, 8);
    for (uint64_t date : item.dates) writeDate(writer, date);
    writer.number(item.level, 4).number(item.permissions, 2).number(item.encodingHint, 4);
    writer.number(item.name.size(), 2).number(link ? item.target.size() : 0, 2);
    writer.bytes(item.name.data(), item.name.size()).number(0, 1);
    // The target goes out with its terminating zero: the receiver reads the length field + 1 bytes.
    if (link) writer.bytes(item.target.data(), item.target.size()).number(0, 1);
    return NResultOK;
}

NResult rfbFileCopyPathRequestBytes(uint32_t first, const std::string& path, std::vector<uint8_t>* out) {
    if (path.size() > kRFBFileCopyMaxText) return NResultFail;
    out->clear();
    out->reserve(kPathRequestHeaderLength + path.size() + 1);
    Writer(out)
        .number(first, 4)
        .number(0, 4)
        .number(path.size(), 2)
        .bytes(path.data(), path.size())
        .number(0, 1);
    return NResultOK;
}

void rfbFileCopyFileDataMessageHeader(uint32_t sessionID, uint32_t count, uint8_t* out) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kRFBFileCopyFileDataHeaderLength);
    Writer(&bytes)
        .number(kRFBClientAppleFileCopy, 1)
        .number(0, 1)
        .number(uint64_t(count) + kRFBFileCopyFileDataOverhead, 4)
        .number(kRFBFileCopyVersion, 2)
        .number(kRFBFileCopyFileData, 2)
        .number(sessionID, 4)
        .number(count, 4);
    std::memcpy(out, bytes.data(), kRFBFileCopyFileDataHeaderLength);
}

std::vector<uint8_t> rfbFileCopyEndStatusBytes(uint16_t code, const std::string& name) {
    std::vector<uint8_t> out;
    const uint64_t length = name.size() > kRFBFileCopyMaxText ? kRFBFileCopyMaxText : name.size();
    out.reserve(kEndStatusHeaderLength + length);
    Writer(&out).number(code, 2).number(length, 2).bytes(name.data(), length);
    return out;
}

std::vector<uint8_t> rfbFileCopyReceiverStatusBytes(double progress) {
    uint64_t bits;
    std::memcpy(&bits, &progress, sizeof bits);
    std::vector<uint8_t> out;
    Writer(&out).number(bits, 8);
    return out;
}

uint64_t rfbFileCopyDateFrom1970(double seconds1970) {
    if (!std::isfinite(seconds1970)) return 0;
    double since1904 = std::floor(seconds1970) + double(kRFBFileCopySeconds1904To1970);
    if (since1904 <= 0 || since1904 > double(kMaxDate)) return 0;
    return uint64_t(since1904);
}

double rfbFileCopyDateTo1970(uint64_t seconds1904) {
    return double(int64_t(seconds1904 & kMaxDate) - kRFBFileCopySeconds1904To1970);
}
