#include "foundation/io/NExpat.h"

#include <climits>
#include <cstring>
#include <utility>

#include "foundation/core/NVector.h"
#include "foundation/text/NString.h"
#include "foundation/text/NUTF8.h"

namespace {

void XMLCALL refuseEntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<NExpatClient*>(userData)->stop("entity declarations are not accepted");
}

void XMLCALL refuseSkippedEntity(void* userData, const XML_Char*, int) {
    static_cast<NExpatClient*>(userData)->stop("reference to an undeclared entity");
}

int XMLCALL refuseExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
    static_cast<NExpatClient*>(XML_GetUserData(parser))->error = "external entities are not loaded";
    return XML_STATUS_ERROR;
}

}  // namespace

XML_Parser nexpatCreate(NExpatClient* client) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return nullptr;
    client->parser = parser;
    XML_SetUserData(parser, client);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(parser, refuseEntityDeclaration);
    XML_SetSkippedEntityHandler(parser, refuseSkippedEntity);
    XML_SetExternalEntityRefHandler(parser, refuseExternalEntity);
    return parser;
}

bool nexpatParse(NExpatClient* client, const uint8_t* bytes, uint64_t length) {
    XML_Parser parser = client->parser;
    // expat copies what it is given into its own buffer and keeps there only what it has not yet
    // parsed, so pieces of a few MiB keep that copy near the longest single token instead of the whole
    // document. Much smaller pieces would make it rescan a long token once per piece.
    constexpr uint64_t kChunk = uint64_t(4) << 20;
    uint64_t done = 0;
    do {
        uint64_t n = length - done < kChunk ? length - done : kChunk;
        bool last = done + n == length;
        XML_Status status = XML_Parse(parser, reinterpret_cast<const char*>(bytes + done), int(n), last);
        if (status != XML_STATUS_OK || !client->error.empty()) {
            std::string why = client->error;
            if (why.empty()) why = XML_ErrorString(XML_GetErrorCode(parser));
            client->error = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + why;
            return false;
        }
        done += n;
    } while (done < length);
    return true;
}

NRef<NString> nexpatString(const char* utf8, uint64_t length) {
    // For well-formed text the count is exactly what the decoder writes; for anything else the
    // decoder stops at the fault without writing more.
    uint64_t units = nutf8UTF16LengthOfValid(utf8, length);
    char16_t* block = static_cast<char16_t*>(nmalloc((units + 1) * sizeof(char16_t)));
    uint64_t written = 0;
    if (!nutf8ToUTF16(utf8, length, block, &written) || written != units) {
        nfree(block);
        return nullptr;
    }
    return NString::stringByAdoptingUnits(block, units, units + 1);
}

// ---------------------------------------------------------------------------------------------------
// NExpatText

NExpatText::~NExpatText() {
    if (units_) nfree(units_);
}

NExpatText::NExpatText(NExpatText&& other) noexcept {
    *this = std::move(other);
}

NExpatText& NExpatText::operator=(NExpatText&& other) noexcept {
    if (this == &other) return *this;
    if (units_) nfree(units_);
    units_ = std::exchange(other.units_, nullptr);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    bytes_ = std::exchange(other.bytes_, 0);
    std::memcpy(pending_, other.pending_, sizeof(pending_));
    pendingCount_ = std::exchange(other.pendingCount_, 0);
    started_ = std::exchange(other.started_, false);
    bad_ = std::exchange(other.bad_, false);
    return *this;
}

void NExpatText::clear() {
    if (units_) nfree(units_);
    units_ = nullptr;
    count_ = capacity_ = bytes_ = 0;
    pendingCount_ = 0;
    started_ = bad_ = false;
}

void NExpatText::append(const char* utf8, uint64_t length) {
    started_ = true;
    bytes_ += length;
    if (bad_ || length == 0) return;
    // A piece of n bytes decodes to at most n units (plus the one sequence completed from before);
    // one more unit is kept for the terminating zero. The block grows by half so a text arriving in
    // many pieces is moved a bounded number of times; the first piece sizes it exactly, which is
    // all a short text ever needs.
    uint64_t needed = count_ + pendingCount_ + length + 1;
    if (needed > capacity_) {
        uint64_t grown = capacity_ + capacity_ / 2;
        uint64_t target = needed > grown ? needed : grown;
        units_ = static_cast<char16_t*>(units_ ? nrealloc(units_, target * sizeof(char16_t))
                                               : nmalloc(target * sizeof(char16_t)));
        capacity_ = target;
    }
    if (pendingCount_ > 0) {
        int32_t full = nutf8SequenceLength(uint8_t(pending_[0]));
        while (pendingCount_ < uint32_t(full) && length > 0) {
            pending_[pendingCount_++] = *utf8++;
            --length;
        }
        if (pendingCount_ < uint32_t(full)) return;  // still cut; the next piece completes it
        uint64_t written = 0;
        bool ok = nutf8ToUTF16(pending_, pendingCount_, units_ + count_, &written);
        pendingCount_ = 0;
        if (!ok) {
            bad_ = true;
            return;
        }
        count_ += written;
    }
    // Hold back a sequence cut at the end of the piece.
    uint64_t whole = length;
    for (uint64_t back = 1; back <= 3 && back <= length; ++back) {
        uint8_t c = uint8_t(utf8[length - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        int32_t full = nutf8SequenceLength(c);
        if (full > 1 && full <= 4 && uint64_t(full) > back) whole = length - back;
        break;
    }
    uint64_t written = 0;
    if (!nutf8ToUTF16(utf8, whole, units_ + count_, &written)) {
        bad_ = true;
        return;
    }
    count_ += written;
    std::memcpy(pending_, utf8 + whole, length - whole);
    pendingCount_ = uint32_t(length - whole);
}

NRef<NString> NExpatText::take() {
    NRef<NString> result;
    if (!bad_ && pendingCount_ == 0) {
        // A long text keeps its last step's room rather than being trimmed: a trim may move the
        // block, which would hold the text twice at its largest. A short one is trimmed cheaply.
        constexpr uint64_t kTrimmedUnits = 64 * 1024;
        if (!units_)
            result = NString::string();
        else if (capacity_ <= kTrimmedUnits)
            result = NString::stringByAdoptingUnits(units_, count_, capacity_);
        else
            result = NString::stringByAdoptingUnitsWithRoom(units_, count_, capacity_);
        units_ = nullptr;
    }
    clear();
    return result;
}
