// The binary property-list form ("bplist00"):
//
//   "bplist00" | objects | offset table | trailer (32 bytes)
//
// Each object starts with a marker byte: high nibble the type, low nibble a size or count (15: the
// count follows as an integer object). Types: 0 false/true (0x08, 0x09), 1 integer of
// 2^n bytes, 2 real of 2^n bytes, 3 date (0x33, a double), 4 data, 5 ASCII string, 6 UTF-16BE string
// (count in units), 8 uid (not read), A array, C set, D dictionary (count key references, then
// count value references). References are object numbers of objectRefSize bytes; the offset table
// holds each object's offset in offsetIntSize bytes. Trailer: 6 unused bytes, offsetIntSize,
// objectRefSize, then 8 bytes each of object count, top object number and offset-table offset, all
// big-endian.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NSet.h"
#include "foundation/core/NVector.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/io/NPropertyListPrivate.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

namespace {

// The header: the magic and a two-digit version, of which the reader checks only the first digit.
constexpr char kMagic[] = "bplist00";
constexpr size_t kMagicCheckedLength = 7;
constexpr uint64_t kHeaderLength = 8;
// The trailer and the places of its fields.
constexpr uint64_t kTrailerLength = 32;
constexpr unsigned kTrailerOffsetSize = 6;
constexpr unsigned kTrailerRefSize = 7;
constexpr unsigned kTrailerObjectCount = 8;
constexpr unsigned kTrailerTopObject = 16;
constexpr unsigned kTrailerTableOffset = 24;

// Object types: the high nibble of an object's marker byte.
enum ObjectType : uint8_t {
    kTypeSimple = 0x0,  // null, booleans and fill: the whole marker tells which
    kTypeInteger = 0x1,
    kTypeReal = 0x2,
    kTypeDate = 0x3,
    kTypeData = 0x4,
    kTypeASCIIString = 0x5,
    kTypeUTF16String = 0x6,
    kTypeUID = 0x8,
    kTypeArray = 0xA,
    kTypeSet = 0xC,
    kTypeDictionary = 0xD,
};

// Null and fill are no values of a property list: the reader refuses them, the writer never makes them.
[[maybe_unused]] constexpr uint8_t kMarkerNull = 0x00;
constexpr uint8_t kMarkerFalse = 0x08;
constexpr uint8_t kMarkerTrue = 0x09;
[[maybe_unused]] constexpr uint8_t kMarkerFill = 0x0F;
// The low nibble: a size (2^n bytes) or a count; this value says the count follows as an integer.
constexpr uint8_t kLowMask = 0x0F;
constexpr uint8_t kCountFollows = 0x0F;
// Sizes of numbers and dates, as the low nibble gives them.
constexpr uint8_t kSize4Bytes = 2;
constexpr uint8_t kSize8Bytes = 3;
constexpr uint8_t kSize16Bytes = 4;

constexpr uint8_t markerOf(ObjectType type, uint8_t low = 0) {
    return uint8_t((type << 4) | low);
}

uint64_t readBigEndian(const uint8_t* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// ---------------------------------------------------------------------------------------------------
// Reader

// Lists read one after the other (a folder of stored records) repeat the same keys and many of the
// same short values in every file. Each thread keeps the short ASCII strings it read last in a small
// table, so an equal text is handed the same immutable string instead of a new one: strings are
// immutable, so sharing them is not seen. Longer texts (uids, notes) rarely repeat and are not kept.
constexpr uint64_t kSharedShortLength = 32;
// Texts up to this many units are widened on the stack and made in one block with their string.
constexpr uint64_t kShortLength = 256;

class SharedShortStrings {
public:
    ~SharedShortStrings() {
        for (Slot& slot : slots_)
            if (slot.string) slot.string->release();
    }

    NRef<NString> string(const uint8_t* bytes, uint64_t n) {
        uint64_t hash = 5381;
        for (uint64_t i = 0; i < n; ++i) hash = hash * 33 + bytes[i];
        Slot& slot = slots_[(hash ^ (hash >> 17)) & (kSlotCount - 1)];
        if (slot.string && slot.hash == hash && slot.string->length() == n && sameText(slot.string, bytes, n))
            return NRef<NString>(slot.string);
        char16_t units[kSharedShortLength];
        for (uint64_t i = 0; i < n; ++i) units[i] = char16_t(bytes[i]);
        NRef<NString> made = NString::stringWithCharacters(units, n);  // one block: object and text
        made->retain();
        if (slot.string) slot.string->release();
        slot.string = made.get();
        slot.hash = hash;
        return made;
    }

private:
    static bool sameText(NString* string, const uint8_t* bytes, uint64_t n) {
        const char16_t* units = string->characters();
        for (uint64_t i = 0; i < n; ++i)
            if (units[i] != char16_t(bytes[i])) return false;
        return true;
    }

    static constexpr uint64_t kSlotCount = 256;
    struct Slot {
        NString* string = nullptr;  // retained, immutable
        uint64_t hash = 0;
    };
    Slot slots_[kSlotCount];
};

NRef<NString> sharedShortString(const uint8_t* bytes, uint64_t n) {
    thread_local SharedShortStrings strings;
    return strings.string(bytes, n);
}

class BinaryReader {
public:
    BinaryReader(const uint8_t* bytes, uint64_t length) : bytes_(bytes), length_(length) {}
    ~BinaryReader() {
        for (Slot& slot : slots_)
            if (slot.object) slot.object->release();
    }
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    NRef<NObject> read(std::string* error) {
        NObject* top = readTrailer() ? object(top_) : nullptr;
        if (!top) {
            if (error) *error = error_;
            return nullptr;
        }
        return NRef<NObject>(top);
    }

private:
    std::nullptr_t fail(const char* why) {
        if (error_.empty()) error_ = why;
        return nullptr;
    }

    bool readTrailer() {
        if (length_ <= 38 || length_ < kHeaderLength + kTrailerLength) return fail("too short"), false;
        if (std::memcmp(bytes_, kMagic, kMagicCheckedLength) != 0) return fail("no binary header"), false;
        const uint8_t* t = bytes_ + length_ - kTrailerLength;
        offsetSize_ = t[kTrailerOffsetSize];
        refSize_ = t[kTrailerRefSize];
        count_ = readBigEndian(t + kTrailerObjectCount, 8);
        top_ = readBigEndian(t + kTrailerTopObject, 8);
        table_ = readBigEndian(t + kTrailerTableOffset, 8);
        uint64_t tableEnd = length_ - kTrailerLength;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return fail("bad sizes in the trailer"), false;
        if (count_ == 0 || top_ >= count_) return fail("bad object count in the trailer"), false;
        if (table_ <= kHeaderLength || table_ > tableEnd) return fail("offset table outside the data"), false;
        if (count_ > (tableEnd - table_) / offsetSize_) return fail("offset table past its end"), false;
        slots_.assign(count_, Slot{});
        children_.reserve(std::min<uint64_t>(count_, 4096));
        // Objects may be shared, so a small list can stand for a huge tree ([x, x] with x = [y, y]
        // ...): the tree a caller would walk is limited as well.
        maxTreeSize_ = std::max<uint64_t>(uint64_t(1) << 24, 4 * length_);
        return true;
    }

    // The object with that number, borrowed from the cache (which holds one reference of each).
    NObject* object(uint64_t index) {
        if (index >= count_) return fail("object reference out of range");
        Slot& slot = slots_[index];
        if (slot.state == kRead) return slot.object;
        if (slot.state == kReading) return fail("object reference cycle");
        uint64_t offset = readBigEndian(bytes_ + table_ + index * offsetSize_, offsetSize_);
        if (offset < kHeaderLength || offset >= table_) return fail("object offset outside the objects");
        slot.state = kReading;
        treeSize_ = 1;
        NRef<NObject> o = parse(offset);
        if (!o) return nullptr;
        // (parse reads other objects, but slots_ never grows, so the slot stays in place.)
        slot.state = kRead;
        slot.size = treeSize_;
        slot.object = o.detach();
        return slot.object;
    }

    // Adds the tree size of a child that has been read to a container's size.
    bool grow(uint64_t* size, uint64_t child) {
        *size += slots_[child].size;
        if (*size > maxTreeSize_) return fail("shared objects make the tree too large"), false;
        return true;
    }

    // Reads a count: the low nibble, or (15) an integer object after the marker. The count's units
    // of unitSize bytes must fit before the offset table.
    bool readCount(uint64_t* pos, uint8_t low, uint64_t unitSize, uint64_t* count) {
        uint64_t n = low;
        if (low == kCountFollows) {
            if (*pos >= table_) return fail("count past the end"), false;
            uint8_t marker = bytes_[*pos];
            if ((marker >> 4) != kTypeInteger || (marker & kLowMask) > kSize8Bytes)
                return fail("bad count"), false;
            unsigned size = 1u << (marker & kLowMask);
            if (size > table_ - *pos - 1) return fail("count past the end"), false;
            n = readBigEndian(bytes_ + *pos + 1, size);
            *pos += 1 + size;
        }
        if (n > (table_ - *pos) / unitSize) return fail("count larger than the data"), false;
        *count = n;
        return true;
    }

    NRef<NObject> parse(uint64_t offset) {
        uint8_t marker = bytes_[offset];
        uint8_t low = marker & kLowMask;
        uint64_t pos = offset + 1;
        uint64_t available = table_ - pos;
        switch (marker >> 4) {
            case kTypeSimple:
                if (marker == kMarkerFalse) return NNumber::falseNumber();
                if (marker == kMarkerTrue) return NNumber::trueNumber();
                // (kMarkerNull and kMarkerFill are no values of a property list.)
                return fail("unknown object type");
            case kTypeInteger: {
                if (low > kSize16Bytes) return fail("bad integer size");
                unsigned size = 1u << low;
                if (size > available) return fail("integer past the end");
                if (size < 8) return NNumber::numberWithLongLong(int64_t(readBigEndian(bytes_ + pos, size)));
                if (size == 8)
                    return NNumber::numberWithLongLong(static_cast<int64_t>(readBigEndian(bytes_ + pos, 8)));
                uint64_t high = readBigEndian(bytes_ + pos, 8);
                uint64_t value = readBigEndian(bytes_ + pos + 8, 8);
                if (high == 0) return NNumber::numberWithUnsignedLongLong(value);
                if (high == ~uint64_t(0) && (value >> 63))
                    return NNumber::numberWithLongLong(static_cast<int64_t>(value));
                return fail("integer out of range");
            }
            case kTypeReal: {
                if (low == kSize4Bytes && available >= 4) {
                    uint32_t bits = uint32_t(readBigEndian(bytes_ + pos, 4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    return NNumber::numberWithFloat(f);
                }
                if (low == kSize8Bytes && available >= 8) {
                    uint64_t bits = readBigEndian(bytes_ + pos, 8);
                    double d;
                    std::memcpy(&d, &bits, 8);
                    return NNumber::numberWithDouble(d);
                }
                return fail("bad real");
            }
            case kTypeDate: {
                if (low != kSize8Bytes || available < 8) return fail("bad date");
                uint64_t bits = readBigEndian(bytes_ + pos, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                return NDate::dateWithTimeIntervalSinceReferenceDate(d);
            }
            case kTypeData: {
                uint64_t n;
                if (!readCount(&pos, low, 1, &n)) return nullptr;
                return NData::dataWithBytes(bytes_ + pos, n);
            }
            case kTypeASCIIString: {
                uint64_t n;
                if (!readCount(&pos, low, 1, &n)) return nullptr;
                if (n <= kSharedShortLength) return sharedShortString(bytes_ + pos, n);
                if (n <= kShortLength) {
                    char16_t units[kShortLength];
                    for (uint64_t i = 0; i < n; ++i) units[i] = char16_t(bytes_[pos + i]);
                    return NString::stringWithCharacters(units, n);
                }
                // One unit per byte (bytes above 0x7F, which the form does not expect, read as Latin-1),
                // widened straight into the block the string takes over.
                char16_t* units = static_cast<char16_t*>(nmalloc((n + 1) * sizeof(char16_t)));
                for (uint64_t i = 0; i < n; ++i) units[i] = char16_t(bytes_[pos + i]);
                return NString::stringByAdoptingUnits(units, n, n + 1);
            }
            case kTypeUTF16String: {
                uint64_t n;
                if (!readCount(&pos, low, 2, &n)) return nullptr;
                const uint8_t* p = bytes_ + pos;
                if (n <= kShortLength) {
                    // A short text is widened on the stack and copied once, into the string's own block.
                    char16_t units[kShortLength];
                    for (uint64_t i = 0; i < n; ++i) units[i] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
                    return NString::stringWithCharacters(units, n);
                }
                char16_t* units = static_cast<char16_t*>(nmalloc((n + 1) * sizeof(char16_t)));
                for (uint64_t i = 0; i < n; ++i) units[i] = char16_t((p[2 * i] << 8) | p[2 * i + 1]);
                return NString::stringByAdoptingUnits(units, n, n + 1);
            }
            case kTypeUID:
                // Object numbers of archives: no value of this system's lists.
                return fail("uid values are not read");
            case kTypeArray:
            case kTypeSet: {
                uint64_t n;
                if (!readCount(&pos, low, refSize_, &n)) return nullptr;
                if (++depth_ > kNPropertyListMaxDepth) return fail("nesting too deep");
                // The children collect on one stack shared by all levels (the cache holds them).
                uint64_t base = children_.size();
                uint64_t size = 1;
                for (uint64_t i = 0; i < n; ++i) {
                    uint64_t child = readBigEndian(bytes_ + pos + i * refSize_, refSize_);
                    NObject* item = object(child);
                    if (!item || !grow(&size, child)) return nullptr;
                    children_.push_back(item);
                }
                --depth_;
                treeSize_ = size;
                MObject* const* items = children_.data() + base;
                NRef<NObject> made = (marker >> 4) == kTypeArray
                                         ? NRef<NObject>(NArray::arrayWithObjectsCount(items, n))
                                         : NRef<NObject>(NSet::setWithObjectsCount(items, n));
                children_.resize(base);
                return made;
            }
            case kTypeDictionary: {
                uint64_t n;
                if (!readCount(&pos, low, 2 * uint64_t(refSize_), &n)) return nullptr;
                if (++depth_ > kNPropertyListMaxDepth) return fail("nesting too deep");
                // Keys, then values, on the shared stack.
                uint64_t base = children_.size();
                uint64_t size = 1;
                for (uint64_t i = 0; i < n; ++i) {
                    uint64_t child = readBigEndian(bytes_ + pos + i * refSize_, refSize_);
                    NObject* key = object(child);
                    if (!key || !grow(&size, child)) return nullptr;
                    if (!ncast<NString>(key)) return fail("dictionary key is no string");
                    children_.push_back(key);
                }
                pos += n * refSize_;
                for (uint64_t i = 0; i < n; ++i) {
                    uint64_t child = readBigEndian(bytes_ + pos + i * refSize_, refSize_);
                    NObject* value = object(child);
                    if (!value || !grow(&size, child)) return nullptr;
                    children_.push_back(value);
                }
                --depth_;
                treeSize_ = size;
                MObject* const* keys = children_.data() + base;
                NRef<NDictionary> made = NDictionary::dictionaryWithKeysValuesCount(keys, keys + n, n);
                children_.resize(base);
                return made;
            }
            default:
                return fail("unknown object type");
        }
    }

    const uint8_t* bytes_;
    uint64_t length_;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    uint64_t count_ = 0;
    uint64_t top_ = 0;
    uint64_t table_ = 0;
    int32_t depth_ = 0;
    enum : uint8_t { kNotRead, kReading, kRead };
    struct Slot {
        NObject* object = nullptr;  // retained once
        uint64_t size = 0;          // the number of objects in its tree
        uint8_t state = kNotRead;
    };
    std::vector<Slot> slots_;         // one for each object of the list
    std::vector<MObject*> children_;  // the children of the containers being read (held by slots_)
    uint64_t treeSize_ = 0;           // the tree size of the object parse made last
    uint64_t maxTreeSize_ = 0;
    std::string error_;
};

// ---------------------------------------------------------------------------------------------------
// Writer

void appendBigEndian(std::string& out, uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) out.push_back(char(uint8_t(v >> (8 * i))));
}

unsigned bytesFor(uint64_t v) {
    if (v < (1ull << 8)) return 1;
    if (v < (1ull << 16)) return 2;
    if (v < (1ull << 32)) return 4;
    return 8;
}

void appendUnsignedObject(std::string& out, uint64_t v) {
    if (v > uint64_t(INT64_MAX)) {
        // Above the signed range: 16 bytes, the high half zero.
        out.push_back(char(markerOf(kTypeInteger, kSize16Bytes)));
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, v, 8);
        return;
    }
    unsigned n = bytesFor(v);
    out.push_back(char(markerOf(kTypeInteger) | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
    appendBigEndian(out, v, n);
}

void appendCountMarker(std::string& out, uint8_t type, uint64_t count) {
    if (count < 15) {
        out.push_back(char(type | count));
    } else {
        out.push_back(char(type | kCountFollows));
        appendUnsignedObject(out, count);
    }
}

// Writes in two steps: `add` flattens the graph into a list of objects (scalars as their finished
// bytes, containers as lists of object numbers), then `write` lays out objects, offset table and
// trailer in one block.
class BinaryWriter {
public:
    explicit BinaryWriter(bool unique) : unique_(unique) {}

    bool write(MObject* graph, NMutableData* output, std::string* error) {
        if (!graph) fail("no object");
        if (!graph || add(graph, 0) < 0) {
            *error = error_;
            return false;
        }
        uint64_t n = entries_.size();
        unsigned refSize = bytesFor(n - 1);
        // Where each object goes, then the size of the whole list.
        std::vector<uint64_t> offsets(n);
        uint64_t at = kHeaderLength;
        for (uint64_t i = 0; i < n; ++i) {
            const Entry& e = entries_[i];
            offsets[i] = at;
            at += e.container
                      ? countMarkerLength(e.marker == markerOf(kTypeDictionary) ? e.length / 2 : e.length) +
                            e.length * refSize
                      : e.length;
        }
        uint64_t table = at;
        unsigned offsetSize = bytesFor(offsets.back());
        uint64_t total = table + n * offsetSize + kTrailerLength;

        uint64_t base = output->length();
        output->resize(base + total);
        uint8_t* p = output->mutableBytes() + base;
        std::memcpy(p, kMagic, kHeaderLength);
        uint8_t* q = p + kHeaderLength;
        std::string marker;
        for (uint64_t i = 0; i < n; ++i) {
            const Entry& e = entries_[i];
            if (!e.container) {
                std::memcpy(q, scalars_.data() + e.start, e.length);
                q += e.length;
                continue;
            }
            marker.clear();
            appendCountMarker(marker, e.marker,
                              e.marker == markerOf(kTypeDictionary) ? e.length / 2 : e.length);
            std::memcpy(q, marker.data(), marker.size());
            q += marker.size();
            for (uint64_t k = 0; k < e.length; ++k) q = putBigEndian(q, refs_[e.start + k], refSize);
        }
        for (uint64_t o : offsets) q = putBigEndian(q, o, offsetSize);
        std::memset(q, 0, 6);
        q[6] = uint8_t(offsetSize);
        q[7] = uint8_t(refSize);
        q = putBigEndian(q + 8, n, 8);
        q = putBigEndian(q, 0, 8);  // the top object is always the first
        putBigEndian(q, table, 8);
        return true;
    }

private:
    struct Entry {
        uint64_t start;   // scalars: offset in scalars_; containers: first reference in refs_
        uint64_t length;  // bytes, or references
        uint8_t marker;   // containers: the type in the high nibble, no count
        bool container;
    };

    static uint8_t* putBigEndian(uint8_t* q, uint64_t v, unsigned n) {
        for (unsigned i = n; i-- > 0;) *q++ = uint8_t(v >> (8 * i));
        return q;
    }

    static uint64_t countMarkerLength(uint64_t count) {
        if (count < 15) return 1;
        if (count > uint64_t(INT64_MAX)) return 2 + 16;
        return 2 + bytesFor(count);
    }

    std::string_view bytesOf(uint64_t index) const {
        const Entry& e = entries_[index];
        return std::string_view(scalars_.data() + e.start, e.length);
    }

    int64_t fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return -1;
    }

    // The shared scalars: an open-addressing table of object numbers + 1 (0 is a free slot), keyed by
    // the objects' bytes.
    int64_t findOrInsertUnique(uint64_t index) {
        if (slots_.empty() || (uniqueCount_ + 1) * 2 > slots_.size()) growSlots();
        std::string_view bytes = bytesOf(index);
        uint64_t mask = slots_.size() - 1;
        for (uint64_t h = std::hash<std::string_view>()(bytes) & mask;; h = (h + 1) & mask) {
            uint64_t slot = slots_[h];
            if (slot == 0) {
                slots_[h] = index + 1;
                ++uniqueCount_;
                return -1;
            }
            if (bytesOf(slot - 1) == bytes) return int64_t(slot - 1);
        }
    }

    void growSlots() {
        std::vector<uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
        uint64_t mask = slots_.size() - 1;
        for (uint64_t slot : old) {
            if (slot == 0) continue;
            uint64_t h = std::hash<std::string_view>()(bytesOf(slot - 1)) & mask;
            while (slots_[h] != 0) h = (h + 1) & mask;
            slots_[h] = slot;
        }
    }

    // Adds the bytes appended to scalars_ since `start` as an object; equal ones are shared when
    // uniquing applies.
    int64_t addScalar(uint64_t start, bool uniquable) {
        entries_.push_back(Entry{start, scalars_.size() - start, 0, false});
        uint64_t index = entries_.size() - 1;
        if (unique_ && uniquable) {
            int64_t found = findOrInsertUnique(index);
            if (found >= 0) {
                entries_.pop_back();
                scalars_.resize(start);
                return found;
            }
        }
        return int64_t(index);
    }

    int64_t add(MObject* object, int32_t depth) {
        uint64_t start = scalars_.size();
        if (NString* s = ncast<NString>(object)) {
            uint64_t n = s->length();
            const char16_t* u = s->characters();
            bool ascii = true;
            for (uint64_t i = 0; i < n && ascii; ++i) ascii = u[i] < 0x80;
            appendCountMarker(scalars_, ascii ? markerOf(kTypeASCIIString) : markerOf(kTypeUTF16String), n);
            uint64_t at = scalars_.size();
            scalars_.resize(at + (ascii ? n : 2 * n));
            char* q = &scalars_[at];
            if (ascii) {
                for (uint64_t i = 0; i < n; ++i) q[i] = char(u[i]);
            } else {
                for (uint64_t i = 0; i < n; ++i) {
                    q[2 * i] = char(u[i] >> 8);
                    q[2 * i + 1] = char(u[i] & 0xFF);
                }
            }
            return addScalar(start, true);
        }
        if (NNumber* number = ncast<NNumber>(object)) {
            switch (number->numberType()) {
                case NNumberTypeBool:
                    scalars_.push_back(char(number->boolValue() ? kMarkerTrue : kMarkerFalse));
                    break;
                case NNumberTypeFloat: {
                    float f = number->floatValue();
                    uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    scalars_.push_back(char(markerOf(kTypeReal, kSize4Bytes)));
                    appendBigEndian(scalars_, bits, 4);
                    break;
                }
                case NNumberTypeDouble: {
                    double d = number->doubleValue();
                    uint64_t bits;
                    std::memcpy(&bits, &d, 8);
                    scalars_.push_back(char(markerOf(kTypeReal, kSize8Bytes)));
                    appendBigEndian(scalars_, bits, 8);
                    break;
                }
                case NNumberTypeUnsignedLongLong:
                    appendUnsignedObject(scalars_, number->unsignedLongLongValue());
                    break;
                default: {
                    int64_t v = number->longLongValue();
                    if (v < 0) {
                        scalars_.push_back(char(markerOf(kTypeInteger, kSize8Bytes)));
                        appendBigEndian(scalars_, uint64_t(v), 8);
                    } else {
                        appendUnsignedObject(scalars_, uint64_t(v));
                    }
                    break;
                }
            }
            return addScalar(start, true);
        }
        if (NData* data = ncast<NData>(object)) {
            appendCountMarker(scalars_, markerOf(kTypeData), data->length());
            if (data->length()) scalars_.append(reinterpret_cast<const char*>(data->bytes()), data->length());
            return addScalar(start, false);
        }
        if (NDate* date = ncast<NDate>(object)) {
            double d = date->secondsSinceReferenceDate();
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            scalars_.push_back(char(markerOf(kTypeDate, kSize8Bytes)));
            appendBigEndian(scalars_, bits, 8);
            return addScalar(start, false);
        }

        NArray* array = ncast<NArray>(object);
        NDictionary* dictionary = array ? nullptr : ncast<NDictionary>(object);
        NSet* set = array || dictionary ? nullptr : ncast<NSet>(object);
        if (!array && !dictionary && !set)
            return fail(std::string("a value of class ") + object->className() +
                        " has no property-list form");
        NObject* self = object->self();
        // A container met again (not inside itself) is written once and referred to. One that only
        // its holder retains cannot be met twice, so it is not remembered.
        bool shareable = self->retainCount() > 1;
        if (shareable) {
            auto written = containers_.find(self);
            if (written != containers_.end()) return int64_t(written->second);
        }
        if (depth >= kNPropertyListMaxDepth) return fail("nesting too deep");
        for (NObject* open : open_)
            if (open == self) return fail("a container holds itself");

        uint64_t index = entries_.size();
        entries_.push_back(Entry{0, 0,
                                 array ? markerOf(kTypeArray)
                                 : set ? markerOf(kTypeSet)
                                       : markerOf(kTypeDictionary),
                                 true});
        open_.push_back(self);
        // The children's numbers collect on one stack shared by all levels.
        uint64_t base = children_.size();
        if (array) {
            uint64_t n = array->count();
            for (uint64_t i = 0; i < n; ++i) {
                int64_t child = add(array->objectAtIndexNoRetain(i), depth + 1);
                if (child < 0) return -1;
                children_.push_back(uint64_t(child));
            }
        } else if (set) {
            uint64_t nodeBase = nodes_.size();
            set->hashTable().forEachNode([&](NHashNode* node) { nodes_.push_back(node); });
            for (uint64_t i = nodeBase; i < nodes_.size(); ++i) {
                int64_t child = add(nodes_[i]->key, depth + 1);
                if (child < 0) return -1;
                children_.push_back(uint64_t(child));
            }
            nodes_.resize(nodeBase);
        } else {
            uint64_t nodeBase = nodes_.size();
            dictionary->hashTable().forEachNode([&](NHashNode* node) { nodes_.push_back(node); });
            uint64_t count = nodes_.size() - nodeBase;
            children_.resize(base + 2 * count);
            for (uint64_t i = 0; i < count; ++i) {
                NHashNode* node = nodes_[nodeBase + i];
                if (!ncast<NString>(node->key)) return fail("a dictionary key is no string");
                int64_t key = add(node->key, depth + 1);
                if (key < 0) return -1;
                children_[base + i] = uint64_t(key);
            }
            for (uint64_t i = 0; i < count; ++i) {
                NHashNode* node = nodes_[nodeBase + i];
                if (!node->value) return fail("a dictionary value is null");
                int64_t value = add(node->value, depth + 1);
                if (value < 0) return -1;
                children_[base + count + i] = uint64_t(value);
            }
            nodes_.resize(nodeBase);
        }
        open_.pop_back();
        if (shareable) containers_.emplace(self, index);
        entries_[index].start = refs_.size();
        entries_[index].length = children_.size() - base;
        refs_.insert(refs_.end(), children_.begin() + int64_t(base), children_.end());
        children_.resize(base);
        return int64_t(index);
    }

    bool unique_;
    std::vector<Entry> entries_;
    std::string scalars_;
    std::vector<uint64_t> refs_;
    std::vector<uint64_t> children_;  // the numbers of the children of the containers being added
    std::vector<NHashNode*> nodes_;   // the entries of the dictionaries and sets being added
    std::vector<NObject*> open_;      // the containers being added, outermost first
    std::unordered_map<NObject*, uint64_t> containers_;  // the shareable containers written, by identity
    std::vector<uint64_t> slots_;                        // the shared scalars (see findOrInsertUnique)
    uint64_t uniqueCount_ = 0;
    std::string error_;
};

}  // namespace

namespace nplist {

NRef<NObject> readBinary(const uint8_t* bytes, uint64_t length, std::string* error) {
    BinaryReader reader(bytes, length);
    return reader.read(error);
}

bool writeBinary(MObject* graph, uint32_t options, NMutableData* output, std::string* error) {
    BinaryWriter writer((options & kNPropertyListWriteUnique) != 0);
    return writer.write(graph, output, error);
}

}  // namespace nplist
