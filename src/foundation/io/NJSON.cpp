#include "foundation/io/NJSON.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NVector.h"
#include "foundation/io/NReaderStringCache.h"
#include "foundation/text/NString.h"
#include "foundation/text/NUTF8.h"

namespace {

const char kNJSONTag[] = "NJSON";

// ---------------------------------------------------------------------------------------------------
// Reader: over the units of a string (char16_t) or over UTF-8 bytes that are known to be valid
// (char), so data is read in place instead of being converted to a string first.

template <class Char>
class Reader {
public:
    Reader(const Char* text, uint64_t length, uint64_t maxTokenLength)
        : p_(text), n_(length), maxToken_(maxTokenLength) {}

    NRef<NObject> read() {
        NRef<NObject> v = value();
        if (v) {
            skipSpace();
            if (i_ != n_) return fail("text after the value");
        }
        return v;
    }
    const std::string& error() const { return error_; }
    uint64_t offset() const { return i_; }
    // The read stopped at a string longer than the limit rather than at a syntax error.
    bool refused() const { return refused_; }

private:
    std::nullptr_t fail(const char* why) {
        if (error_.empty()) error_ = why;
        return nullptr;
    }

    void skipSpace() {
        while (i_ < n_ && (p_[i_] == ' ' || p_[i_] == '\t' || p_[i_] == '\n' || p_[i_] == '\r')) ++i_;
    }

    bool literal(const char* word) {
        uint64_t k = 0;
        for (; word[k]; ++k)
            if (i_ + k >= n_ || p_[i_ + k] != Char(word[k])) return false;
        i_ += k;
        return true;
    }

    NRef<NObject> value() {
        skipSpace();
        if (i_ >= n_) return fail("unexpected end of text");
        switch (p_[i_]) {
            case '{':
                return object();
            case '[':
                return array();
            case '"': {
                NRef<NString> s = string();
                return s;
            }
            case 't':
                if (literal("true")) return NNumber::trueNumber();
                return fail("unknown literal");
            case 'f':
                if (literal("false")) return NNumber::falseNumber();
                return fail("unknown literal");
            case 'n':
                if (literal("null")) {
                    NRef<NNull> null = NNull::null();
                    if (!null) return fail("no null object");
                    return null;
                }
                return fail("unknown literal");
            default:
                if (p_[i_] == '-' || (p_[i_] >= '0' && p_[i_] <= '9')) return number();
                return fail("unexpected character");
        }
    }

    NRef<NObject> object() {
        if (++depth_ > kNJSONMaxDepth) return fail("nesting too deep");
        ++i_;
        NRef<NMutableDictionary> dictionary = NMutableDictionary::dictionary();
        uint64_t keys = 0;
        skipSpace();
        if (i_ < n_ && p_[i_] == '}') {
            ++i_;
            --depth_;
            return dictionary;
        }
        for (;;) {
            skipSpace();
            if (i_ >= n_ || p_[i_] != '"') return fail("expected a string key");
            NRef<NString> key = keyAt(keys++);
            if (!key) return nullptr;
            skipSpace();
            if (i_ >= n_ || p_[i_] != ':') return fail("expected ':'");
            ++i_;
            NRef<NObject> v = value();
            if (!v) return nullptr;
            dictionary->setObjectForKey(v.get(), key.get());
            skipSpace();
            if (i_ < n_ && p_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < n_ && p_[i_] == '}') {
                ++i_;
                break;
            }
            return fail("expected ',' or '}'");
        }
        --depth_;
        return dictionary;
    }

    NRef<NObject> array() {
        if (++depth_ > kNJSONMaxDepth) return fail("nesting too deep");
        ++i_;
        NRef<NMutableArray> items = NMutableArray::array();
        skipSpace();
        if (i_ < n_ && p_[i_] == ']') {
            ++i_;
            --depth_;
            return items;
        }
        for (;;) {
            NRef<NObject> v = value();
            if (!v) return nullptr;
            items->addObject(v.get());
            skipSpace();
            if (i_ < n_ && p_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < n_ && p_[i_] == ']') {
                ++i_;
                break;
            }
            return fail("expected ',' or ']'");
        }
        --depth_;
        return items;
    }

    static int hexValue(Char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    static uint32_t unitValue(Char c) { return static_cast<std::make_unsigned_t<Char>>(c); }

    static bool isPlain(Char c) {
        uint32_t u = unitValue(c);
        return u >= 0x20 && u < 0x80 && u != '"' && u != '\\';
    }

    // Two walks over the string: the first checks it and counts the units it decodes to, the second
    // writes them into a block of exactly that size which becomes the string itself. Building it unit
    // by unit in a growing buffer and copying that at the end held the text two to three times over.
    NRef<NString> string(bool* cached = nullptr) {
        ++i_;  // the opening quote
        const uint64_t start = i_;
        uint64_t units = 0;
        bool escaped = false;
        // Where the limit check below would first refuse the string: runs of plain characters stop
        // there, so the refusal comes at the same offset.
        const uint64_t runLimit = maxToken_ >= n_ - start ? n_ : start + maxToken_ + 1;
        for (;;) {
            // A run of printable ASCII other than the quote and the backslash: one unit each.
            uint64_t run = i_;
            while (run < runLimit && isPlain(p_[run])) ++run;
            units += run - i_;
            i_ = run;
            if (i_ >= n_) return fail("unterminated string");
            if (i_ - start > maxToken_) {
                refused_ = true;
                return fail("string longer than the token limit");
            }
            uint32_t c = unitValue(p_[i_++]);
            if (c == '"') break;
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                if constexpr (sizeof(Char) == 1) {
                    if ((c & 0xC0) == 0x80) continue;  // a continuation byte adds no unit
                    if (c >= 0xF0) ++units;            // a four-byte sequence makes a surrogate pair
                }
                ++units;
                continue;
            }
            if (i_ >= n_) return fail("unterminated string");
            escaped = true;
            switch (p_[i_++]) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    break;
                case 'u':
                    if (n_ - i_ < 4) return fail("short \\u escape");
                    for (int k = 0; k < 4; ++k)
                        if (hexValue(p_[i_ + k]) < 0) return fail("bad \\u escape");
                    i_ += 4;
                    break;
                default:
                    return fail("bad escape");
            }
            ++units;
        }
        const uint64_t end = i_ - 1;  // the closing quote
        if (!escaped && end - start <= kNReaderCachedLength) {
            if (cached) *cached = true;
            return strings_.intern(std::basic_string_view<Char>(p_ + start, end - start),
                                   [&] { return decode(start, end, units); });
        }
        return decode(start, end, units);
    }

    // The key at the reader's place, the index-th of its dictionary. The dictionaries of a list of
    // records spell their keys alike, in the same order: when the text here is the one the index-th
    // key of the last dictionary at this depth had (a plain string from the cache, so already
    // checked), that key is used without walking or hashing the text again.
    NRef<NString> keyAt(uint64_t index) {
        if (predicted_.size() <= uint64_t(depth_)) predicted_.resize(uint64_t(depth_) + 1);
        std::vector<PredictedKey>& row = predicted_[uint64_t(depth_)];
        const uint64_t start = i_ + 1;
        if (index < row.size()) {
            const PredictedKey& guess = row[index];
            // (A key longer than the limit takes the walk, which refuses it where it always did.)
            if (guess.length <= maxToken_ && n_ - start > guess.length && p_[start + guess.length] == '"' &&
                std::memcmp(p_ + start, guess.text, guess.length * sizeof(Char)) == 0) {
                i_ = start + guess.length + 1;
                return NRef<NString>(guess.string);
            }
        }
        bool cached = false;
        NRef<NString> s = string(&cached);
        if (s && cached) {
            if (row.size() <= index) row.resize(index + 1);
            row[index] = PredictedKey{p_ + start, i_ - 1 - start, s.get()};
        }
        return s;
    }

    // The string of the text between start and end (checked by the walk in `string`), which decodes to
    // `units` units, written into a block of exactly that size.
    NRef<NString> decode(uint64_t start, uint64_t end, uint64_t units) {
        char16_t* out = static_cast<char16_t*>(nmalloc((units + 1) * sizeof(char16_t)));
        uint64_t w = 0;
        for (uint64_t k = start; k < end;) {
            if (p_[k] != '\\') {
                uint64_t run = k;
                while (run < end && p_[run] != '\\') ++run;
                if constexpr (sizeof(Char) == 1) {
                    uint64_t written = 0;
                    if (!nutf8ToUTF16(p_ + k, run - k, out + w, &written)) {
                        nfree(out);  // the caller checked the text; this is only a safety net
                        return fail("text is not UTF-8");
                    }
                    w += written;
                } else {
                    std::memcpy(out + w, p_ + k, (run - k) * sizeof(char16_t));
                    w += run - k;
                }
                k = run;
                continue;
            }
            Char e = p_[k + 1];
            k += 2;
            switch (e) {
                case 'b':
                    out[w++] = u'\b';
                    break;
                case 'f':
                    out[w++] = u'\f';
                    break;
                case 'n':
                    out[w++] = u'\n';
                    break;
                case 'r':
                    out[w++] = u'\r';
                    break;
                case 't':
                    out[w++] = u'\t';
                    break;
                case 'u': {
                    uint32_t v = 0;
                    for (int d = 0; d < 4; ++d) v = (v << 4) | uint32_t(hexValue(p_[k + d]));
                    k += 4;
                    out[w++] = char16_t(v);
                    break;
                }
                default:  // '"', '\\' and '/' stand for themselves
                    out[w++] = char16_t(e);
                    break;
            }
        }
        return NString::stringByAdoptingUnits(out, w, units + 1);
    }

    NRef<NObject> number() {
        uint64_t start = i_;
        auto digit = [&](uint64_t k) { return k < n_ && p_[k] >= '0' && p_[k] <= '9'; };
        if (p_[i_] == '-') ++i_;
        if (!digit(i_)) return fail("bad number");
        if (p_[i_] == '0') {
            ++i_;
        } else {
            while (digit(i_)) ++i_;
        }
        bool integer = true;
        if (i_ < n_ && p_[i_] == '.') {
            integer = false;
            ++i_;
            if (!digit(i_)) return fail("bad number");
            while (digit(i_)) ++i_;
        }
        if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
            integer = false;
            ++i_;
            if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
            if (!digit(i_)) return fail("bad number");
            while (digit(i_)) ++i_;
        }
        // Byte input is read in place; units are narrowed first (the walk above let only ASCII through).
        std::string narrowed;
        const char* b;
        if constexpr (sizeof(Char) == 1) {
            b = reinterpret_cast<const char*>(p_ + start);
        } else {
            narrowed.reserve(i_ - start);
            for (uint64_t k = start; k < i_; ++k) narrowed.push_back(char(p_[k]));
            b = narrowed.data();
        }
        const char* e = b + (i_ - start);
        if (integer) {
            int64_t v;
            auto r = std::from_chars(b, e, v);
            if (r.ec == std::errc() && r.ptr == e) return NNumber::numberWithLongLong(v);
            uint64_t u;
            r = std::from_chars(b, e, u);
            if (r.ec == std::errc() && r.ptr == e) return NNumber::numberWithUnsignedLongLong(u);
        }
        double d;
        auto r = std::from_chars(b, e, d);
        if (r.ec != std::errc() || r.ptr != e) return fail("number out of range");
        return NNumber::numberWithDouble(d);
    }

    const Char* p_;
    uint64_t n_;
    uint64_t maxToken_;
    uint64_t i_ = 0;
    int32_t depth_ = 0;
    bool refused_ = false;
    std::string error_;
    NReaderStringCache<Char> strings_{true};  // the text stays in place for the whole read
    struct PredictedKey {
        const Char* text;  // in the input
        uint64_t length;
        NString* string;  // held by strings_
    };
    std::vector<std::vector<PredictedKey>> predicted_;  // by depth, the keys of the last dictionary
};

// ---------------------------------------------------------------------------------------------------
// Writer

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    NResult write(MObject* object, int32_t depth) {
        if (!object) return refuse(nullptr);
        if (NString* s = ncast<NString>(object)) {
            appendString(s);
            return NResultOK;
        }
        if (NNumber* number = ncast<NNumber>(object)) return appendNumber(number);
        if (ncast<NNull>(object)) {
            out_ += "null";
            return NResultOK;
        }
        NArray* array = ncast<NArray>(object);
        NDictionary* dictionary = array ? nullptr : ncast<NDictionary>(object);
        if (!array && !dictionary) return refuse(object);
        if (depth >= kNJSONMaxDepth) {
            nlog(kNJSONTag, nullptr, kNLogLevelWarn, "can't jsonize: nesting too deep.");
            return NResultOverflow;
        }
        NObject* self = object->self();
        for (NObject* open : open_)
            if (open == self) {
                nlog(kNJSONTag, nullptr, kNLogLevelWarn, "can't jsonize: a container holds itself.");
                return NResultInvalidArguments;
            }
        open_.push_back(self);
        if (array) {
            out_ += '[';
            uint64_t n = array->count();
            for (uint64_t i = 0; i < n; ++i) {
                if (i) out_ += ',';
                NResult r = write(array->objectAtIndexNoRetain(i), depth + 1);
                if (r != NResultOK) return r;
            }
            out_ += ']';
        } else {
            out_ += '{';
            std::vector<NHashNode*> nodes;
            dictionary->hashTable().forEachNode([&](NHashNode* node) { nodes.push_back(node); });
            bool first = true;
            for (NHashNode* node : nodes) {
                NString* key = ncast<NString>(node->key);
                if (!key) return refuse(node->key);
                if (!first) out_ += ',';
                first = false;
                appendString(key);
                out_ += ':';
                if (!node->value) {
                    out_ += "null";
                    continue;
                }
                NResult r = write(node->value, depth + 1);
                if (r != NResultOK) return r;
            }
            out_ += '}';
        }
        open_.pop_back();
        return NResultOK;
    }

    const std::string& text() const { return out_; }

private:
    NResult refuse(MObject* object) {
        nlog(kNJSONTag, nullptr, kNLogLevelWarn, "don't know how to jsonize %N",
             object ? object->self() : nullptr);
        return NResultInvalidArguments;
    }

    void appendString(NString* s) { NJSON::appendString(out_, s); }

    NResult appendNumber(NNumber* number) {
        switch (number->numberType()) {
            case NNumberTypeBool:
                out_ += number->boolValue() ? "true" : "false";
                return NResultOK;
            case NNumberTypeFloat:
            case NNumberTypeDouble: {
                double d = number->doubleValue();
                if (!std::isfinite(d)) {
                    nlog(kNJSONTag, nullptr, kNLogLevelWarn, "can't jsonize the number %N.", number);
                    return NResultInvalidArguments;
                }
                char buffer[64];
                auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
                std::string text(buffer, r.ptr);
                if (text.find_first_of(".eE") == std::string::npos) text += ".0";
                out_ += text;
                return NResultOK;
            }
            case NNumberTypeUnsignedLongLong:
                out_ += std::to_string(number->unsignedLongLongValue());
                return NResultOK;
            default:
                out_ += std::to_string(number->longLongValue());
                return NResultOK;
        }
    }

    std::string& out_;
    std::vector<NObject*> open_;
};

}  // namespace

namespace {

// Reads the text and logs why it failed. `unitsBefore` turns the reader's offset into the units of
// the text, which is what the log line reports for either kind of input.
template <class Char, class UnitsBefore>
NRef<NObject> readLogged(const Char* text, uint64_t length, const NJSONReadOptions& options,
                         UnitsBefore unitsBefore) {
    Reader<Char> reader(text, length, options.maxTokenLength);
    NRef<NObject> graph = reader.read();
    if (graph) return graph;
    unsigned long long offset = (unsigned long long)unitsBefore(reader.offset());
    if (reader.refused())
        nlog(kNJSONTag, nullptr, kNLogLevelInfo, "refused at offset %llu: a string longer than %llu.", offset,
             (unsigned long long)options.maxTokenLength);
    else
        nlog(kNJSONTag, nullptr, kNLogLevelInfo, "syntax error at offset %llu (%s).", offset,
             reader.error().c_str());
    return nullptr;
}

}  // namespace

NResult NJSON::parse(NString* text, NRef<NObject>* result, const NJSONReadOptions& options) {
    if (result) *result = nullptr;
    if (!text) return NResultInvalidArguments;
    NRef<NObject> graph =
        readLogged(text->characters(), text->length(), options, [](uint64_t offset) { return offset; });
    if (!graph) return NResultFail;
    if (result) *result = graph;
    return NResultOK;
}

NRef<NObject> NJSON::objectWithData(NData* data, const NJSONReadOptions& options) {
    if (!data) return nullptr;
    const char* bytes = reinterpret_cast<const char*>(data->bytes());
    uint64_t length = data->length();
    if (length >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
        bytes += 3, length -= 3;
    // Checked whole first, so the reader can decode each string in one step and a document that is
    // not UTF-8 gets this line wherever the fault lies.
    if (!nutf8IsValid(bytes, length)) {
        nlog(kNJSONTag, nullptr, kNLogLevelInfo, "text is not UTF-8.");
        return nullptr;
    }
    return readLogged(bytes, length, options,
                      [bytes](uint64_t offset) { return nutf8UTF16LengthOfValid(bytes, offset); });
}

NResult NJSON::stringWithObject(MObject* graph, NRef<NString>* result) {
    if (result) *result = nullptr;
    std::string text;
    Writer writer(text);
    NResult status = writer.write(graph, 0);
    if (status != NResultOK) return status;
    if (result)
        *result = NString::stringWithBytes(writer.text().data(), writer.text().size(), NStringEncodingASCII);
    return NResultOK;
}

NRef<NString> NJSON::stringWithObjectOrNull(MObject* graph) {
    NRef<NString> text;
    (void)stringWithObject(graph, &text);  // logged there; the text stays null on failure
    return text;
}

NRef<NData> NJSON::dataWithObject(MObject* graph) {
    std::string text;
    Writer writer(text);
    if (writer.write(graph, 0) != NResultOK) return nullptr;
    return NData::dataWithBytes(writer.text().data(), writer.text().size());
}

NResult NJSON::appendObject(std::string& out, MObject* graph) {
    Writer writer(out);
    return writer.write(graph, 0);
}

namespace {

bool isPlainJSONCharacter(char16_t c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}

void appendJSONEscape(std::string& out, char16_t c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u";
    out += kHex[(c >> 12) & 0xF];
    out += kHex[(c >> 8) & 0xF];
    out += kHex[(c >> 4) & 0xF];
    out += kHex[c & 0xF];
}

}  // namespace

void NJSON::appendString(std::string& out, NString* text) {
    const uint64_t n = text ? text->length() : 0;
    const char16_t* u = n ? text->characters() : nullptr;
    uint64_t plain = 0;
    while (plain < n && isPlainJSONCharacter(u[plain])) ++plain;
    // The common text needs no escape: its characters are copied in one pass.
    const size_t start = out.size();
    out.resize(start + plain + 2);
    char* to = &out[start];
    *to++ = '"';
    for (uint64_t i = 0; i < plain; ++i) *to++ = char(u[i]);
    if (plain == n) {
        *to = '"';
        return;
    }
    out.resize(start + plain + 1);
    for (uint64_t i = plain; i < n; ++i) {
        const char16_t c = u[i];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c > 0x7E)
                    appendJSONEscape(out, c);
                else
                    out += char(c);
        }
    }
    out += '"';
}
