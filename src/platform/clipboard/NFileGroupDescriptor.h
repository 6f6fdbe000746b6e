// The virtual-file descriptor list of the data-object clipboard ("FileGroupDescriptorW"): how a data
// object describes the files it offers before any of their bytes exist. Little-endian: a u32 count,
// then one 592-byte descriptor per item:
//
//   offset size field
//        0    4 flags (kNFileDescriptor...: which fields below are valid)
//        4   16 class id (zero)
//       20    8 size (zero)
//       28    8 point (zero)
//       36    4 attributes (kNFileAttribute...)
//       40    8 creation time (100-nanosecond intervals since 1601-01-01 UTC)
//       48    8 last access time
//       56    8 last write time
//       64    4 size, upper 32 bits
//       68    4 size, lower 32 bits
//       72  520 name: UTF-16, zero-terminated, in a field of 260 units
//
// Plain functions without state; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kNFileDescriptorLength = 592;
constexpr uint32_t kNFileDescriptorNameOffset = 72;
constexpr uint32_t kNFileDescriptorNameUnits = 260;
// The longest name that fits with its terminator.
constexpr uint32_t kNFileDescriptorMaxNameLength = kNFileDescriptorNameUnits - 1;

constexpr uint32_t kNFileDescriptorAttributes = 0x4;
constexpr uint32_t kNFileDescriptorCreationTime = 0x8;
constexpr uint32_t kNFileDescriptorWriteTime = 0x20;
constexpr uint32_t kNFileDescriptorFileSize = 0x40;
constexpr uint32_t kNFileDescriptorProgressUI = 0x4000;

constexpr uint32_t kNFileAttributeDirectory = 0x10;
constexpr uint32_t kNFileAttributeNormal = 0x80;

// 100-nanosecond intervals from 1601-01-01 to 2001-01-01, and to 1970-01-01.
constexpr int64_t kNFileTimeAt2001 = 126227808000000000LL;
constexpr int64_t kNFileTimeAt1970 = 116444736000000000LL;

struct NFileDescriptor {
    uint32_t flags = 0;
    uint32_t attributes = 0;
    uint64_t creationTime = 0;
    uint64_t writeTime = 0;
    uint64_t size = 0;
    std::u16string name;

    bool isFolder() const { return (attributes & kNFileAttributeDirectory) != 0; }
    // The descriptor of an item that cannot be offered (a symbolic link): zero throughout.
    bool isEmpty() const { return flags == 0 && name.empty(); }
};

// The time of a date given as seconds since 2001-01-01 UTC, truncated toward zero.
uint64_t nfileTimeFromReferenceSeconds(double seconds);

// Appends one descriptor; false (nothing appended) when the name does not fit the field.
bool nfileDescriptorAppend(std::string* list, const NFileDescriptor& descriptor);
// The list's bytes: the count and the descriptors; false when a name does not fit.
bool nfileGroupDescriptorBytes(const std::vector<NFileDescriptor>& descriptors, std::string* bytes);
// Reads a list; false for one that is cut short, longer than its count says, holds more than
// `maxCount` descriptors, or a name without its terminator.
bool nfileGroupDescriptorParse(const uint8_t* bytes, uint64_t length, uint32_t maxCount,
                               std::vector<NFileDescriptor>* descriptors);

// Whether an item name of a virtual-file list (a path relative to the list's folder, "/" between
// names, one leading "/" allowed) may be made on this computer: 1 to 259 units, no empty name, no "."
// or "..", no ":" (a drive or a stream), no "\" and no zero unit.
bool nfileDescriptorNameIsAcceptable(const std::u16string& name);
