#include "app/QDDispatcherRequests.h"

#include <cctype>
#include <cstdint>
#include <string>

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

// "a=1&b=2" with the secret values replaced; the separators are kept.
std::string dispatcherRequestsRedactedPairs(const std::string& pairs) {
    std::string out;
    size_t start = 0;
    while (start <= pairs.size()) {
        size_t end = pairs.find_first_of("&;", start);
        if (end == std::string::npos) end = pairs.size();
        std::string piece = pairs.substr(start, end - start);
        size_t equals = piece.find('=');
        if (equals != std::string::npos && dispatcherRequestsIsSecretName(piece.substr(0, equals)))
            piece = piece.substr(0, equals + 1) + kQDDispatcherRequestsRedacted;
        out += piece;
        if (end < pairs.size()) out.push_back(pairs[end]);
        start = end + 1;
    }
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

}  // namespace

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
    std::string out = text;
    // The user password of "scheme://user:password@host".
    size_t authority = out.find("://");
    if (authority != std::string::npos) {
        authority += 3;
        size_t end = out.find_first_of("/?#", authority);
        if (end == std::string::npos) end = out.size();
        size_t at = out.rfind('@', end);
        if (at != std::string::npos && at >= authority) {
            size_t colon = out.find(':', authority);
            if (colon != std::string::npos && colon < at)
                out = out.substr(0, colon + 1) + kQDDispatcherRequestsRedacted + out.substr(at);
        }
    }
    // The query's and the fragment's parameters.
    size_t query = out.find_first_of("?#");
    if (query == std::string::npos) return out;
    std::string head = out.substr(0, query + 1);
    std::string rest = out.substr(query + 1);
    size_t fragment = rest.find('#');
    if (fragment == std::string::npos) return head + dispatcherRequestsRedactedPairs(rest);
    return head + dispatcherRequestsRedactedPairs(rest.substr(0, fragment)) + "#" +
           dispatcherRequestsRedactedPairs(rest.substr(fragment + 1));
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
    if (NURL::URLWithString(text)) return QDTypedAddressKind::kURL;
    if (qdParseQuickConnectString(text).status.isOK()) return QDTypedAddressKind::kQuickConnect;
    if (dispatcherRequestsLooksLikeLink(dispatcherRequestsText(text))) return QDTypedAddressKind::kBadLink;
    return QDTypedAddressKind::kUnreadable;
}
