// The XML property-list form:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <plist version="1.0">
//   <dict>
//   	<key>name</key>
//   	<string>text</string>
//   </dict>
//   </plist>
//
// Values: <dict> (alternating <key> and value), <array>, <string>, <integer> (decimal, or "0x"
// hexadecimal on reading), <real>, <true/>, <false/>, <date> (ISO 8601 in UTC), <data> (base64, white
// space allowed). The reader also takes a document whose root is the value itself. A document type
// declaration is allowed and never loaded; one that declares entities is refused.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NExpat.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/io/NPropertyListPrivate.h"
#include "foundation/io/NReaderStringCache.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

namespace {

// ---------------------------------------------------------------------------------------------------
// Calendar arithmetic on the proleptic Gregorian calendar (days since 1970-01-01).

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

unsigned daysInMonth(int64_t y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void trim(const char** text, uint64_t* length) {
    const char* p = *text;
    uint64_t n = *length;
    while (n > 0 && isSpace(*p)) ++p, --n;
    while (n > 0 && isSpace(p[n - 1])) --n;
    *text = p;
    *length = n;
}

bool parseInteger(const char* p, uint64_t n, NRef<NNumber>* out) {
    trim(&p, &n);
    bool negative = false;
    if (n > 0 && (*p == '-' || *p == '+')) negative = *p == '-', ++p, --n;
    int base = 10;
    if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) base = 16, p += 2, n -= 2;
    if (n == 0 || *p == '+' || *p == '-') return false;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(p, p + n, magnitude, base);
    if (ec != std::errc() || end != p + n) return false;
    if (negative) {
        if (magnitude > uint64_t(INT64_MAX) + 1) return false;
        *out = NNumber::numberWithLongLong(int64_t(0 - magnitude));
    } else if (magnitude <= uint64_t(INT64_MAX)) {
        *out = NNumber::numberWithLongLong(int64_t(magnitude));
    } else {
        *out = NNumber::numberWithUnsignedLongLong(magnitude);
    }
    return true;
}

bool equalsNoCase(const char* p, uint64_t n, const char* word) {
    if (std::strlen(word) != n) return false;
    for (uint64_t i = 0; i < n; ++i)
        if ((p[i] | 0x20) != word[i]) return false;
    return true;
}

bool parseReal(const char* p, uint64_t n, double* out) {
    trim(&p, &n);
    bool negative = false;
    if (n > 0 && (*p == '+' || *p == '-')) negative = *p == '-', ++p, --n;
    if (equalsNoCase(p, n, "inf") || equalsNoCase(p, n, "infinity")) {
        *out = negative ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    if (equalsNoCase(p, n, "nan")) {
        *out = std::nan("");
        return true;
    }
    if (n == 0 || *p == '+' || *p == '-') return false;
    double v = 0;
    auto [end, ec] = std::from_chars(p, p + n, v, std::chars_format::general);
    if (ec != std::errc() || end != p + n) return false;
    *out = negative ? -v : v;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Reader

enum class Tag { plist, dict, array, key, string, integer, real, trueValue, falseValue, date, data, unknown };

Tag tagOf(const char* name) {
    auto is = [name](const char* word) { return std::strcmp(name, word) == 0; };
    switch (name[0]) {
        case 'a':
            return is("array") ? Tag::array : Tag::unknown;
        case 'd':
            return is("dict") ? Tag::dict : is("data") ? Tag::data : is("date") ? Tag::date : Tag::unknown;
        case 'f':
            return is("false") ? Tag::falseValue : Tag::unknown;
        case 'i':
            return is("integer") ? Tag::integer : Tag::unknown;
        case 'k':
            return is("key") ? Tag::key : Tag::unknown;
        case 'p':
            return is("plist") ? Tag::plist : Tag::unknown;
        case 'r':
            return is("real") ? Tag::real : Tag::unknown;
        case 's':
            return is("string") ? Tag::string : Tag::unknown;
        case 't':
            return is("true") ? Tag::trueValue : Tag::unknown;
        default:
            return Tag::unknown;
    }
}

bool isLeaf(Tag t) {
    return t != Tag::plist && t != Tag::dict && t != Tag::array;
}

struct Frame {
    Tag tag;
    uint64_t base;    // where the frame's values begin on the reader's value stack
    bool pendingKey;  // dict: a key waiting for its value is the last one on the stack
};

class XMLReader : public NExpatClient {
public:
    explicit XMLReader(uint64_t maxTokenLength) : maxToken_(maxTokenLength) {}

    NRef<NObject> read(const uint8_t* bytes, uint64_t length, std::string* why) {
        XML_Parser p = nexpatCreate(this);
        if (!p) {
            *why = "no XML parser";
            return nullptr;
        }
        XML_SetElementHandler(p, &XMLReader::onStart, &XMLReader::onEnd);
        XML_SetCharacterDataHandler(p, &XMLReader::onText);
        bool ok = nexpatParse(this, bytes, length);
        XML_ParserFree(p);
        if (ok && !root_) {
            ok = false;
            error = "no value";
        }
        if (!ok) {
            *why = error;
            return nullptr;
        }
        return root_;
    }

private:
    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char**) {
        static_cast<XMLReader*>(self)->start(name);
    }
    static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<XMLReader*>(self)->end(); }
    static void XMLCALL onText(void* self, const XML_Char* s, int n) {
        static_cast<XMLReader*>(self)->text(s, uint64_t(n));
    }

    void start(const char* name) {
        if (!error.empty()) return;
        Tag tag = tagOf(name);
        if (tag == Tag::unknown) return stop(std::string("unknown element <") + name + ">");
        if (stack_.size() > uint64_t(kNPropertyListMaxDepth)) return stop("nesting too deep");
        if (!stack_.empty() && isLeaf(stack_.back().tag))
            return stop(std::string("element <") + name + "> inside a value");
        if (tag == Tag::plist) {
            if (!stack_.empty()) return stop("<plist> inside a value");
        } else if (!stack_.empty()) {
            Frame& parent = stack_.back();
            if (parent.tag == Tag::plist) {
                if (tag == Tag::key) return stop("<key> outside a dictionary");
                if (values_.size() > parent.base) return stop("more than one value in <plist>");
            } else if (parent.tag == Tag::array) {
                if (tag == Tag::key) return stop("<key> outside a dictionary");
            } else if (parent.tag == Tag::dict) {
                if (tag == Tag::key && parent.pendingKey) return stop("<key> without a value");
                if (tag != Tag::key && !parent.pendingKey) return stop("value without a <key>");
            }
        } else if (tag == Tag::key) {
            return stop("<key> outside a dictionary");
        }
        stack_.push_back(Frame{tag, values_.size(), false});
        releaseText();
    }

    void text(const char* s, uint64_t n) {
        if (!error.empty() || stack_.empty()) return;
        Tag tag = stack_.back().tag;
        if (isLeaf(tag) && tag != Tag::trueValue && tag != Tag::falseValue) {
            // Checked as the text arrives, so an overlong value is refused before it is held.
            bool isText = tag == Tag::key || tag == Tag::string;
            uint64_t held = text_.size() + strings_.byteCount();
            if (n > maxToken_ - std::min<uint64_t>(held, maxToken_))
                return stop("a value longer than the limit of " + std::to_string(maxToken_) + " bytes");
            // A short key or string collects as UTF-8 and is made (or found in the cache) at its end;
            // a longer one is decoded as it arrives, so it is never held as UTF-8 and UTF-16 at once.
            if (isText && (strings_.started() || text_.size() + n > kShortText)) {
                if (!strings_.started()) {
                    strings_.append(text_.data(), text_.size());
                    text_.clear();
                }
                strings_.append(s, n);
            } else {
                text_.append(s, n);
            }
            return;
        }
        for (uint64_t i = 0; i < n; ++i)
            if (!isSpace(s[i])) return stop("text outside a value");
    }

    // The key or string whose text has come in whole; null when it is not UTF-8.
    NRef<NString> takeString() {
        if (strings_.started()) return strings_.take();
        auto make = [this] { return nexpatString(text_.data(), text_.size()); };
        if (text_.size() > kNReaderCachedLength) return make();
        return cache_.intern(std::string_view(text_), make);
    }

    // The container of the frame's values on the stack (dict: key and value in turn).
    NRef<NObject> container(const Frame& frame) {
        uint64_t n = values_.size() - frame.base;
        scratch_.resize(n);
        NRef<NObject> made;
        if (frame.tag == Tag::array) {
            for (uint64_t i = 0; i < n; ++i) scratch_[i] = values_[frame.base + i].get();
            made = NArray::arrayWithObjectsCount(scratch_.data(), n);
        } else {
            // The literal's order: each value before its key.
            for (uint64_t i = 0; i + 1 < n; i += 2) {
                scratch_[i] = values_[frame.base + i + 1].get();
                scratch_[i + 1] = values_[frame.base + i].get();
            }
            made = NDictionary::dictionaryWithObjectsAndKeysCount(scratch_.data(), n / 2);
        }
        values_.resize(frame.base);
        return made;
    }

    // The value of a leaf element; null after stop.
    NRef<NObject> leafValue(Tag tag) {
        switch (tag) {
            case Tag::key:
            case Tag::string: {
                NRef<NString> s = takeString();
                if (!s) stop("text is not UTF-8");
                return s;
            }
            case Tag::integer: {
                NRef<NNumber> number;
                if (!parseInteger(text_.data(), text_.size(), &number)) stop("bad <integer>");
                return number;
            }
            case Tag::real: {
                double d;
                if (!parseReal(text_.data(), text_.size(), &d)) return stop("bad <real>"), nullptr;
                return NNumber::numberWithDouble(d);
            }
            case Tag::trueValue:
                return NNumber::trueNumber();
            case Tag::falseValue:
                return NNumber::falseNumber();
            case Tag::date: {
                const char* p = text_.data();
                uint64_t n = text_.size();
                trim(&p, &n);
                double seconds;
                if (!nplist::parseDate(p, n, &seconds)) return stop("bad <date>"), nullptr;
                return NDate::dateWithTimeIntervalSince1970(seconds);
            }
            case Tag::data: {
                // White space is dropped in place: the text is not needed afterwards.
                text_.erase(std::remove_if(text_.begin(), text_.end(), isSpace), text_.end());
                NRef<NData> data = NBase64::dataWithASCIIBytes(text_.data(), text_.size());
                if (!data) stop("bad base64 in <data>");
                return data;
            }
            default:
                stop("unknown element");
                return nullptr;
        }
    }

    void end() {
        if (!error.empty() || stack_.empty()) return;
        Frame frame = stack_.back();
        stack_.pop_back();
        NRef<NObject> value;
        if (frame.tag == Tag::plist) {
            if (values_.size() == frame.base) return stop("empty <plist>");
            root_ = values_[frame.base];
            values_.resize(frame.base);
            return;
        }
        if (frame.tag == Tag::array || frame.tag == Tag::dict) {
            if (frame.pendingKey) return stop("<key> without a value");
            value = container(frame);
        } else {
            value = leafValue(frame.tag);
            if (!value) return;
        }
        releaseText();
        if (stack_.empty()) {
            root_ = value;
            return;
        }
        Frame& parent = stack_.back();
        if (parent.tag == Tag::dict) parent.pendingKey = frame.tag == Tag::key;
        values_.push_back(std::move(value));
    }

    // Empties the text; the room of a long value is given back rather than kept for the rest of the read.
    void releaseText() {
        strings_.clear();
        if (text_.capacity() > kKeptTextCapacity)
            std::string().swap(text_);
        else
            text_.clear();
    }

    static constexpr uint64_t kKeptTextCapacity = 64 * 1024;
    // Keys and strings up to this many bytes collect as UTF-8 before they are made.
    static constexpr uint64_t kShortText = 1024;
    uint64_t maxToken_;
    std::vector<Frame> stack_;
    std::vector<NRef<NObject>> values_;      // the values of the open containers, innermost last
    std::vector<MObject*> scratch_;          // a container's values as the creators take them
    std::string text_;                       // the UTF-8 of a value read from its text, or of a short string
    NExpatText strings_;                     // a longer key or string, decoded as it arrives
    NReaderStringCache<char> cache_{false};  // the text is handed over in passing
    NRef<NObject> root_;
};

// ---------------------------------------------------------------------------------------------------
// Writer

class XMLWriter {
public:
    // Writes straight into `output` after its present bytes: the room grows by doubling (the data's
    // own rule) and is cut to the text at the end, so no piece is copied a second time.
    bool write(MObject* graph, NMutableData* output, std::string* error) {
        out_ = output;
        base_ = used_ = output->length();
        put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
        bool ok = graph ? add(graph, 0) : fail("no object");
        if (ok) put("</plist>\n");
        out_->resize(ok ? used_ : base_);
        if (!ok) *error = error_;
        return ok;
    }

private:
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    // Room for n more bytes at the end of the text.
    char* room(uint64_t n) {
        uint64_t needed = used_ + n;
        if (needed > out_->length()) out_->resize(std::max<uint64_t>(needed, out_->capacity()));
        return reinterpret_cast<char*>(out_->mutableBytes()) + used_;
    }
    void put(const char* text, uint64_t n) {
        std::memcpy(room(n), text, n);
        used_ += n;
    }
    template <size_t N>
    void put(const char (&literal)[N]) {
        put(literal, N - 1);
    }
    void indent(int32_t depth) {
        std::memset(room(uint64_t(depth)), '\t', size_t(depth));
        used_ += uint64_t(depth);
    }

    // "<tag>" text "</tag>\n" at the depth, the text already written as it is to appear.
    template <size_t N>
    void putSimple(const char (&tag)[N], const char* text, uint64_t n, int32_t depth) {
        indent(depth);
        char* q = room(2 * N + 4 + n);
        *q++ = '<';
        q = copy(q, tag, N - 1);
        *q++ = '>';
        q = copy(q, text, n);
        *q++ = '<';
        *q++ = '/';
        q = copy(q, tag, N - 1);
        *q++ = '>';
        *q++ = '\n';
        used_ = uint64_t(q - reinterpret_cast<char*>(out_->mutableBytes()));
    }
    static char* copy(char* q, const char* text, uint64_t n) {
        std::memcpy(q, text, n);
        return q + n;
    }

    // The string's text, escaped, as UTF-8. False for characters XML cannot carry.
    bool appendText(NString* s) {
        uint64_t n = s->length();
        const char16_t* u = s->characters();
        // At most five bytes a unit ("&amp;", "&#13;"; three of UTF-8; a pair of units makes four).
        char* q = room(5 * n);
        char* const start = q;
        for (uint64_t i = 0; i < n; ++i) {
            uint32_t c = u[i];
            if (c < 0x80) {
                // Printable ASCII other than the three markup characters goes as it is.
                if (c >= 0x20 && c != '&' && c != '<' && c != '>') {
                    *q++ = char(c);
                    continue;
                }
                switch (c) {
                    case '&':
                        q = copy(q, "&amp;", 5);
                        continue;
                    case '<':
                        q = copy(q, "&lt;", 4);
                        continue;
                    case '>':
                        q = copy(q, "&gt;", 4);
                        continue;
                    case '\r':
                        q = copy(q, "&#13;", 5);  // a raw one would read back as a line feed
                        continue;
                    case '\t':
                    case '\n':
                        *q++ = char(c);
                        continue;
                    default:
                        return fail("a string holds a character XML cannot carry");
                }
            }
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF)
                    return fail("a string holds an unpaired surrogate");
                c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
                ++i;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return fail("a string holds an unpaired surrogate");
            }
            if (c == 0xFFFE || c == 0xFFFF) return fail("a string holds a character XML cannot carry");
            if (c < 0x800) {
                *q++ = char(0xC0 | (c >> 6));
                *q++ = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *q++ = char(0xE0 | (c >> 12));
                *q++ = char(0x80 | ((c >> 6) & 0x3F));
                *q++ = char(0x80 | (c & 0x3F));
            } else {
                *q++ = char(0xF0 | (c >> 18));
                *q++ = char(0x80 | ((c >> 12) & 0x3F));
                *q++ = char(0x80 | ((c >> 6) & 0x3F));
                *q++ = char(0x80 | (c & 0x3F));
            }
        }
        used_ += uint64_t(q - start);
        return true;
    }

    template <size_t N>
    bool appendElement(const char (&tag)[N], NString* s, int32_t depth) {
        indent(depth);
        char* q = room(N + 1);
        *q++ = '<';
        q = copy(q, tag, N - 1);
        *q = '>';
        used_ += N + 1;
        if (!appendText(s)) return false;
        q = room(N + 3);
        *q++ = '<';
        *q++ = '/';
        q = copy(q, tag, N - 1);
        *q++ = '>';
        *q = '\n';
        used_ += N + 3;
        return true;
    }

    void appendReal(double d, int32_t depth) {
        if (std::isnan(d)) return putSimple("real", "nan", 3, depth);
        if (std::isinf(d))
            return d < 0 ? putSimple("real", "-infinity", 9, depth)
                         : putSimple("real", "+infinity", 9, depth);
        char buffer[64];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
        putSimple("real", buffer, uint64_t(result.ptr - buffer), depth);
    }

    template <class Integer>
    void appendInteger(Integer v, int32_t depth) {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
        putSimple("integer", buffer, uint64_t(result.ptr - buffer), depth);
    }

    void appendData(NData* data, int32_t depth) {
        indent(depth);
        put("<data>");
        uint64_t n = data->length();
        if (n > 0) {
            // 57 bytes make one line of 76 characters.
            const uint8_t* b = data->bytes();
            put("\n");
            for (uint64_t i = 0; i < n; i += 57) {
                indent(depth);
                out_->resize(used_);
                NBase64::appendEncodedBytes(b + i, std::min<uint64_t>(n - i, 57), out_);
                used_ = out_->length();
                put("\n");
            }
            indent(depth);
        }
        put("</data>\n");
    }

    bool add(MObject* object, int32_t depth) {
        if (NString* s = ncast<NString>(object)) return appendElement("string", s, depth);
        if (NNumber* number = ncast<NNumber>(object)) {
            switch (number->numberType()) {
                case NNumberTypeBool:
                    indent(depth);
                    if (number->boolValue())
                        put("<true/>\n");
                    else
                        put("<false/>\n");
                    return true;
                case NNumberTypeFloat:
                case NNumberTypeDouble:
                    appendReal(number->doubleValue(), depth);
                    return true;
                case NNumberTypeUnsignedLongLong:
                    appendInteger(number->unsignedLongLongValue(), depth);
                    return true;
                default:
                    appendInteger(number->longLongValue(), depth);
                    return true;
            }
        }
        if (NData* data = ncast<NData>(object)) {
            appendData(data, depth);
            return true;
        }
        if (NDate* date = ncast<NDate>(object)) {
            char text[nplist::kDateLength];
            if (!nplist::formatDate(date->timeIntervalSince1970(), text))
                return fail("a date outside the years 0 to 9999");
            putSimple("date", text, sizeof text, depth);
            return true;
        }
        NArray* array = ncast<NArray>(object);
        NDictionary* dictionary = array ? nullptr : ncast<NDictionary>(object);
        if (!array && !dictionary)
            return fail(std::string("a value of class ") + object->className() +
                        " has no XML property-list form");
        return addContainer(object->self(), array, dictionary, depth);
    }

    bool addContainer(NObject* self, NArray* array, NDictionary* dictionary, int32_t depth) {
        if (depth >= kNPropertyListMaxDepth) return fail("nesting too deep");
        for (NObject* open : open_)
            if (open == self) return fail("a container holds itself");
        uint64_t count = array ? array->count() : dictionary->count();
        indent(depth);
        if (count == 0) {
            if (array)
                put("<array/>\n");
            else
                put("<dict/>\n");
            return true;
        }
        if (array)
            put("<array>\n");
        else
            put("<dict>\n");
        open_.push_back(self);
        if (array) {
            for (uint64_t i = 0; i < count; ++i)
                if (!add(array->objectAtIndexNoRetain(i), depth + 1)) return false;
        } else {
            // The entries of the dictionaries being written collect on one stack shared by all levels.
            uint64_t base = nodes_.size();
            dictionary->hashTable().forEachNode([&](NHashNode* node) { nodes_.push_back(node); });
            for (uint64_t i = base; i < nodes_.size(); ++i) {
                NHashNode* node = nodes_[i];
                NString* key = ncast<NString>(node->key);
                if (!key) return fail("a dictionary key is no string");
                if (!node->value) return fail("a dictionary value is null");
                if (!appendElement("key", key, depth + 1)) return false;
                if (!add(node->value, depth + 1)) return false;
            }
            nodes_.resize(base);
        }
        open_.pop_back();
        indent(depth);
        if (array)
            put("</array>\n");
        else
            put("</dict>\n");
        return true;
    }

    NMutableData* out_ = nullptr;
    uint64_t base_ = 0;  // the output's length before the list
    uint64_t used_ = 0;  // the output's bytes written so far; past them lies room not yet written
    std::vector<NObject*> open_;
    std::vector<NHashNode*> nodes_;
    std::string error_;
};

}  // namespace

namespace nplist {

bool formatDate(double secondsSince1970, char* out) {
    if (!std::isfinite(secondsSince1970)) return false;
    double whole = std::floor(secondsSince1970);
    // Years 0 to 9999 only (four digits).
    if (whole < -62167219200.0 || whole > 253402300799.0) return false;
    int64_t seconds = int64_t(whole);
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    int64_t rest = seconds - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, &y, &m, &d);
    auto digits = [](char* q, unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10) q[i] = char('0' + value % 10);
    };
    std::memcpy(out, "0000-00-00T00:00:00Z", kDateLength);
    digits(out, unsigned(y), 4);
    digits(out + 5, m, 2);
    digits(out + 8, d, 2);
    digits(out + 11, unsigned(rest / 3600), 2);
    digits(out + 14, unsigned(rest / 60 % 60), 2);
    digits(out + 17, unsigned(rest % 60), 2);
    return true;
}

bool parseDate(const char* p, uint64_t n, double* secondsSince1970) {
    // YYYY[-MM[-DD[THH[:MM[:SS]]]]]Z
    auto digits = [&](uint64_t at, unsigned count, unsigned* value) {
        if (at + count > n) return false;
        unsigned v = 0;
        for (unsigned i = 0; i < count; ++i) {
            char c = p[at + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + unsigned(c - '0');
        }
        *value = v;
        return true;
    };
    unsigned fields[6] = {0, 1, 1, 0, 0, 0};
    static const char kSeparators[] = {0, '-', '-', 'T', ':', ':'};
    uint64_t at = 0;
    if (!digits(0, 4, &fields[0])) return false;
    at = 4;
    for (int f = 1; f < 6 && at < n && p[at] == kSeparators[f]; ++f) {
        if (!digits(at + 1, 2, &fields[f])) return false;
        at += 3;
    }
    if (at + 1 != n || p[at] != 'Z') return false;
    unsigned year = fields[0], month = fields[1], day = fields[2];
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    if (fields[3] > 23 || fields[4] > 59 || fields[5] > 59) return false;
    int64_t days = daysFromCivil(year, month, day);
    *secondsSince1970 = double(days * 86400 + fields[3] * 3600 + fields[4] * 60 + fields[5]);
    return true;
}

NRef<NObject> readXML(const uint8_t* bytes, uint64_t length, uint64_t maxTokenLength, std::string* error) {
    XMLReader reader(maxTokenLength);
    return reader.read(bytes, length, error);
}

bool writeXML(MObject* graph, NMutableData* output, std::string* error) {
    XMLWriter writer;
    return writer.write(graph, output, error);
}

}  // namespace nplist
