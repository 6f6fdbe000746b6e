#include "update/NPEImage.h"

namespace {

constexpr uint64_t kNPEImageDOSHeaderSize = 0x40;
constexpr uint64_t kNPEImageNewHeaderPointer = 0x3C;
constexpr uint64_t kNPEImageFileHeaderSize = 20;  // after the 4-byte "PE\0\0"
constexpr uint16_t kNPEImageMagic32 = 0x10B;
constexpr uint16_t kNPEImageMagic64 = 0x20B;
constexpr uint64_t kNPEImageChecksumField = 64;  // within the optional header, both kinds
constexpr uint32_t kNPEImageCertificateDirectory = 4;
constexpr uint64_t kNPEImageDirectoryEntrySize = 8;
constexpr uint64_t kNPEImageCertificateHeaderSize = 8;  // length, revision, type
constexpr uint16_t kNPEImageCertificateRevision = 0x0200;
constexpr uint16_t kNPEImageCertificateSignedData = 0x0002;

uint16_t npeImageRead16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

uint32_t npeImageRead32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

}  // namespace

int32_t npeImageReadLayout(const uint8_t* head, size_t length, uint64_t fileSize, NPEImageLayout* layout) {
    if (!head || !layout || length > fileSize) return kNPEImageNotPE;
    if (length < kNPEImageDOSHeaderSize || head[0] != 'M' || head[1] != 'Z') return kNPEImageNotPE;
    const uint64_t peHeader = npeImageRead32(head + kNPEImageNewHeaderPointer);
    const uint64_t fileHeader = peHeader + 4;
    const uint64_t optionalHeader = fileHeader + kNPEImageFileHeaderSize;
    if (peHeader < kNPEImageDOSHeaderSize || optionalHeader > length) return kNPEImageNotPE;
    if (head[peHeader] != 'P' || head[peHeader + 1] != 'E' || head[peHeader + 2] != 0 ||
        head[peHeader + 3] != 0)
        return kNPEImageNotPE;
    const uint64_t optionalSize = npeImageRead16(head + fileHeader + 16);
    const uint64_t headersEnd = optionalHeader + optionalSize;
    if (optionalSize < 2 || headersEnd > length) return kNPEImageBadHeader;
    const uint16_t magic = npeImageRead16(head + optionalHeader);
    uint64_t countField = 0;
    if (magic == kNPEImageMagic32) {
        countField = 92;
    } else if (magic == kNPEImageMagic64) {
        countField = 108;
    } else {
        return kNPEImageBadHeader;
    }
    const uint64_t directories = optionalHeader + countField + 4;
    if (directories > headersEnd) return kNPEImageBadHeader;
    const uint64_t directoryCount = npeImageRead32(head + optionalHeader + countField);
    const uint64_t entry = directories + kNPEImageCertificateDirectory * kNPEImageDirectoryEntrySize;
    if (directoryCount <= kNPEImageCertificateDirectory || entry + kNPEImageDirectoryEntrySize > headersEnd)
        return kNPEImageBadHeader;
    const uint64_t tableOffset = npeImageRead32(head + entry);
    const uint64_t tableSize = npeImageRead32(head + entry + 4);
    if (tableSize != 0 || tableOffset != 0) {
        // The table is plain file data behind the headers; sizes are 32-bit, so the sum cannot wrap.
        if (tableSize == 0 || tableOffset < headersEnd || tableOffset + tableSize > fileSize)
            return kNPEImageBadTable;
    }
    layout->checksumOffset = optionalHeader + kNPEImageChecksumField;
    layout->certificateEntryOffset = entry;
    layout->headersEnd = headersEnd;
    layout->tableOffset = tableOffset;
    layout->tableSize = tableSize;
    return 0;
}

int32_t npeImageSignatureInTable(const uint8_t* table, size_t length, size_t* offset, size_t* size) {
    if (!table || !offset || !size || length < kNPEImageCertificateHeaderSize) return kNPEImageNoSignature;
    const uint64_t entryLength = npeImageRead32(table);
    if (entryLength <= kNPEImageCertificateHeaderSize || entryLength > length) return kNPEImageNoSignature;
    if (npeImageRead16(table + 4) != kNPEImageCertificateRevision ||
        npeImageRead16(table + 6) != kNPEImageCertificateSignedData)
        return kNPEImageNoSignature;
    *offset = size_t(kNPEImageCertificateHeaderSize);
    *size = size_t(entryLength - kNPEImageCertificateHeaderSize);
    return 0;
}
