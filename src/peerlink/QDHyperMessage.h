// One control message of the peer data path: the exchange between this side and the remote side,
// through the gateway's tunnel streams, by which the two learn each other's addresses, choose the
// transport and start the tunnel. A message has a kind (request or response), a name and a body.
//
// Wire form: one dictionary, "type" ("request" or "response"), "message" (the name) and every entry of
// the body, sent as one frame of a property-list message stream (NIOPlistStream.h). A received
// dictionary gives a message when "type" and "message" are both strings; its body is then the whole
// dictionary, "type" and "message" included, so a message read and written back gives an equal
// dictionary.
//
// Immutable after construction; usable from any thread. The description, made for log lines, shows
// the values of secret keys ("token", "cryptkey") as "<REDACTED>" at every depth.
#pragma once

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDHyperMessage : public NObject {
    N_OBJECT(QDHyperMessage)
public:
    static NRef<QDHyperMessage> requestWithName(NString* name, NDictionary* body);
    static NRef<QDHyperMessage> responseWithName(NString* name, NDictionary* body);
    // The message a received dictionary carries, or null when "type" or "message" is not a string.
    // "type" equal to "request" makes a request; any other string a response.
    static NRef<QDHyperMessage> messageWithDictionary(NDictionary* dictionary);

    void* cast(const char* token) override;
    // "QDHyperMessage " and the name, then a space and the body (secrets redacted) when there is one.
    NRef<NString> description() override;

    // A new dictionary: "type", "message", then every entry of the body (an equal key replaces them).
    NRef<NMutableDictionary> dictionary();

    bool isRequest() const { return isRequest_; }
    NRef<NString> name() const { return name_; }
    // The body as given (not copied), or null.
    NRef<NDictionary> body() const { return body_; }
    // True when the name is the text.
    bool hasName(const char* text);

    // A copy of the dictionary for log lines: the values of "token" and "cryptkey" replaced by
    // "<REDACTED>" at every depth (arrays included). Null for null.
    static NRef<NObject> redactedForLog(NObject* value);

protected:
    QDHyperMessage(bool isRequest, NString* name, NDictionary* body);
    ~QDHyperMessage() override = default;

private:
    const bool isRequest_;
    const NRef<NString> name_;
    const NRef<NDictionary> body_;
};
