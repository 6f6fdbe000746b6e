// The HTTP message parser and what reads parsed messages: requests with their parameters and
// multipart bodies, responses, Set-Cookie values and Digest challenges.
//
// The first byte chooses the mode: bit 0 parses a request (else a response), bit 1 stops at the
// header, bits 2 to 7 give the size of the pieces the rest is fed in (1 to 64 bytes). Invariants: the
// parser never takes more than it was given; a message it completes, written out again, parses back
// to a complete message with the same start line and body.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "http/NHTTPAuthChallenge.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"

namespace {

NRef<NHTTPMessage> emptyMessage(bool request) {
    return request ? NHTTPMessage::emptyRequestMessage() : NHTTPMessage::emptyResponseMessage();
}

// Feeds the bytes in pieces; answers the bytes taken.
uint64_t feedInPieces(NHTTPMessage* message, const uint8_t* bytes, uint64_t size, uint64_t piece,
                      bool headerOnly) {
    uint64_t taken = 0;
    while (taken < size && !message->isComplete()) {
        const uint64_t n = size - taken < piece ? size - taken : piece;
        uint64_t consumed = 0;
        NResult result = message->appendBytes(bytes + taken, n, &consumed, headerOnly);
        FUZZ_CHECK(consumed <= n);
        if (result != NResultOK) break;
        taken += consumed;
        if (consumed < n) break;
    }
    return taken;
}

void readParsedRequest(NHTTPMessage* message) {
    NRef<NHTTPRequest> request = NHTTPRequest::requestFromMessage(message);
    if (!request) return;
    NRef<NMutableHTTPRequest> editable = ncast<NMutableHTTPRequest>(request->mutableCopy());
    editable->setBody(message->body().get());  // reads a multipart body into parts
    (void)editable->parameters();
    (void)editable->serializedData(false);
    (void)editable->description();
}

void readParsedResponse(NHTTPMessage* message) {
    NRef<NHTTPResponse> response = NHTTPResponse::responseFromMessage(message);
    FUZZ_CHECK(response);
    (void)response->serializedData();
    NRef<NMutableArray> cookies = message->header()->valuesForField(NSTR("Set-Cookie"));
    for (uint64_t i = 0; i < cookies->count(); ++i) {
        NRef<NHTTPCookie> cookie = NHTTPCookie::cookieWithSetCookieValue(
            ncast<NString>(cookies->objectAtIndexNoRetain(i)), NSTR("h.example"), NSTR("/a/b"));
        if (cookie) (void)cookie->headerValue();
    }
    if (NRef<NString> challenge = message->header()->valueForField(NSTR("WWW-Authenticate")))
        (void)NHTTPDigestAuthChallenge::parseChallengeParameters(challenge.get());
}

// A complete message written out parses back the same.
void checkRoundTrip(NHTTPMessage* message, bool request) {
    NRef<NData> wire = message->serializedData();
    if (!wire) return;  // a part held a line break: refused
    NRef<NHTTPMessage> again = emptyMessage(request);
    uint64_t consumed = 0;
    NResult result = again->appendBytes(wire->bytes(), wire->length(), &consumed, false);
    FUZZ_CHECK(result == NResultOK);
    FUZZ_CHECK(again->isComplete());
    FUZZ_CHECK(consumed == wire->length());
    FUZZ_CHECK(again->statusCode() == message->statusCode());
    FUZZ_CHECK(nisEqualObjects(again->method().get(), message->method().get()));
    FUZZ_CHECK(nisEqualObjects(again->path().get(), message->path().get()));
    FUZZ_CHECK(again->body()->isEqual(message->body().get()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 1) return 0;
    const bool request = (bytes[0] & 1) != 0;
    const bool headerOnly = (bytes[0] & 2) != 0;
    const uint64_t piece = (bytes[0] >> 2) + 1u;
    const uint8_t* input = bytes + 1;
    const uint64_t length = size - 1;

    NRef<NHTTPMessage> whole = emptyMessage(request);
    uint64_t consumed = 0;
    NResult result = whole->appendBytes(input, length, &consumed, headerOnly);
    FUZZ_CHECK(consumed <= length);
    (void)whole->description();

    NRef<NHTTPMessage> pieces = emptyMessage(request);
    FUZZ_CHECK(feedInPieces(pieces.get(), input, length, piece, headerOnly) <= length);

    if (result != NResultOK || !whole->hasHeader()) return 0;
    if (request)
        readParsedRequest(whole.get());
    else
        readParsedResponse(whole.get());
    if (whole->isComplete()) checkRoundTrip(whole.get(), request);
    return 0;
}
