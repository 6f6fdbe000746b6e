// The one way this library sets up expat for outside input: no entity declarations (a document that
// declares entities is refused, which stops entity-expansion bombs), no external entities or
// external DTD loading, no silently skipped entity references. Clients derive their handler state
// from NExpatClient and call `stop` to end a parse with a reason.
#pragma once

#include <expat.h>

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"

class NString;

struct NExpatClient {
    XML_Parser parser = nullptr;
    std::string error;  // set by stop, or by nexpatParse from expat's own error

    // Ends the parse with the reason (the first reason is kept).
    void stop(const std::string& why) {
        if (error.empty()) error = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

// A parser whose user data is the client (client->parser is set). Null when expat cannot make one.
XML_Parser nexpatCreate(NExpatClient* client);
// Feeds all bytes as one document. True when the document is well-formed and no handler stopped.
// On failure client->error says why (with the line number).
bool nexpatParse(NExpatClient* client, const uint8_t* bytes, uint64_t length);

// A string of text expat handed over whole (an attribute value), in a block of exactly its size: the
// units are counted first, so making it costs the string and nothing more. Null when it is not
// well-formed UTF-8.
NRef<NString> nexpatString(const char* utf8, uint64_t length);

// Character data made into a string as expat hands it over: each piece is decoded straight into the
// UTF-16 block that becomes the string, so a long text never exists as UTF-8 and UTF-16 at once.
// A sequence split between two pieces is completed from the next one.
class NExpatText {
public:
    NExpatText() = default;
    ~NExpatText();
    NExpatText(NExpatText&& other) noexcept;
    NExpatText& operator=(NExpatText&& other) noexcept;
    NExpatText(const NExpatText&) = delete;
    NExpatText& operator=(const NExpatText&) = delete;

    void append(const char* utf8, uint64_t length);
    // Whether any piece came, even an empty one.
    bool started() const { return started_; }
    // The bytes of UTF-8 appended so far, the measure of the limits.
    uint64_t byteCount() const { return bytes_; }
    // The text, or null when it was not well-formed UTF-8 (expat hands over only well-formed text).
    // Empties this for the next text.
    NRef<NString> take();
    void clear();

private:
    char16_t* units_ = nullptr;
    uint64_t count_ = 0;
    uint64_t capacity_ = 0;  // units
    uint64_t bytes_ = 0;
    char pending_[4] = {};  // the start of a sequence the last piece cut
    uint32_t pendingCount_ = 0;
    bool started_ = false;
    bool bad_ = false;
};
