// The payloads of the Apple FileCopy messages (client message and server message 34): the command
// numbers, the structures each command carries, and their coding. Parsers take bytes from the
// network and check every length against what arrived; builders give the bytes to send.
//
// All integers are big-endian. A date is 8 bytes: U16 high and U32 low half of a 48-bit count of whole
// seconds since 1904-01-01 00:00 UTC, then a U16 fraction (0 when sent, ignored when read); all zero
// stands for no date.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/NResult.h"

// Commands.
enum : uint16_t {
    kRFBFileCopyStartFileSend = 1,
    kRFBFileCopyStartFileReceive = 2,
    kRFBFileCopyCancel = 5,
    kRFBFileCopySessionInfo = 100,
    kRFBFileCopyNewItem = 101,
    kRFBFileCopyFileData = 102,
    kRFBFileCopyCompressedFileData = 103,
    kRFBFileCopySessionEnd = 104,
    kRFBFileCopyEndStatus = 200,
    kRFBFileCopyReceiverStatus = 300,
};

// Item types of NewItem.
enum : uint8_t {
    kRFBFileCopyItemFile = 1,
    kRFBFileCopyItemFolder = 2,
    kRFBFileCopyItemSymlink = 3,
};

// The version the client writes in every message.
constexpr uint16_t kRFBFileCopyVersion = 1;
// File data goes out in chunks of this size.
constexpr uint32_t kRFBFileCopyChunkSize = 65536;
// The permissions sent when they are unknown.
constexpr uint16_t kRFBFileCopyUnknownPermissions = 0x1FF;
// Names and paths longer than this cannot be sent.
constexpr uint64_t kRFBFileCopyMaxText = 65535;
constexpr uint64_t kRFBFileCopySessionInfoLength = 52;
constexpr uint64_t kRFBFileCopyItemHeaderLength = 104;
constexpr uint64_t kRFBFileCopyCompressedHeaderLength = 10;

// Seconds between 1904-01-01 and 1970-01-01.
constexpr int64_t kRFBFileCopySeconds1904To1970 = 2082844800;

struct RFBFileCopySessionInfo {
    uint64_t fileSize = 0;
    uint64_t paddedFileSize = 0;
    uint64_t fileCount = 0;
    uint64_t forkCount = 0;
    uint64_t folderCount = 0;
    uint32_t allocSize = 0;
};

// The dates of an item, in the order of the header; 0 is no date.
enum : int {
    kRFBFileCopyDateCreation = 0,
    kRFBFileCopyDateModification,
    kRFBFileCopyDateAttributeModification,
    kRFBFileCopyDateAccess,
    kRFBFileCopyDateBackup,
    kRFBFileCopyDateCount,
};

struct RFBFileCopyItem {
    uint8_t type = kRFBFileCopyItemFile;
    uint8_t finderInfo[16] = {};
    uint8_t finderXInfo[16] = {};
    uint64_t size = 0;
    uint64_t dates[kRFBFileCopyDateCount] = {};  // whole seconds since 1904
    uint32_t level = 0;
    uint16_t permissions = kRFBFileCopyUnknownPermissions;
    uint32_t encodingHint = 0;
    std::string name;  // UTF-8
    bool hasTarget = false;
    std::string target;  // UTF-8, symbolic links only
};

struct RFBFileCopyCompressedChunk {
    uint16_t type = 0;
    uint32_t uncompressedSize = 0;
    uint32_t compressedSize = 0;
    const uint8_t* data = nullptr;  // into the payload
    uint64_t available = 0;         // bytes of zlib data present after the header
};

struct RFBFileCopyPathRequest {
    uint32_t first = 0;
    uint32_t second = 0;
    std::string path;
};

// ---- parsers: NResultOK, or NResultInvalidArguments for a payload too short for its fields ----
NResult rfbFileCopyParseSessionInfo(const uint8_t* bytes, uint64_t length, RFBFileCopySessionInfo* out);
// The level is the low 16 bits of the level field. A name or link target cut short by the payload's
// end fails.
NResult rfbFileCopyParseItem(const uint8_t* bytes, uint64_t length, RFBFileCopyItem* out);
// FileData: the U32 count and where the bytes start; a count beyond the payload fails.
NResult rfbFileCopyParseFileData(const uint8_t* bytes, uint64_t length, const uint8_t** data,
                                 uint32_t* count);
NResult rfbFileCopyParseCompressedChunk(const uint8_t* bytes, uint64_t length,
                                        RFBFileCopyCompressedChunk* out);
NResult rfbFileCopyParseEndStatus(const uint8_t* bytes, uint64_t length, uint16_t* code, std::string* name);
NResult rfbFileCopyParseReceiverStatus(const uint8_t* bytes, uint64_t length, double* progress);
NResult rfbFileCopyParsePathRequest(const uint8_t* bytes, uint64_t length, RFBFileCopyPathRequest* out);

// ---- builders ----
std::vector<uint8_t> rfbFileCopySessionInfoBytes(const RFBFileCopySessionInfo& info);
// NResultFail for a name or target longer than kRFBFileCopyMaxText bytes.
NResult rfbFileCopyItemBytes(const RFBFileCopyItem& item, std::vector<uint8_t>* out);
// StartFileSend (first word 1) or StartFileReceive (0); NResultFail for a path above the limit.
NResult rfbFileCopyPathRequestBytes(uint32_t first, const std::string& path, std::vector<uint8_t>* out);
// The whole client message of a FileData chunk up to its data: type 34, pad, U32 length, U16 version,
// U16 command, U32 session ID, U32 count.
constexpr uint32_t kRFBFileCopyFileDataHeaderLength = 18;
constexpr uint32_t kRFBFileCopyFileDataOverhead = 12;  // the length field's count beyond the data
void rfbFileCopyFileDataMessageHeader(uint32_t sessionID, uint32_t count, uint8_t* out);
std::vector<uint8_t> rfbFileCopyEndStatusBytes(uint16_t code, const std::string& name);
std::vector<uint8_t> rfbFileCopyReceiverStatusBytes(double progress);

// Seconds since 1970 to the wire's count since 1904 (0 for dates before 1904 or beyond 48 bits) and back.
uint64_t rfbFileCopyDateFrom1970(double seconds1970);
double rfbFileCopyDateTo1970(uint64_t seconds1904);
