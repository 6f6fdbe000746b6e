#include "qdp/messages/QDPFileMessages.h"

#include <cmath>

#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManager.h"

#define QDP_FILE_TRY(expression)                                \
    do {                                                        \
        NResult qdpFileResult_ = (expression);                  \
        if (qdpFileResult_ != NResultOK) return qdpFileResult_; \
    } while (0)

namespace {

NResult readByte(NByteReader* reader, uint8_t* value) {
    return reader->readUInt8(value);
}

NResult readSigned32(NByteReader* reader, int32_t* value) {
    uint32_t raw = 0;
    QDP_FILE_TRY(qdpReadFixedUInt32(reader, &raw));
    *value = static_cast<int32_t>(raw);
    return NResultOK;
}

NResult writeByte(NWriteByteBuffer* buffer, uint8_t value) {
    return buffer->writeBytes(&value, 1);
}

NResult readStatistics(NByteReader* reader, QDPFileStatistics* statistics) {
    uint64_t values[5] = {};  // total bytes, files, forks, folders, links
    for (uint64_t& value : values) QDP_FILE_TRY(reader->readUInt64(&value));
    *statistics = QDPFileStatistics{values[1], values[3], values[4], values[0]};
    return NResultOK;
}

NResult writeStatistics(NWriteByteBuffer* buffer, const QDPFileStatistics& s) {
    const uint64_t values[5] = {s.totalBytes, s.files, 0, s.folders, s.symbolicLinks};
    for (uint64_t value : values) QDP_FILE_TRY(buffer->writeVarint(static_cast<int64_t>(value)));
    return NResultOK;
}

// A reader over the next [varint length] bytes, which the outer reader skips.
NResult takeSubrange(NByteReader* reader, NByteReader* sub) {
    uint64_t length = 0;
    QDP_FILE_TRY(reader->readUInt64(&length));
    if (length > reader->remaining()) return NResultInsufficientData;
    *sub = NByteReader{reader->bytes + reader->position, length, 0};
    reader->position += length;
    return NResultOK;
}

// A date's time as the attribute block carries it: whole microseconds since 2001, divided by 1000.
// Times beyond what 64-bit microseconds hold (a date read from a peer can be anything) saturate; a
// NaN is 0.
int64_t attributeMilliseconds(double secondsSinceReferenceDate) {
    constexpr double kLimit = 9.2e18;  // below 2^63
    double microseconds = std::trunc(secondsSinceReferenceDate * 1000000.0);
    if (std::isnan(microseconds)) return 0;
    if (microseconds >= kLimit) return static_cast<int64_t>(kLimit) / 1000;
    if (microseconds <= -kLimit) return -static_cast<int64_t>(kLimit) / 1000;
    return static_cast<int64_t>(microseconds) / 1000;
}

// A date as a listing's u32 of seconds since 1970, held inside 1 ... 0xFFFFFFFF (0 means none).
uint32_t listingSeconds(NDate* date) {
    double seconds = date->timeIntervalSince1970();
    if (!(seconds >= 1.0)) return 1;
    return seconds >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds);
}

NRef<NDate> dateFromUnixTime(uint32_t seconds) {
    return seconds ? NDate::dateWithTimeIntervalSince1970(seconds) : NRef<NDate>();
}

// The attribute keys of the block's dates, in the order of their bits.
const char* const kAttributeDateKeys[] = {
    "kNFileManagerFileCreationDate", "kNFileManagerFileModificationDate",
    "kNFileManagerAttributeModificationDate", "kNFileManagerAccessDate", "kNFileManagerBackupDate"};
constexpr char kAttributePermissionsKey[] = "kNFilePosixPermissions";

NResult readAttributes(NByteReader* reader, NRef<NDictionary>* attributes) {
    NByteReader block;
    QDP_FILE_TRY(takeSubrange(reader, &block));
    uint32_t flags = 0;
    QDP_FILE_TRY(block.readUInt32(&flags));
    NRef<NMutableDictionary> dictionary = nnew<NMutableDictionary>();
    for (uint32_t bit = 0; bit < 5; ++bit) {
        if (!(flags & (1u << bit))) continue;
        int64_t milliseconds = 0;
        QDP_FILE_TRY(block.readVarint(&milliseconds));
        NRef<NDate> date = NDate::dateWithTimeIntervalSinceReferenceDate(double(milliseconds) / 1000.0);
        dictionary->setObjectForKey(date.get(), NString::stringWithUTF8String(kAttributeDateKeys[bit]).get());
    }
    if (flags & kQDPFileAttrPosixPermissions) {
        uint32_t permissions = 0;
        QDP_FILE_TRY(block.readUInt32(&permissions));
        dictionary->setObjectForKey(NNumber::numberWithUnsignedInt(permissions).get(),
                                    NString::stringWithUTF8String(kAttributePermissionsKey).get());
    }
    *attributes = NRef<NDictionary>(dictionary.get());
    return NResultOK;
}

NResult writeAttributes(NWriteByteBuffer* buffer, NDictionary* attributes) {
    uint32_t flags = 0;
    int64_t milliseconds[5] = {};
    for (uint32_t bit = 0; attributes && bit < 5; ++bit) {
        NRef<NDate> date =
            attributes->dateForKey(NString::stringWithUTF8String(kAttributeDateKeys[bit]).get());
        if (!date) continue;
        flags |= 1u << bit;
        milliseconds[bit] = attributeMilliseconds(date->secondsSinceReferenceDate());
    }
    NRef<NNumber> permissions =
        attributes ? attributes->numberForKey(NString::stringWithUTF8String(kAttributePermissionsKey).get())
                   : NRef<NNumber>();
    uint32_t mode = permissions ? static_cast<uint32_t>(permissions->unsignedIntValue()) : 0;
    if (mode) flags |= kQDPFileAttrPosixPermissions;
    NWriteByteBuffer block;
    QDP_FILE_TRY(block.writeVarint(flags));
    for (uint32_t bit = 0; bit < 5; ++bit)
        if (flags & (1u << bit)) QDP_FILE_TRY(block.writeVarint(milliseconds[bit]));
    if (mode) QDP_FILE_TRY(block.writeVarint(mode));
    return qdpWriteBytes(buffer, block.bytes(), block.length());
}

template <class T>
NRef<QDPFileMessage> make() {
    return NRef<QDPFileMessage>(nnew<T>().get());
}
template <class T, uint8_t Type>
NRef<QDPFileMessage> makeTyped() {
    return NRef<QDPFileMessage>(nnew<T>(Type).get());
}

}  // namespace

// ---- status conversions ----
NResult QDPFTUtils::resultForWireStatus(int64_t wireStatus) {
    switch (wireStatus) {
        case kQDPFileWireOK:
            return NResultOK;
        case kQDPFileWireEOF:
            return NResultEOF;
        case kQDPFileWireNoPermission:
            return NResultNoPermission;
        case kQDPFileWireInvalidArguments:
            return NResultInvalidArguments;
        case kQDPFileWireNotImplemented:
            return NResultNotImplemented;
        case kQDPFileWireExists:
            return NResultFileExists;
        case kQDPFileWireNoSuchFile:
            return NResultFileNoSuchFile;
        case kQDPFileWire507:
            return NResult(-507);
        case kQDPFileWire509:
            return NResult(-509);
        default:
            return NResultFail;
    }
}

int64_t QDPFTUtils::wireStatusForResult(NResult result) {
    switch (result.code()) {
        case 0:
            return kQDPFileWireOK;
        case -103:
            return kQDPFileWireEOF;
        case -14:
            return kQDPFileWireCancelledByServer;
        case -501:
        case -8:
            return kQDPFileWireNoPermission;
        case -5:
            return kQDPFileWireInvalidArguments;
        case -7:
            return kQDPFileWireNotImplemented;
        case -503:
            return kQDPFileWireExists;
        case -506:
            return kQDPFileWireNoSuchFile;
        case -507:
            return kQDPFileWire507;
        case -509:
            return kQDPFileWire509;
        case -9:
            return kQDPFileWireNotFound;
        case -15:
            return kQDPFileWire15;
        case -3:
            return kQDPFileWireCancelled;
        default:
            return kQDPFileWireFail;
    }
}

// ---- primitives ----
NResult qdpReadFixedUInt32(NByteReader* reader, uint32_t* value) {
    uint8_t b[4];
    QDP_FILE_TRY(reader->readBytes(b, 4));
    *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return NResultOK;
}

NResult qdpReadString(NByteReader* reader, NRef<NString>* string) {
    int64_t length = 0;
    QDP_FILE_TRY(reader->readVarint(&length));
    if (length <= 0) {
        *string = nullptr;
        return NResultOK;
    }
    if (uint64_t(length) > reader->remaining()) return NResultInsufficientData;
    *string =
        NString::stringWithBytes(reader->bytes + reader->position, uint64_t(length), NStringEncodingUTF8);
    reader->position += uint64_t(length);
    return NResultOK;
}

NResult qdpReadBytes(NByteReader* reader, NRef<NData>* data) {
    uint64_t length = 0;
    QDP_FILE_TRY(reader->readUInt64(&length));
    if (length > reader->remaining()) return NResultInsufficientData;
    *data = NData::dataWithBytes(reader->bytes + reader->position, length);
    reader->position += length;
    return NResultOK;
}

NResult qdpWriteFixedUInt32(NWriteByteBuffer* buffer, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return buffer->writeBytes(b, 4);
}

NResult qdpWriteString(NWriteByteBuffer* buffer, NString* string) {
    NRef<NData> utf8 = string ? string->dataUsingEncoding(NStringEncodingUTF8) : NRef<NData>();
    return qdpWriteBytes(buffer, utf8 ? utf8->bytes() : nullptr, utf8 ? utf8->length() : 0);
}

NResult qdpWriteBytes(NWriteByteBuffer* buffer, const void* bytes, uint64_t length) {
    QDP_FILE_TRY(buffer->writeVarint(static_cast<int64_t>(length)));
    return length ? buffer->writeBytes(bytes, length) : NResultOK;
}

// ---- directory entries and shares ----
void* QDPFileDirEntry::cast(const char* token) {
    N_CAST_AS(QDPFileDirEntry)
    return NObject::cast(token);
}

NRef<NString> QDPFileDirEntry::description() {
    return NString::stringWithCFormat("<FileDirEntry: type 0x%02x, size %lld, [%N], c: %N, m: %N>\n",
                                      unsigned(type), static_cast<long long>(size), name.get(),
                                      creationDate.get(), modificationDate.get());
}

NResult QDPFileDirEntry::decodeRecord(NByteReader* reader, NRef<QDPFileDirEntry>* entry) {
    NRef<QDPFileDirEntry> e = nnew<QDPFileDirEntry>();
    uint32_t flags = 0;
    QDP_FILE_TRY(reader->readUInt32(&flags));
    QDP_FILE_TRY(readByte(reader, &e->type));
    QDP_FILE_TRY(qdpReadString(reader, &e->name));
    if (flags & kQDPFileEntryHasSize) QDP_FILE_TRY(reader->readVarint(&e->size));
    e->hidden = flags & kQDPFileEntryHidden;
    e->hasLinkTargetType = flags & kQDPFileEntryHasLinkTargetType;
    if (e->hasLinkTargetType) QDP_FILE_TRY(readByte(reader, &e->linkTargetType));
    uint32_t seconds = 0;
    if (flags & kQDPFileEntryHasCreationTime) {
        QDP_FILE_TRY(qdpReadFixedUInt32(reader, &seconds));
        e->creationDate = dateFromUnixTime(seconds);
    }
    if (flags & kQDPFileEntryHasModificationTime) {
        QDP_FILE_TRY(qdpReadFixedUInt32(reader, &seconds));
        e->modificationDate = dateFromUnixTime(seconds);
    }
    *entry = e;
    return NResultOK;
}

NResult QDPFileDirEntry::encodeRecord(NWriteByteBuffer* buffer) {
    uint32_t flags = (size >= 0 ? kQDPFileEntryHasSize : 0) | (hidden ? kQDPFileEntryHidden : 0) |
                     (hasLinkTargetType ? kQDPFileEntryHasLinkTargetType : 0) |
                     (creationDate ? kQDPFileEntryHasCreationTime : 0) |
                     (modificationDate ? kQDPFileEntryHasModificationTime : 0);
    NWriteByteBuffer record;
    QDP_FILE_TRY(record.writeVarint(flags));
    QDP_FILE_TRY(writeByte(&record, type));
    QDP_FILE_TRY(qdpWriteString(&record, name.get()));
    if (size >= 0) QDP_FILE_TRY(record.writeVarint(size));
    if (hasLinkTargetType) QDP_FILE_TRY(writeByte(&record, linkTargetType));
    if (creationDate) QDP_FILE_TRY(qdpWriteFixedUInt32(&record, listingSeconds(creationDate.get())));
    if (modificationDate) QDP_FILE_TRY(qdpWriteFixedUInt32(&record, listingSeconds(modificationDate.get())));
    return qdpWriteBytes(buffer, record.bytes(), record.length());
}

void* QDPFileClientShare::cast(const char* token) {
    N_CAST_AS(QDPFileClientShare)
    return NObject::cast(token);
}

// "<FileClientShare: [path], [name], flags 0x%08x>" and a line feed; "NULL" for a missing text.
NRef<NString> QDPFileClientShare::description() {
    return NString::stringWithCFormat("<FileClientShare: [%s], [%s], flags 0x%08x>\n",
                                      path ? path->UTF8String() : "NULL", name ? name->UTF8String() : "NULL",
                                      flags);
}

// ---- the message classes ----
void* QDPFileMessage::cast(const char* token) {
    N_CAST_AS(QDPFileMessage)
    return NObject::cast(token);
}

#define QDP_FILE_CAST(Name)                 \
    void* Name::cast(const char* token) {   \
        N_CAST_AS(Name)                     \
        return QDPFileMessage::cast(token); \
    }
QDP_FILE_CAST(QDPFileMessageEmpty)
QDP_FILE_CAST(QDPFileMessagePath)
QDP_FILE_CAST(QDPFileMessageHandle)
QDP_FILE_CAST(QDPFileMessageStatistics)
QDP_FILE_CAST(QDPFileMessageHello)
QDP_FILE_CAST(QDPFileMessageServerCaps)
QDP_FILE_CAST(QDPFileMessageStatus)
QDP_FILE_CAST(QDPFileMessageOpen)
QDP_FILE_CAST(QDPFileMessageOpenReply)
QDP_FILE_CAST(QDPFileMessageRead)
QDP_FILE_CAST(QDPFileMessageReadReply)
QDP_FILE_CAST(QDPFileMessageWrite)
QDP_FILE_CAST(QDPFileMessageWriteReply)
QDP_FILE_CAST(QDPFileMessageIcon)
QDP_FILE_CAST(QDPFileMessageOpenDirReply)
QDP_FILE_CAST(QDPFileMessageReadDir)
QDP_FILE_CAST(QDPFileMessageDirEntries)
QDP_FILE_CAST(QDPFileMessageCreateDir)
QDP_FILE_CAST(QDPFileMessageMove)
QDP_FILE_CAST(QDPFileMessageSharesReply)
QDP_FILE_CAST(QDPFileMessageReceiveStart)
QDP_FILE_CAST(QDPFileMessageCreateItem)
QDP_FILE_CAST(QDPFileMessageFileData)

NResult QDPFileMessagePath::decodeFields(NByteReader* reader) {
    return qdpReadString(reader, &path);
}
NResult QDPFileMessagePath::encodeFields(NWriteByteBuffer* buffer) {
    return qdpWriteString(buffer, path.get());
}

NResult QDPFileMessageHandle::decodeFields(NByteReader* reader) {
    return qdpReadFixedUInt32(reader, &handle);
}
NResult QDPFileMessageHandle::encodeFields(NWriteByteBuffer* buffer) {
    return qdpWriteFixedUInt32(buffer, handle);
}

NResult QDPFileMessageStatistics::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(readStatistics(reader, &statistics));
    return type() == kQDPFilePathStatsReply ? reader->readVarint(&final) : NResultOK;
}
NResult QDPFileMessageStatistics::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(writeStatistics(buffer, statistics));
    return type() == kQDPFilePathStatsReply ? buffer->writeVarint(final) : NResultOK;
}

NResult QDPFileMessageHello::decodeFields(NByteReader* reader) {
    return qdpReadFixedUInt32(reader, &version);
}
NResult QDPFileMessageHello::encodeFields(NWriteByteBuffer* buffer) {
    return qdpWriteFixedUInt32(buffer, version);
}

NResult QDPFileMessageServerCaps::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(qdpReadFixedUInt32(reader, &version));
    int64_t count = 0;
    QDP_FILE_TRY(reader->readVarint(&count));
    capabilities.clear();
    for (int64_t i = 0; i < count; ++i) {  // each element is read from bytes that are there
        int64_t capability = 0;
        QDP_FILE_TRY(reader->readVarint(&capability));
        capabilities.push_back(static_cast<uint8_t>(capability));
    }
    value = 0;
    if (reader->remaining() == 0) return NResultOK;
    int64_t raw = 0;
    QDP_FILE_TRY(reader->readVarint(&raw));
    value = static_cast<uint16_t>(raw);
    return NResultOK;
}
NResult QDPFileMessageServerCaps::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, version));
    QDP_FILE_TRY(buffer->writeVarint(static_cast<int64_t>(capabilities.size())));
    for (uint8_t capability : capabilities) QDP_FILE_TRY(buffer->writeVarint(capability));
    return buffer->writeVarint(value);
}

NResult QDPFileMessageStatus::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(reader->readVarint(&status));
    QDP_FILE_TRY(reader->readVarint(&flags));
    if (flags & kQDPFileStatusHasFirstText) QDP_FILE_TRY(qdpReadString(reader, &firstText));
    if (flags & kQDPFileStatusHasSecondText) QDP_FILE_TRY(qdpReadString(reader, &secondText));
    return NResultOK;
}
NResult QDPFileMessageStatus::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(buffer->writeVarint(status));
    int64_t written =
        (firstText ? kQDPFileStatusHasFirstText : 0) | (secondText ? kQDPFileStatusHasSecondText : 0);
    QDP_FILE_TRY(buffer->writeVarint(written));
    if (firstText) QDP_FILE_TRY(qdpWriteString(buffer, firstText.get()));
    return secondText ? qdpWriteString(buffer, secondText.get()) : NResultOK;
}

NResult QDPFileMessageOpen::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(readByte(reader, &disposition));
    QDP_FILE_TRY(readByte(reader, &accessMode));
    return qdpReadString(reader, &path);
}
NResult QDPFileMessageOpen::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(writeByte(buffer, disposition));
    QDP_FILE_TRY(writeByte(buffer, accessMode));
    return qdpWriteString(buffer, path.get());
}

NResult QDPFileMessageOpenReply::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(readSigned32(reader, &status));
    QDP_FILE_TRY(qdpReadFixedUInt32(reader, &handle));
    return reader->readUInt64(&fileSize);
}
NResult QDPFileMessageOpenReply::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, uint32_t(status)));
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, handle));
    return buffer->writeVarint(int64_t(fileSize));
}

NResult QDPFileMessageRead::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(qdpReadFixedUInt32(reader, &handle));
    QDP_FILE_TRY(reader->readUInt64(&offset));
    return reader->readUInt64(&length);
}
NResult QDPFileMessageRead::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, handle));
    QDP_FILE_TRY(buffer->writeVarint(int64_t(offset)));
    return buffer->writeVarint(int64_t(length));
}

NResult QDPFileMessageReadReply::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(readSigned32(reader, &status));
    return qdpReadBytes(reader, &data);
}
NResult QDPFileMessageReadReply::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, uint32_t(status)));
    return qdpWriteBytes(buffer, data ? data->bytes() : nullptr, data ? data->length() : 0);
}

NResult QDPFileMessageWrite::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(qdpReadFixedUInt32(reader, &handle));
    QDP_FILE_TRY(reader->readUInt64(&offset));
    return qdpReadBytes(reader, &data);
}
NResult QDPFileMessageWrite::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, handle));
    QDP_FILE_TRY(buffer->writeVarint(int64_t(offset)));
    return qdpWriteBytes(buffer, data ? data->bytes() : nullptr, data ? data->length() : 0);
}

NResult QDPFileMessageWriteReply::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(readSigned32(reader, &status));
    return reader->readUInt64(&bytesWritten);
}
NResult QDPFileMessageWriteReply::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, uint32_t(status)));
    return buffer->writeVarint(int64_t(bytesWritten));
}

NResult QDPFileMessageIcon::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(reader->readUInt32(&flags));
    if (flags & kQDPFileIconHasId) QDP_FILE_TRY(reader->readUInt64(&iconId));
    return (flags & kQDPFileIconHasImage) ? qdpReadBytes(reader, &image) : NResultOK;
}
NResult QDPFileMessageIcon::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(buffer->writeVarint(flags));
    if (flags & kQDPFileIconHasId) QDP_FILE_TRY(buffer->writeVarint(int64_t(iconId)));
    if (!(flags & kQDPFileIconHasImage)) return NResultOK;
    return qdpWriteBytes(buffer, image ? image->bytes() : nullptr, image ? image->length() : 0);
}

NResult QDPFileMessageOpenDirReply::decodeFields(NByteReader* reader) {
    return qdpDecodeFileOpenDirReply(reader, &status, &handle);
}
NResult QDPFileMessageOpenDirReply::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, uint32_t(status)));
    return qdpWriteFixedUInt32(buffer, handle);
}

NResult QDPFileMessageReadDir::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(qdpReadFixedUInt32(reader, &handle));
    return reader->readUInt32(&count);
}
NResult QDPFileMessageReadDir::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteFixedUInt32(buffer, handle));
    return buffer->writeVarint(count);
}

NResult QDPFileMessageDirEntries::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(readSigned32(reader, &status));
    NRef<NMutableArray> list = NMutableArray::array();
    entries = NRef<NArray>(list.get());
    if (reader->remaining() == 0) return NResultOK;  // an empty listing
    uint32_t count = 0;
    QDP_FILE_TRY(qdpReadFixedUInt32(reader, &count));
    for (uint32_t i = 0; i < count; ++i) {  // no room is made ahead: each entry must be there
        NByteReader record;
        QDP_FILE_TRY(takeSubrange(reader, &record));
        NRef<QDPFileDirEntry> entry;
        QDP_FILE_TRY(QDPFileDirEntry::decodeRecord(&record, &entry));
        list->addObject(entry.get());
    }
    return NResultOK;
}
NResult QDPFileMessageDirEntries::encodeFields(NWriteByteBuffer*) {
    return NResultNotImplemented;  // the client only reads listings
}

NResult QDPFileMessageCreateDir::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(qdpReadString(reader, &path));
    uint8_t flag = 0;
    QDP_FILE_TRY(readByte(reader, &flag));
    createParents = flag == 1;
    return NResultOK;
}
NResult QDPFileMessageCreateDir::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteString(buffer, path.get()));
    return writeByte(buffer, createParents ? 1 : 0);
}

NResult QDPFileMessageMove::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(qdpReadString(reader, &source));
    return qdpReadString(reader, &destination);
}
NResult QDPFileMessageMove::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(qdpWriteString(buffer, source.get()));
    return qdpWriteString(buffer, destination.get());
}

NResult QDPFileMessageSharesReply::decodeFields(NByteReader* reader) {
    uint32_t count = 0;
    QDP_FILE_TRY(reader->readUInt32(&count));
    NRef<NMutableArray> list = NMutableArray::array();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        QDP_FILE_TRY(reader->readUInt32(&length));
        if (length > reader->remaining()) return NResultInsufficientData;
        NByteReader record{reader->bytes + reader->position, length, 0};
        reader->position += length;
        NRef<QDPFileClientShare> share = nnew<QDPFileClientShare>();
        QDP_FILE_TRY(qdpReadString(&record, &share->name));
        QDP_FILE_TRY(qdpReadString(&record, &share->path));
        QDP_FILE_TRY(qdpReadFixedUInt32(&record, &share->flags));
        QDP_FILE_TRY(qdpReadString(&record, &share->nativePath));
        list->addObject(share.get());
    }
    shares = NRef<NArray>(list.get());
    return NResultOK;
}
NResult QDPFileMessageSharesReply::encodeFields(NWriteByteBuffer* buffer) {
    uint64_t count = shares ? shares->count() : 0;
    QDP_FILE_TRY(buffer->writeVarint(int64_t(count)));
    for (uint64_t i = 0; i < count; ++i) {
        QDPFileClientShare* share = ncast<QDPFileClientShare>(shares->objectAtIndexNoRetain(i));
        if (!share) return NResultInvalidArguments;
        NWriteByteBuffer record;
        QDP_FILE_TRY(qdpWriteString(&record, share->name.get()));
        QDP_FILE_TRY(qdpWriteString(&record, share->path.get()));
        QDP_FILE_TRY(qdpWriteFixedUInt32(&record, share->flags));
        QDP_FILE_TRY(qdpWriteString(&record, share->nativePath.get()));
        QDP_FILE_TRY(qdpWriteBytes(buffer, record.bytes(), record.length()));
    }
    return NResultOK;
}

NResult QDPFileMessageReceiveStart::decodeFields(NByteReader* reader) {
    int64_t count = 0;
    QDP_FILE_TRY(reader->readVarint(&count));
    NRef<NMutableArray> list = NMutableArray::array();
    for (int64_t i = 0; i < count; ++i) {  // each path is read from bytes that are there
        NRef<NString> path;
        QDP_FILE_TRY(qdpReadString(reader, &path));
        if (path) list->addObject(path.get());
    }
    paths = NRef<NArray>(list.get());
    return NResultOK;
}
NResult QDPFileMessageReceiveStart::encodeFields(NWriteByteBuffer* buffer) {
    uint64_t count = paths ? paths->count() : 0;
    QDP_FILE_TRY(buffer->writeVarint(int64_t(count)));
    for (uint64_t i = 0; i < count; ++i)
        QDP_FILE_TRY(qdpWriteString(buffer, ncast<NString>(paths->objectAtIndexNoRetain(i))));
    return NResultOK;
}

NResult QDPFileMessageCreateItem::decodeFields(NByteReader* reader) {
    QDP_FILE_TRY(readByte(reader, &kind));
    QDP_FILE_TRY(qdpReadString(reader, &name));
    if (kind == kQDPFileItemLink) QDP_FILE_TRY(qdpReadString(reader, &linkTarget));
    if (kind == kQDPFileItemFile) QDP_FILE_TRY(reader->readUInt64(&size));
    return readAttributes(reader, &attributes);
}
NResult QDPFileMessageCreateItem::encodeFields(NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(writeByte(buffer, kind));
    QDP_FILE_TRY(qdpWriteString(buffer, name.get()));
    if (kind == kQDPFileItemLink) QDP_FILE_TRY(qdpWriteString(buffer, linkTarget.get()));
    if (kind == kQDPFileItemFile) QDP_FILE_TRY(buffer->writeVarint(int64_t(size)));
    return writeAttributes(buffer, attributes.get());
}

NResult QDPFileMessageFileData::decodeFields(NByteReader* reader) {
    return qdpReadBytes(reader, &data);
}
NResult QDPFileMessageFileData::encodeFields(NWriteByteBuffer* buffer) {
    return qdpWriteBytes(buffer, data ? data->bytes() : nullptr, data ? data->length() : 0);
}

// ---- the table and the whole-message coders ----
const QDPFileMessageDescriptor QDPFileMessageTable[31] = {
    {kQDPFileHello, make<QDPFileMessageHello>},
    {kQDPFileServerCaps, make<QDPFileMessageServerCaps>},
    {kQDPFileOpen, make<QDPFileMessageOpen>},
    {kQDPFileOpenReply, make<QDPFileMessageOpenReply>},
    {kQDPFileRead, make<QDPFileMessageRead>},
    {kQDPFileReadReply, make<QDPFileMessageReadReply>},
    {kQDPFileWrite, make<QDPFileMessageWrite>},
    {kQDPFileWriteReply, make<QDPFileMessageWriteReply>},
    {kQDPFileClose, makeTyped<QDPFileMessageHandle, kQDPFileClose>},
    {kQDPFileStatus, make<QDPFileMessageStatus>},
    {kQDPFileGetIcon, makeTyped<QDPFileMessagePath, kQDPFileGetIcon>},
    {kQDPFileIcon, make<QDPFileMessageIcon>},
    {kQDPFileOpenDir, makeTyped<QDPFileMessagePath, kQDPFileOpenDir>},
    {kQDPFileReadDir, make<QDPFileMessageReadDir>},
    {kQDPFileDirEntries, make<QDPFileMessageDirEntries>},
    {kQDPFileCloseDir, makeTyped<QDPFileMessageHandle, kQDPFileCloseDir>},
    {kQDPFileCreateDir, make<QDPFileMessageCreateDir>},
    {kQDPFileDelete, makeTyped<QDPFileMessagePath, kQDPFileDelete>},
    {kQDPFileMove, make<QDPFileMessageMove>},
    {kQDPFilePathStats, makeTyped<QDPFileMessagePath, kQDPFilePathStats>},
    {kQDPFilePathStatsReply, makeTyped<QDPFileMessageStatistics, kQDPFilePathStatsReply>},
    {kQDPFileShares, makeTyped<QDPFileMessageEmpty, kQDPFileShares>},
    {kQDPFileSharesReply, make<QDPFileMessageSharesReply>},
    {kQDPFileSessionReceiveStart, make<QDPFileMessageReceiveStart>},
    {kQDPFileSessionSendStart, makeTyped<QDPFileMessagePath, kQDPFileSessionSendStart>},
    {kQDPFileSessionCancel, makeTyped<QDPFileMessageEmpty, kQDPFileSessionCancel>},
    {kQDPFileSessionFinish, makeTyped<QDPFileMessageEmpty, kQDPFileSessionFinish>},
    {kQDPFileSessionLevelUp, makeTyped<QDPFileMessageEmpty, kQDPFileSessionLevelUp>},
    {kQDPFileSessionStatistics, makeTyped<QDPFileMessageStatistics, kQDPFileSessionStatistics>},
    {kQDPFileSessionCreateItem, make<QDPFileMessageCreateItem>},
    {kQDPFileSessionFileData, make<QDPFileMessageFileData>},
};

NRef<QDPFileMessage> qdpFileMessageForType(uint8_t type) {
    for (const QDPFileMessageDescriptor& descriptor : QDPFileMessageTable)
        if (descriptor.type == type) return descriptor.make();
    return nullptr;
}

NResult qdpDecodeFileMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                             NRef<QDPFileMessage>* message) {
    NByteReader reader{bytes, length, 0};
    QDP_FILE_TRY(reader.readUInt8(type));
    int64_t jobId = 0;
    QDP_FILE_TRY(reader.readVarint(&jobId));
    NRef<QDPFileMessage> made = qdpFileMessageForType(*type);
    if (!made) return NResultNotFound;
    made->jobId = jobId;
    QDP_FILE_TRY(made->decodeFields(&reader));
    *message = made;
    return NResultOK;
}

NResult qdpEncodeFileMessage(QDPFileMessage* message, NWriteByteBuffer* buffer) {
    QDP_FILE_TRY(writeByte(buffer, message->type()));
    QDP_FILE_TRY(buffer->writeVarint(message->jobId));
    return message->encodeFields(buffer);
}

NResult qdpDecodeFileOpenDirReply(NByteReader* reader, int32_t* status, uint32_t* handle) {
    QDP_FILE_TRY(readSigned32(reader, status));
    return qdpReadFixedUInt32(reader, handle);
}

#undef QDP_FILE_TRY
#undef QDP_FILE_CAST
