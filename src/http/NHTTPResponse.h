// The response value: what the server's owner builds and hands to the server, and what the client,
// the proxy client and WebSocket receive from the message parser.
//
// The body is either text (appended by the builders, written as UTF-8) or data; setting one clears
// the other. Writing sets "Content-Length" to the body's length when there is a body, then copies the
// caller's header fields over it, so a caller's own "Content-Length" wins. "Date", "Server" and
// "Connection" are the server's business.
//
// A plain value object without a lock: built by one thread, then handed over.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "http/NHTTPHeader.h"

class NHTTPMessage;

// The status that accepts an upgrade of the connection (to WebSocket).
constexpr int32_t kNHTTPStatusSwitchingProtocols = 101;

class NHTTPResponse : public NObject {
    N_OBJECT(NHTTPResponse)
public:
    // The reason phrase defaults to the table's text of the code, the version to "HTTP/1.1"; the
    // header is a copy of the given one, or empty.
    NHTTPResponse(int32_t statusCode, NString* reasonPhrase, NString* version, NHTTPHeader* header);

    // Status 200, no body.
    static NRef<NHTTPResponse> response();
    static NRef<NHTTPResponse> responseWithStatus(int32_t statusCode, NString* reasonPhrase, NString* version,
                                                  NHTTPHeader* header);
    // Status 200 with the text as body.
    static NRef<NHTTPResponse> responseWithBody(NString* text);
    static NRef<NHTTPResponse> responseWithBodyAndStatus(NString* text, int32_t statusCode);
    // The data as body, with "Content-Type" set.
    static NRef<NHTTPResponse> responseWithBodyTypeAndStatus(NData* data, NString* contentType,
                                                             int32_t statusCode);
    // Status, reason phrase, version and a copy of the header of a parsed response message; no body.
    // Null for null or a request message.
    static NRef<NHTTPResponse> responseFromMessage(NHTTPMessage* message);
    // The standard text of a status code; "Unknown" for codes outside the table.
    static NRef<NString> reasonPhraseForStatusCode(int32_t statusCode);

    void* cast(const char* token) override;
    // The wire bytes as text, with secret field values hidden; null when they are not UTF-8.
    NRef<NString> description() override;

    int32_t statusCode() const { return statusCode_; }
    void setStatusCode(int32_t code) { statusCode_ = code; }
    NRef<NString> reasonPhrase() { return reason_; }
    void setReasonPhrase(NString* phrase);
    NRef<NString> version() { return version_; }
    void setVersion(NString* version);
    // The live header.
    NRef<NHTTPHeader> header() { return header_; }
    // Clears the data body and appends the text to the text body.
    void appendBodyText(NString* text);
    // Clears the text body; the data (shared, or null) becomes the body.
    void setBodyData(NData* data);
    NRef<NMutableString> bodyText() { return text_; }
    NRef<NData> bodyData() { return data_; }
    // The body's bytes: the data, or the text's UTF-8 bytes when it is not empty; null without body.
    NRef<NData> body();

    // Status line, fields, empty line, body. Null when a field or the reason phrase holds a line break.
    NRef<NData> serializedData();

protected:
    ~NHTTPResponse() override = default;

private:
    NRef<NHTTPMessage> message();

    int32_t statusCode_;
    NRef<NString> version_;
    NRef<NString> reason_;
    NRef<NHTTPHeader> header_;
    NRef<NMutableString> text_;
    NRef<NData> data_;
};
