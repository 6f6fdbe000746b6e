// The messages of the FILE channel. Unlike the other channels they are coded by hand:
//
//   message   [byte type][varint job id][the type's fields]
//   u32       four bytes little-endian (a status u32 is read as signed 32-bit)
//   varint    the foundation's zig-zag LEB128, signed 64-bit; varint32 must lie in 0 ..= 0xFFFFFFFF
//             and varint64 must not be negative, else the message fails with NResultOverflow
//   string    [varint length][UTF-8]; a length of 0 or less reads as no string (a string whose bytes
//             are not UTF-8 reads as no string too)
//   bytes     [varint length][bytes]
//
// A field that needs more bytes than remain, or an empty message, fails with NResultInsufficientData.
// Counts read from the wire (directory entries, shares, paths, capabilities) never size an
// allocation: each element is read from bytes that are really there.
//
// Each type is a QDPFileMessage subclass; `QDPFileMessageTable` lists the types the client codes,
// with the maker of each. `qdpDecodeFileMessage` reads a whole message, `qdpEncodeFileMessage` writes
// one. Wire status values and the result codes the client uses convert through QDPFTUtils.
//
// Plain holders without a lock, like the other channels' messages.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NWriteByteBuffer.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

enum QDPFileMessageType : uint8_t {
    kQDPFileHello = 1,
    kQDPFileServerCaps = 2,
    kQDPFileStatus = 3,
    kQDPFileOpen = 10,
    kQDPFileOpenReply = 11,
    kQDPFileRead = 12,
    kQDPFileReadReply = 13,
    kQDPFileWrite = 14,
    kQDPFileWriteReply = 15,
    kQDPFileClose = 18,
    kQDPFileGetIcon = 19,
    kQDPFileIcon = 20,
    kQDPFileOpenDir = 30,
    kQDPFileOpenDirReply = 31,
    kQDPFileReadDir = 32,
    kQDPFileDirEntries = 33,
    kQDPFileCloseDir = 34,
    kQDPFileCreateDir = 36,
    kQDPFileDelete = 40,
    kQDPFileMove = 42,
    kQDPFilePathStats = 43,
    kQDPFilePathStatsReply = 44,
    kQDPFileShares = 50,
    kQDPFileSharesReply = 51,
    kQDPFileSessionSendStart = 60,
    kQDPFileSessionReceiveStart = 61,
    kQDPFileSessionFinish = 62,
    kQDPFileSessionCancel = 64,
    kQDPFileSessionStatistics = 65,
    kQDPFileSessionCreateItem = 66,
    kQDPFileSessionFileData = 67,
    kQDPFileSessionLevelUp = 68,
};

constexpr uint32_t kQDPFileProtocolVersion = 1;
// FileOpen access modes.
enum : uint8_t { kQDPFileAccessRead = 1, kQDPFileAccessWrite = 2 };
// FileIcon flag bits.
constexpr uint32_t kQDPFileIconHasId = 1;
constexpr uint32_t kQDPFileIconHasImage = 2;
// Status message flag bits.
constexpr int64_t kQDPFileStatusHasFirstText = 1;
constexpr int64_t kQDPFileStatusHasSecondText = 2;
// Directory entry flag bits.
constexpr uint32_t kQDPFileEntryHasSize = 1 << 0;
constexpr uint32_t kQDPFileEntryHidden = 1 << 1;
constexpr uint32_t kQDPFileEntryHasLinkTargetType = 1 << 2;
constexpr uint32_t kQDPFileEntryHasCreationTime = 1 << 5;
constexpr uint32_t kQDPFileEntryHasModificationTime = 1 << 6;
// SessionCreateItem kinds.
enum : uint8_t { kQDPFileItemFile = 0, kQDPFileItemLink = 1, kQDPFileItemFolder = 2 };
// Attribute block flag bits, in the order of the block's fields.
constexpr uint32_t kQDPFileAttrCreationDate = 1 << 0;
constexpr uint32_t kQDPFileAttrModificationDate = 1 << 1;
constexpr uint32_t kQDPFileAttrAttributeModificationDate = 1 << 2;
constexpr uint32_t kQDPFileAttrAccessDate = 1 << 3;
constexpr uint32_t kQDPFileAttrBackupDate = 1 << 4;
constexpr uint32_t kQDPFileAttrPosixPermissions = 1 << 5;
// Share flag bits.
constexpr uint32_t kQDPFileShareReadable = 1;
constexpr uint32_t kQDPFileShareWritable = 2;
constexpr uint32_t kQDPFileShareLocal = 4;

// Wire status values.
enum QDPFileWireStatus : int64_t {
    kQDPFileWireOK = 0,
    kQDPFileWireFail = -1,
    kQDPFileWireEOF = -2,
    kQDPFileWireCancelledByServer = -3,
    kQDPFileWireNoPermission = -4,
    kQDPFileWireInvalidArguments = -5,
    kQDPFileWireOther = -6,
    kQDPFileWireNotImplemented = -7,
    kQDPFileWireExists = -8,
    kQDPFileWireNoSuchFile = -9,
    kQDPFileWire507 = -10,
    kQDPFileWire509 = -11,
    kQDPFileWireNotFound = -12,
    kQDPFileWire15 = -13,
    kQDPFileWireCancelled = -14,
};

struct QDPFileStatistics;
class MQDPFileCancellator;

// The conversions between wire status values and result codes, and what the local file manager
// shares with the send and receive sessions (channels/QDPFTUtils.cpp).
struct QDPFTUtils {
    // The result a received wire status stands for.
    static NResult resultForWireStatus(int64_t wireStatus);
    // The wire status that reports one of the client's results to the server.
    static int64_t wireStatusForResult(NResult result);

    // Adds the files, folders, links and file bytes under the path to the record (links are counted,
    // never followed). `lastPath` receives the path examined last. NResultFail when the path does not
    // exist, NResultCancelled when the calling thread or the canceller is cancelled, else the first
    // failure. A canceller that carries MQDPFTUtilsStatsProgress hears of every file counted.
    static NResult statsForPath(NString* path, QDPFileStatistics* statistics, NRef<NString>* lastPath,
                                MQDPFileCancellator* canceller);
    // The same for each path in turn (0 for an empty or missing array).
    static NResult statsForPaths(NArray* paths, QDPFileStatistics* statistics, NRef<NString>* lastPath,
                                 MQDPFileCancellator* canceller);
    // Whether a name that came from the other side may name an item inside a folder: present, neither
    // "." nor "..", not blank, and free of separators ("/" and "\\") and zero characters.
    static bool isValidItemName(NString* name);
};

// Reading and writing of the primitives.
NResult qdpReadFixedUInt32(NByteReader* reader, uint32_t* value);
NResult qdpReadString(NByteReader* reader, NRef<NString>* string);
NResult qdpReadBytes(NByteReader* reader, NRef<NData>* data);
NResult qdpWriteFixedUInt32(NWriteByteBuffer* buffer, uint32_t value);
NResult qdpWriteString(NWriteByteBuffer* buffer, NString* string);
NResult qdpWriteBytes(NWriteByteBuffer* buffer, const void* bytes, uint64_t length);

// The statistics record: five varint64 on the wire (total bytes, files, forks, folders, links);
// forks are not kept and written as 0.
struct QDPFileStatistics {
    uint64_t files = 0;
    uint64_t folders = 0;
    uint64_t symbolicLinks = 0;
    uint64_t totalBytes = 0;
    bool operator==(const QDPFileStatistics& o) const {
        return files == o.files && folders == o.folders && symbolicLinks == o.symbolicLinks &&
               totalBytes == o.totalBytes;
    }
};

// One entry of a remote directory listing.
class QDPFileDirEntry : public NObject {
    N_OBJECT(QDPFileDirEntry)
public:
    void* cast(const char* token) override;
    // "<FileDirEntry: type 0x%02x, size %lld, [%N], c: %N, m: %N>\n".
    NRef<NString> description() override;
    // Reads one record ([varint length] already taken: the reader spans the record).
    static NResult decodeRecord(NByteReader* reader, NRef<QDPFileDirEntry>* entry);
    // Writes [varint length][record] (for test peers; the client never sends listings).
    NResult encodeRecord(NWriteByteBuffer* buffer);

    uint8_t type = 0;
    int64_t size = -1;  // -1: the entry gives none
    NRef<NString> name;
    bool hidden = false;
    bool hasLinkTargetType = false;
    uint8_t linkTargetType = 0;
    NRef<NDate> creationDate;      // or null
    NRef<NDate> modificationDate;  // or null
};

// One share of the remote computer.
class QDPFileClientShare : public NObject {
    N_OBJECT(QDPFileClientShare)
public:
    void* cast(const char* token) override;
    NRef<NString> description() override;
    NRef<NString> path;
    NRef<NString> nativePath;  // the record's fourth field
    NRef<NString> name;
    uint32_t flags = 0;
};

// The common base: the job id and the type's fields.
class QDPFileMessage : public NObject {
    N_OBJECT(QDPFileMessage)
public:
    void* cast(const char* token) override;
    uint8_t type() const { return type_; }
    int64_t jobId = 0;
    // The fields after the job id: 0, or a negative code.
    virtual NResult decodeFields(NByteReader* reader) = 0;
    virtual NResult encodeFields(NWriteByteBuffer* buffer) = 0;

protected:
    explicit QDPFileMessage(uint8_t type) : type_(type) {}

private:
    uint8_t type_;
};

// Types without fields: 50, 62, 64, 68.
class QDPFileMessageEmpty : public QDPFileMessage {
    N_OBJECT(QDPFileMessageEmpty)
public:
    explicit QDPFileMessageEmpty(uint8_t type) : QDPFileMessage(type) {}
    void* cast(const char* token) override;
    NResult decodeFields(NByteReader*) override { return NResultOK; }
    NResult encodeFields(NWriteByteBuffer*) override { return NResultOK; }
};

// Types whose one field is a path: 19, 30, 40, 43, 60.
class QDPFileMessagePath : public QDPFileMessage {
    N_OBJECT(QDPFileMessagePath)
public:
    explicit QDPFileMessagePath(uint8_t type) : QDPFileMessage(type) {}
    void* cast(const char* token) override;
    NResult decodeFields(NByteReader* reader) override;
    NResult encodeFields(NWriteByteBuffer* buffer) override;
    NRef<NString> path;
};

// Types whose one field is a u32 handle: 18, 34.
class QDPFileMessageHandle : public QDPFileMessage {
    N_OBJECT(QDPFileMessageHandle)
public:
    explicit QDPFileMessageHandle(uint8_t type) : QDPFileMessage(type) {}
    void* cast(const char* token) override;
    NResult decodeFields(NByteReader* reader) override;
    NResult encodeFields(NWriteByteBuffer* buffer) override;
    uint32_t handle = 0;
};

// Types whose one field is a statistics record: 44 (with its final flag), 65.
class QDPFileMessageStatistics : public QDPFileMessage {
    N_OBJECT(QDPFileMessageStatistics)
public:
    explicit QDPFileMessageStatistics(uint8_t type) : QDPFileMessage(type) {}
    void* cast(const char* token) override;
    NResult decodeFields(NByteReader* reader) override;
    NResult encodeFields(NWriteByteBuffer* buffer) override;
    QDPFileStatistics statistics;
    int64_t final = 0;  // type 44 only: non-zero on the last reply
};

#define QDP_FILE_MESSAGE_CLASS(Name, Type)              \
    N_OBJECT(Name)                                      \
public:                                                 \
    static constexpr uint8_t kType = Type;              \
    Name() : QDPFileMessage(Type) {}                    \
    void* cast(const char* token) override;             \
    NResult decodeFields(NByteReader* reader) override; \
    NResult encodeFields(NWriteByteBuffer* buffer) override;

class QDPFileMessageHello : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageHello, kQDPFileHello)
    uint32_t version = kQDPFileProtocolVersion;
};

class QDPFileMessageServerCaps : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageServerCaps, kQDPFileServerCaps)
    uint32_t version = 0;
    std::vector<uint8_t> capabilities;  // each the low 8 bits of its varint
    uint16_t value = 0;                 // the trailing value; 0 when absent
};

class QDPFileMessageStatus : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageStatus, kQDPFileStatus)
    int64_t status = 0;  // a wire status
    int64_t flags = 0;
    NRef<NString> firstText;
    NRef<NString> secondText;  // the text for the job's completion callbacks
    // Writing sets the flags from the texts present: the client sets none, so it sends flags 0.
};

class QDPFileMessageOpen : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageOpen, kQDPFileOpen)
    uint8_t disposition = 0;
    uint8_t accessMode = kQDPFileAccessRead;
    NRef<NString> path;
};

class QDPFileMessageOpenReply : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageOpenReply, kQDPFileOpenReply)
    int32_t status = 0;
    uint32_t handle = 0;
    uint64_t fileSize = 0;
};

class QDPFileMessageRead : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageRead, kQDPFileRead)
    uint32_t handle = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

class QDPFileMessageReadReply : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageReadReply, kQDPFileReadReply)
    int32_t status = 0;
    NRef<NData> data;
};

class QDPFileMessageWrite : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageWrite, kQDPFileWrite)
    uint32_t handle = 0;
    uint64_t offset = 0;
    NRef<NData> data;
};

class QDPFileMessageWriteReply : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageWriteReply, kQDPFileWriteReply)
    int32_t status = 0;
    uint64_t bytesWritten = 0;
};

class QDPFileMessageIcon : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageIcon, kQDPFileIcon)
    uint32_t flags = 0;
    uint64_t iconId = 0;
    NRef<NData> image;
};

// Not in the table: the client reads its two fields directly (qdpDecodeFileOpenDirReply).
class QDPFileMessageOpenDirReply : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageOpenDirReply, kQDPFileOpenDirReply)
    int32_t status = 0;
    uint32_t handle = 0;
};

class QDPFileMessageReadDir : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageReadDir, kQDPFileReadDir)
    uint32_t handle = 0;
    uint32_t count = 0;  // the most entries wanted in the reply
};

class QDPFileMessageDirEntries : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageDirEntries, kQDPFileDirEntries)
    int32_t status = 0;
    NRef<NArray> entries;  // of QDPFileDirEntry; empty when the reply ends after its status
};

class QDPFileMessageCreateDir : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageCreateDir, kQDPFileCreateDir)
    NRef<NString> path;
    bool createParents = false;
};

class QDPFileMessageMove : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageMove, kQDPFileMove)
    NRef<NString> source;
    NRef<NString> destination;
};

class QDPFileMessageSharesReply : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageSharesReply, kQDPFileSharesReply)
    NRef<NArray> shares;  // of QDPFileClientShare
};

class QDPFileMessageReceiveStart : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageReceiveStart, kQDPFileSessionReceiveStart)
    NRef<NArray> paths;  // of NString
};

class QDPFileMessageCreateItem : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageCreateItem, kQDPFileSessionCreateItem)
    uint8_t kind = kQDPFileItemFile;
    NRef<NString> name;
    NRef<NString> linkTarget;      // links only
    uint64_t size = 0;             // files only
    NRef<NDictionary> attributes;  // file-manager attribute keys; an empty dictionary once decoded
};

class QDPFileMessageFileData : public QDPFileMessage {
    QDP_FILE_MESSAGE_CLASS(QDPFileMessageFileData, kQDPFileSessionFileData)
    NRef<NData> data;
};

// The types the client codes, in the table's order, and a new empty message of each.
struct QDPFileMessageDescriptor {
    uint8_t type;
    NRef<QDPFileMessage> (*make)();
};
extern const QDPFileMessageDescriptor QDPFileMessageTable[31];
// A new empty message of the type, or null for a type without a descriptor.
NRef<QDPFileMessage> qdpFileMessageForType(uint8_t type);

// Reads a whole message: 0 with the message; NResultInsufficientData for an empty one; the fields'
// failure; or NResultNotFound with only `type` set for a type without a descriptor.
NResult qdpDecodeFileMessage(const uint8_t* bytes, uint64_t length, uint8_t* type,
                             NRef<QDPFileMessage>* message);
// Appends [type][varint job id][fields]: 0, or the fields' failure (NResultNotImplemented for 33).
NResult qdpEncodeFileMessage(QDPFileMessage* message, NWriteByteBuffer* buffer);
// The two fields of an OpenDirReply after its type and job id.
NResult qdpDecodeFileOpenDirReply(NByteReader* reader, int32_t* status, uint32_t* handle);
