// The request value: a URL, a method, an HTTP version, a header, and a body or a list of form parts.
// Every HTTP client of the program fills one in and hands it to a connection; the server builds one
// from each parsed request message. `NMutableHTTPRequest` is the form assembled step by step.
//
// "Host" is the URL's host with ":" and the port, the scheme's default port included. A plain
// `NHTTPRequest` sets it only when it is made without a header; the mutable request always sets it.
//
// Wire bytes: the request target is "host:port" for "CONNECT", the absolute URL (without user
// information or fragment) for a request to an HTTP proxy, else the path ("/" when empty) with the
// query; the fragment is never sent. A body is sent with "Content-Length" equal to its length; form
// parts as a "multipart/form-data" body. Nothing else is added. A start line or field holding a line
// break gives no bytes (null).
//
// The body data and the form parts are shared, not copied: do not change them while a connection
// writes the request. A plain value object without a lock.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "http/NHTTPHeader.h"

class NHTTPMessage;
class NMIMENode;
class NMutableDictionary;

class NHTTPRequest : public NObject {
    N_OBJECT(NHTTPRequest)
public:
    // A given header is copied; without one the header gets the "Host" field. The parts list is
    // copied (the nodes are shared).
    NHTTPRequest(NURL* url, NString* method, NString* version, NHTTPHeader* header, NData* body,
                 NArray* parts);
    // "GET" when the method is null, "HTTP/1.1", "Host" set.
    static NRef<NHTTPRequest> requestWithURL(NURL* url, NString* method);
    // The request of a parsed request message, sharing the message's body (so bytes that still
    // arrive appear in it). Null for a response, a relative target without "Host", a target that is
    // neither a path nor an absolute "http"/"https" URL, or a URL that does not parse.
    static NRef<NHTTPRequest> requestFromMessage(NHTTPMessage* message);

    void* cast(const char* token) override;
    // The wire bytes as text with secret field values hidden; "NHTTPRequest" when they are not UTF-8.
    NRef<NString> description() override;
    NRef<NObject> copy() override;
    NRef<NObject> mutableCopy() override;

    NRef<NURL> URL() { return url_; }
    NRef<NString> method() { return method_; }
    NRef<NString> version() { return version_; }
    // The live header.
    NRef<NHTTPHeader> header() { return header_; }
    NRef<NData> body() { return body_; }
    NRef<NMutableArray> bodyParts() { return parts_; }

    // Whether the request carries the Basic credentials of the user and password: an "Authorization"
    // value of "Basic" (exactly), one separating character, then the base64 text (padding included)
    // of the UTF-8 bytes of user ":" password. The texts are compared in constant time. Without a
    // user or a password there is nothing to check against, and the answer is
    // `openWithoutCredentials`: an owner serves everyone only when it asks for that.
    bool isAuthorizedBasic(NString* user, NString* password, bool openWithoutCredentials = false);

    // The target written in the request line (see above).
    NRef<NString> requestTarget(bool absoluteForm);
    // The wire bytes; absoluteForm for a request that goes to an HTTP proxy. Null when a part of the
    // request holds a line break.
    NRef<NData> serializedData(bool absoluteForm);
    // Parameters from the query, a form or JSON body of a "POST", and the form parts (a part with a
    // file name stands for itself, others give their body as text).
    NRef<NMutableDictionary> parameters();
    // One "application/x-www-form-urlencoded" component decoded ("+" is a space); null when a "%"
    // sequence does not decode as UTF-8.
    static NRef<NString> decodeFormComponent(NString* component);
    // The "Host" value of a URL: host, ":" and the port when the URL has one.
    static NRef<NString> hostFieldValue(NURL* url);

protected:
    ~NHTTPRequest() override;
    NRef<NHTTPMessage> message(bool absoluteForm);

    NRef<NURL> url_;
    NRef<NString> method_;
    NRef<NString> version_;
    NRef<NHTTPHeader> header_;
    NRef<NData> body_;
    NRef<NMutableArray> parts_;
};

class NMutableHTTPRequest : public NHTTPRequest {
    N_OBJECT(NMutableHTTPRequest)
public:
    // As NHTTPRequest, but "Host" is always set from the URL (the value under exactly "Host" replaced).
    NMutableHTTPRequest(NURL* url, NString* method, NString* version, NHTTPHeader* header, NData* body,
                        NArray* parts);
    // "GET" and "HTTP/1.1" for null method and version; no parts.
    static NRef<NMutableHTTPRequest> requestWithURL(NURL* url, NString* method, NString* version,
                                                    NHTTPHeader* header, NData* body);

    void* cast(const char* token) override;

    // Replaces the URL; "Host" stays as it is.
    void setURL(NURL* url);
    void setMethod(NString* method);
    void setVersion(NString* version);
    // Replaces the body (shared). A "multipart/form-data" body (by the header's "Content-Type") is also
    // read into parts, which replace the list when it reads.
    void setBody(NData* body);
    void addBodyPart(NMIMENode* part);
    // The list itself becomes the parts (not a copy).
    void setBodyParts(NMutableArray* parts);

    // The boundary of a "multipart/form-data" content type (quotes removed), or null.
    static NRef<NString> multipartBoundary(NString* contentType);

protected:
    ~NMutableHTTPRequest() override = default;
};
