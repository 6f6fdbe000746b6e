// The parts of a PE image (a Windows program or installer) that an embedded code signature needs: where
// the header checksum and the certificate-table entry sit (both left out of the image digest) and
// where the certificate table lies in the file. Outside input: every offset is checked against the
// bytes given and the file's size; anything that does not add up is refused.
#pragma once

#include <cstddef>
#include <cstdint>

// Why a layout or a certificate table was refused.
enum : int32_t {
    kNPEImageNotPE = -1,        // no DOS or PE signature, or the headers are cut short
    kNPEImageBadHeader = -2,    // the optional header or the data directories do not fit
    kNPEImageBadTable = -3,     // the certificate table lies outside the file or over the headers
    kNPEImageNoSignature = -4,  // no certificate table, or its first entry is not PKCS#7 signed data
};

struct NPEImageLayout {
    uint64_t checksumOffset = 0;          // 4 bytes
    uint64_t certificateEntryOffset = 0;  // 8 bytes: the table's file offset and size
    uint64_t headersEnd = 0;              // the end of the optional header
    uint64_t tableOffset = 0;             // 0 when there is no table
    uint64_t tableSize = 0;
};

// Reads the layout from the first `length` bytes of a file of `fileSize` bytes (the headers must lie
// within those bytes). 0 or a kNPEImage code.
int32_t npeImageReadLayout(const uint8_t* head, size_t length, uint64_t fileSize, NPEImageLayout* layout);

// The signature in a certificate table's bytes: the first entry, which must be revision 2.0 PKCS#7
// signed data; *offset and *size give its DER within `table`. 0 or kNPEImageNoSignature.
int32_t npeImageSignatureInTable(const uint8_t* table, size_t length, size_t* offset, size_t* size);
