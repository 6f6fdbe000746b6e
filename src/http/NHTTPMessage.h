// One HTTP/1.1 message: built for sending (a request or response whose parts the caller sets, then
// written as wire bytes) or parsed incrementally from received bytes (start line, header fields and a
// body framed by "Content-Length").
//
// Parsing takes bytes in pieces of any size, down to one byte at a time. Lines end with a line feed;
// carriage returns before it are dropped, so "\r\n" and a bare "\n" both end a line. A message without
// "Content-Length" has no body and is complete at the end of its header. Bytes after the message (a
// pipelined next request, tunnel bytes after a "CONNECT" answer, or the body in header-only mode) are
// not consumed: the consumed count tells the caller where they start. Chunked coding, compression and
// bodies that run to the end of the connection are the caller's business.
//
// Limits: a line still unfinished at the end of a call may hold at most kNHTTPMaxLineLength bytes and
// the whole header at most kNHTTPMaxHeaderLength, where every field line counts as at least
// kNHTTPFieldLineCharge bytes, and the header may hold at most as many fields as the message allows
// (all NResultHTTPLineTooLong); "Content-Length" may be at most kNHTTPMaxContentLength
// (NResultHTTPContentLengthTooLarge). A parsed field costs about a hundred bytes of bookkeeping
// besides its text, so the charge keeps the memory of a header within a small factor of the length
// it is counted as, however short its fields are. Two "Content-Length" fields that
// disagree (in different letter cases) are refused: which one frames the body would be a guess, and
// the other side might guess differently.
//
// Writing refuses (null) a start line or field that holds a carriage return or line feed. Nothing is
// added to the header: "Host", "Content-Length" and the rest are the builder's business.
//
// A plain value object without a lock: one thread at a time. A failed parse leaves the message of
// no further use.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "http/NHTTPHeader.h"

class NInputStream;

// A header line, or the whole header, is too long.
constexpr NResult NResultHTTPLineTooLong = -602;
// "Content-Length" is negative or larger than kNHTTPMaxContentLength.
constexpr NResult NResultHTTPContentLengthTooLarge = -603;

// The longest unfinished line held over between two calls of appendBytes.
constexpr uint64_t kNHTTPMaxLineLength = 16384;
// The longest header (start line and field lines with their line ends) accepted.
constexpr uint64_t kNHTTPMaxHeaderLength = 1024 * 1024;
// The least a field line counts for towards the header's length.
constexpr uint64_t kNHTTPFieldLineCharge = 64;
// The largest body "Content-Length" may announce.
constexpr int64_t kNHTTPMaxContentLength = 4294967295LL;

class NHTTPMessage : public NObject {
    N_OBJECT(NHTTPMessage)
public:
    enum class Kind : int32_t {
        parsingRequest = 0,   // a request being parsed
        parsingResponse = 1,  // a response being parsed
        request = 2,          // built, or parsed to completion
        response = 3,
    };
    enum class ParseState : int32_t { startLine = 0, headerFields = 1, body = 2, complete = 3 };

    explicit NHTTPMessage(Kind kind);
    static NRef<NHTTPMessage> requestMessage(NString* method, NString* requestTarget, NString* version);
    static NRef<NHTTPMessage> responseMessage(int32_t statusCode, NString* reasonPhrase, NString* version);
    static NRef<NHTTPMessage> emptyRequestMessage();
    static NRef<NHTTPMessage> emptyResponseMessage();

    void* cast(const char* token) override;
    // The header text with secret values hidden, or "NHTTPMessage" while there is none.
    NRef<NString> description() override;

    // Feeds received bytes. 0 when they were taken (the message may still want more); NResultFail for
    // a built or completed message (nothing consumed), a line that is not UTF-8, a start line without
    // two spaces, a field line without ":", a "Content-Length" that is no number or disagrees with
    // another; NResultHTTPLineTooLong, NResultHTTPContentLengthTooLarge. `consumed` (may be null)
    // receives the bytes taken: lines with their line feeds, a held-over partial line, body bytes.
    // With headerOnly the body is left to the caller.
    NResult appendBytes(const void* bytes, uint64_t length, uint64_t* consumed, bool headerOnly);
    // Reads one byte at a time until the header is complete, so the stream stays at the first body
    // byte. The stream's failure (NResultEOF, NResultTimeout, ...) or the parser's.
    NResult readFromStream(NInputStream* stream);
    // The same until the whole message is complete.
    NResult readCompleteFromStream(NInputStream* stream);

    Kind kind() const { return kind_; }
    ParseState parseState() const { return parseState_; }
    bool isRequest() const { return kind_ == Kind::parsingRequest || kind_ == Kind::request; }
    // Still taking bytes.
    bool isParsing() const { return kind_ == Kind::parsingRequest || kind_ == Kind::parsingResponse; }
    bool hasHeader() const { return parseState_ == ParseState::body || parseState_ == ParseState::complete; }
    bool isComplete() const { return parseState_ == ParseState::complete; }
    // Sets the state complete; a message being parsed becomes a built one.
    void markComplete();
    // The limits of a parsed header, before the first byte: its length (counted as above, at most
    // kNHTTPMaxHeaderLength) and its number of fields (0: as many as the length allows).
    void setHeaderLimits(uint64_t maxLength, uint64_t maxFields);

    NRef<NString> method() { return method_; }
    // The request target: the second word of the request line as sent or received.
    NRef<NString> path() { return target_; }
    NRef<NString> requestTarget() { return target_; }
    NRef<NString> version() { return version_; }
    int32_t statusCode() const { return statusCode_; }
    NRef<NString> reasonPhrase() { return reason_; }
    // The live header.
    NRef<NHTTPHeader> header() { return header_; }
    // The live body; null for a built message without one.
    NRef<NMutableData> body() { return body_; }
    int64_t remainingBodyLength() const { return remainingBodyLength_; }

    void setMethod(NString* method);
    void setPath(NString* target);
    void setVersion(NString* version);
    void setStatusCode(int32_t code) { statusCode_ = code; }
    void setReasonPhrase(NString* phrase);
    // The header becomes a copy of the given one (not null).
    void setHeader(NHTTPHeader* header);
    // A built message's body becomes a copy of the data; null, or a message being parsed, keeps it.
    void setBody(NData* data);

    // Start line, fields and the empty line. Null while a parsed header is incomplete, or when a part
    // holds a line break.
    NRef<NMutableString> headerString();
    // The header text in UTF-8 followed by the body; null as for headerString.
    NRef<NData> serializedData();

protected:
    ~NHTTPMessage() override = default;

private:
    NResult parseLine();
    NResult parseStartLine(NString* line);
    NResult parseFieldLine(NString* line);
    NResult endOfHeader();
    NResult framingLength(int64_t* length);
    NRef<NMutableString> startLineString();
    // Takes body bytes; answers how many.
    uint64_t appendBody(const uint8_t* bytes, uint64_t length);

    Kind kind_;
    NRef<NString> method_;
    NRef<NString> version_;
    int32_t statusCode_ = 0;
    NRef<NString> target_;
    NRef<NString> reason_;
    NRef<NMutableData> body_;
    NRef<NHTTPHeader> header_;
    ParseState parseState_ = ParseState::startLine;
    NRef<NMutableData> lineBuffer_;
    int64_t remainingBodyLength_ = 0;
    uint64_t headerLength_ = 0;  // as counted against the limit
    uint64_t fieldCount_ = 0;
    uint64_t maxHeaderLength_ = kNHTTPMaxHeaderLength;
    uint64_t maxFields_ = 0;
};
