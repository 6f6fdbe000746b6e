#include "app/QDDispatcherRequests.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/NNumber.h"
#include "servers/QDQuickConnect.h"
#include "settings/QDConnectionTypes.h"

namespace {

constexpr const char* kQDDispatcherRequestsRedacted = "<REDACTED>";

std::string dispatcherRequestsLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int dispatcherRequestsHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes and "+" decoded; a broken escape is kept as it stands.
std::string dispatcherRequestsDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = dispatcherRequestsHexValue(text[i + 1]);
            int low = dispatcherRequestsHexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i] == '+' ? ' ' : text[i]);
    }
    return out;
}

bool dispatcherRequestsIsSecretName(const std::string& name) {
    std::string lower = dispatcherRequestsLower(dispatcherRequestsDecoded(name));
    for (const char* word : {"password", "accesscode", "token", "ticket"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// ---- redaction ----
//
// A text may hold links inside links (a parameter whose value is another link, plain or
// percent-encoded, once or more), so the redaction looks at the whole text, not at the first link
// only: at the text as it is and at the text with its percent escapes decoded once, twice and three
// times (`DispatcherRequestsView`). In each of these views it marks
// - the password of every "scheme://user:password@" (after each "://", up to the first "/", "?" or "#",
//   between the first ":" and the last "@"; the last "@" before an "&" or ";" when there is one, as a
//   link in a parameter's value ends there), and
// - the value of every parameter whose name is secret: a parameter begins after any "?", "#", "&" or
//   ";" from the first "?" or "#" on, its name ends at "=", its value at the next "&", ";" or "#".
// Every mark is a stretch of the text as it is (a decoded character stands for its whole escape), the
// stretches are joined where they meet, and each becomes "<REDACTED>" (an empty one is inserted:
// nothing tells whether a password was empty). A mark starts just after a ":" or "=" and ends just
// before an "@", a separator or the end, and "<REDACTED>" holds none of these nor "%", so it is never
// cut. Hiding a stretch can take a separator away and so join what it separated: the redaction runs
// again on its own result until that stays the same, so a redacted text is its own redaction.

constexpr int kDispatcherRequestsDecodings = 3;
// Far more rounds than any text needs (one, or two when a hidden stretch held a separator); a text
// that would take more is hidden whole.
constexpr int kDispatcherRequestsRounds = 16;

// One character of a view and the stretch of the original text it stands for.
struct DispatcherRequestsUnit {
    char c;
    size_t begin, end;
};
using DispatcherRequestsView = std::vector<DispatcherRequestsUnit>;
using DispatcherRequestsMarks = std::vector<std::pair<size_t, size_t>>;

// The view with one more level of percent escapes decoded; false when there was none to decode.
bool dispatcherRequestsDecodeView(const DispatcherRequestsView& in, DispatcherRequestsView* out) {
    out->clear();
    out->reserve(in.size());
    bool decoded = false;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i].c == '%' && i + 2 < in.size()) {
            const int high = dispatcherRequestsHexValue(in[i + 1].c);
            const int low = dispatcherRequestsHexValue(in[i + 2].c);
            if (high >= 0 && low >= 0) {
                out->push_back({static_cast<char>(high * 16 + low), in[i].begin, in[i + 2].end});
                i += 2;
                decoded = true;
                continue;
            }
        }
        out->push_back(in[i]);
    }
    return decoded;
}

// The start in the original text of the view's unit at `at`, or the text's end past the last unit.
size_t dispatcherRequestsStart(const DispatcherRequestsView& view, size_t at, size_t textLength) {
    return at < view.size() ? view[at].begin : textLength;
}

void dispatcherRequestsMarkPasswords(const DispatcherRequestsView& v, DispatcherRequestsMarks* marks) {
    for (size_t i = 0; i + 2 < v.size(); ++i) {
        if (v[i].c != ':' || v[i + 1].c != '/' || v[i + 2].c != '/') continue;
        const size_t start = i + 3;
        size_t end = start;
        while (end < v.size() && v[end].c != '/' && v[end].c != '?' && v[end].c != '#') ++end;
        // The user part ends at the last "@"; of a link that is a parameter's value, at the last "@"
        // before the parameter's end ("&" or ";"), when there is one there.
        size_t separator = start;
        while (separator < end && v[separator].c != '&' && v[separator].c != ';') ++separator;
        size_t at = end;
        for (size_t limit : {separator, end}) {
            for (size_t j = limit; j > start && at == end; --j)
                if (v[j - 1].c == '@') at = j - 1;
            if (at != end) break;
        }
        if (at != end) {
            for (size_t colon = start; colon < at; ++colon)
                if (v[colon].c == ':') {
                    marks->emplace_back(v[colon].end, v[at].begin);
                    break;
                }
        }
        // Every later "://" starts at the unit before the "/" that ends this authority, or later.
        i = end - 2;
    }
}

void dispatcherRequestsMarkParameters(const DispatcherRequestsView& v, size_t textLength,
                                      DispatcherRequestsMarks* marks) {
    size_t first = 0;
    while (first < v.size() && v[first].c != '?' && v[first].c != '#') ++first;
    if (first == v.size()) return;
    // Where the value that starts at each unit ends (the next "&", ";" or "#").
    std::vector<size_t> valueEnd(v.size() + 1, v.size());
    for (size_t i = v.size(); i > 0; --i) {
        const char c = v[i - 1].c;
        valueEnd[i - 1] = (c == '&' || c == ';' || c == '#') ? i - 1 : valueEnd[i];
    }
    std::string name;
    for (size_t p = first + 1; p <= v.size(); ++p) {
        const char before = v[p - 1].c;
        if (before != '?' && before != '#' && before != '&' && before != ';') continue;
        name.clear();
        size_t equals = p;
        while (equals < v.size() && v[equals].c != '=' && v[equals].c != '?' && v[equals].c != '#' &&
               v[equals].c != '&' && v[equals].c != ';')
            name.push_back(v[equals++].c);
        if (equals == v.size() || v[equals].c != '=' || !dispatcherRequestsIsSecretName(name)) continue;
        marks->emplace_back(v[equals].end, dispatcherRequestsStart(v, valueEnd[equals + 1], textLength));
    }
}

// One round: every mark of every view replaced.
std::string dispatcherRequestsRedactOnce(const std::string& text) {
    DispatcherRequestsView view(text.size());
    for (size_t i = 0; i < text.size(); ++i) view[i] = {text[i], i, i + 1};
    DispatcherRequestsMarks marks;
    DispatcherRequestsView decoded;
    for (int level = 0; level <= kDispatcherRequestsDecodings; ++level) {
        dispatcherRequestsMarkPasswords(view, &marks);
        dispatcherRequestsMarkParameters(view, text.size(), &marks);
        if (level == kDispatcherRequestsDecodings || !dispatcherRequestsDecodeView(view, &decoded)) break;
        view.swap(decoded);
    }
    if (marks.empty()) return text;
    std::sort(marks.begin(), marks.end());
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (size_t i = 0; i < marks.size();) {
        const size_t begin = marks[i].first;
        size_t end = marks[i].second;
        for (++i; i < marks.size() && marks[i].first <= end; ++i) end = std::max(end, marks[i].second);
        out.append(text, copied, begin - copied);
        out += kQDDispatcherRequestsRedacted;
        copied = end;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string dispatcherRequestsText(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string();
}

// "<scheme>://" at the start: a letter, then letters, digits, "+", "-" or ".".
bool dispatcherRequestsLooksLikeLink(const std::string& text) {
    const size_t separator = text.find("://");
    if (separator == std::string::npos || separator == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (size_t i = 1; i < separator; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// The port of a VNC viewer's "host:<display or port>" or "host::<port>": decimal digits up to 65535;
// after a single colon a number below 100 is a display (port 5900 + display). -1 when it is none.
int64_t dispatcherRequestsColonPort(const std::string& digits, bool display) {
    if (digits.empty() || digits.size() > 5) return -1;
    int64_t value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return -1;
    if (display && value < 100) value += 5900;
    return value <= 65535 ? value : -1;
}

// "host:N", "host::N", "[v6 address]:N" or "[v6 address]::N" as "host VNC port"; empty for any other
// text. Without brackets the host ends at the first colon (an IPv6 address goes in brackets).
std::string dispatcherRequestsColonForm(const std::string& word) {
    if (word.find("://") != std::string::npos) return std::string();
    std::string host, rest;
    if (!word.empty() && word[0] == '[') {
        const size_t close = word.find(']');
        if (close == std::string::npos || close < 2) return std::string();
        host = word.substr(1, close - 1);
        rest = word.substr(close + 1);
    } else {
        const size_t colon = word.find(':');
        if (colon == std::string::npos || colon == 0) return std::string();
        host = word.substr(0, colon);
        rest = word.substr(colon);
    }
    const bool twoColons = rest.compare(0, 2, "::") == 0;
    if (rest.empty() || rest[0] != ':') return std::string();
    const std::string digits = rest.substr(twoColons ? 2 : 1);
    const int64_t port = dispatcherRequestsColonPort(digits, !twoColons);
    if (port < 0) return std::string();
    return host + " VNC " + std::to_string(port);
}

// The blank-separated words of a text (any run of blanks or tabs separates).
std::vector<std::string> dispatcherRequestsWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// What a person typed in the forms of other viewers, written as the quick-connect grammar reads it
// ("<address> <VNC|RDP|TARN>[ <port>]", single blanks, the word in capitals); empty when it is none
// of them.
std::string dispatcherRequestsTypedQuickConnect(const std::string& typed) {
    const std::vector<std::string> words = dispatcherRequestsWords(typed);
    if (words.size() == 1) return dispatcherRequestsColonForm(words[0]);
    if (words.size() != 2 && words.size() != 3) return std::string();
    std::string protocol = words[1];
    for (char& c : protocol) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (protocol != "VNC" && protocol != "RDP" && protocol != "TARN") return std::string();
    return words[0] + " " + protocol + (words.size() == 3 ? " " + words[2] : std::string());
}

}  // namespace

NRef<NString> qdTypedQuickConnectText(NString* text) {
    const std::string written = dispatcherRequestsTypedQuickConnect(dispatcherRequestsText(text));
    return written.empty() ? NRef<NString>(text) : NString::stringWithUTF8String(written.c_str());
}

QDArgumentKind qdArgumentKind(NString* argument, NFileManager* files) {
    if (!argument) return QDArgumentKind::kIgnored;
    NRef<NMutableString> trimmed = argument->stringByTrimmingWhitespace();
    if (trimmed->lowercaseString()->hasPrefix(NSTR("-"))) return QDArgumentKind::kSwitch;
    if (files && files->fileExistsAtPath(argument)) return QDArgumentKind::kFile;
    if (NURL::URLWithString(argument)) return QDArgumentKind::kURL;
    return QDArgumentKind::kIgnored;
}

QDURLRequest qdReadURLRequest(NString* text) {
    QDURLRequest request;
    if (!text) return request;
    NRef<NMutableString> cleaned =
        text->stringByReplacingOccurrencesOfString(kQDDispatcherBonjourServicePart, NSTR(""));
    request.url = NURL::URLWithString(cleaned.get());
    if (!request.url) return request;
    request.parameters = request.url->queryParameters();
    if (!request.parameters) request.parameters = NDictionary::dictionary();
    NRef<NString> fullscreen =
        request.parameters->objectOfClassForKey<NString>(kQDDispatcherFullscreenParameter);
    request.fullscreen = fullscreen && fullscreen->lowercaseString()->isEqual(NSTR("yes"));
    NRef<NString> host = request.url->host();
    request.stored = host && host->lowercaseString()->isEqual(kQDDispatcherStoredHost);
    if (request.stored)
        request.byName = request.parameters->objectOfClassForKey<NString>(kQDDispatcherByNameParameter);
    return request;
}

std::string qdRedactedRequestText(const std::string& text) {
    std::string current = text;
    for (int round = 0; round < kDispatcherRequestsRounds; ++round) {
        std::string next = dispatcherRequestsRedactOnce(current);
        if (next == current) return current;
        current.swap(next);
    }
    return kQDDispatcherRequestsRedacted;
}

NRef<NString> qdRedactedRequestText(NString* text) {
    if (!text) return NString::stringWithUTF8String("(null)");
    return NString::stringWithUTF8String(qdRedactedRequestText(dispatcherRequestsText(text)).c_str());
}

NRef<NString> qdRedactedArguments(NArray* arguments) {
    std::string out = "[";
    for (uint64_t i = 0; arguments && i < arguments->count(); ++i) {
        if (i > 0) out += ", ";
        NString* argument = ncast<NString>(arguments->objectAtIndexNoRetain(i));
        out +=
            argument ? qdRedactedRequestText(dispatcherRequestsText(argument)) : std::string("<not a text>");
    }
    out += "]";
    return NString::stringWithUTF8String(out.c_str());
}

QDQuickConnectText qdParseQuickConnectString(NString* text) {
    // One grammar for the whole program: the server list's, which also names subsettings and history
    // entries.
    QDQuickConnectText result;
    NRef<NString> address;
    NRef<QDServerInfoConnection> connection;
    if (qdParseQuickConnectText(text, &address, &connection).failed()) return result;
    result.status = NResultOK;
    result.address = address;
    result.connection = connection;
    return result;
}

QDTypedAddressKind qdTypedAddressKind(NString* text, NFileManager* files) {
    if (!text || text->length() == 0) return QDTypedAddressKind::kEmpty;
    if (files && files->fileExistsAtPath(text)) return QDTypedAddressKind::kFile;
    // "host:5902" would read as a link of the scheme "host": the viewers' colon forms come first.
    const std::string typed = dispatcherRequestsText(text);
    const std::vector<std::string> words = dispatcherRequestsWords(typed);
    if (words.size() == 1 && !dispatcherRequestsColonForm(words[0]).empty())
        return QDTypedAddressKind::kQuickConnect;
    if (NURL::URLWithString(text)) return QDTypedAddressKind::kURL;
    if (qdParseQuickConnectString(qdTypedQuickConnectText(text).get()).status.isOK())
        return QDTypedAddressKind::kQuickConnect;
    if (dispatcherRequestsLooksLikeLink(dispatcherRequestsText(text))) return QDTypedAddressKind::kBadLink;
    return QDTypedAddressKind::kUnreadable;
}
