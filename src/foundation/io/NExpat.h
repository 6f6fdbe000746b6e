// The one way this library sets up expat for outside input: no entity declarations (a document that
// declares entities is refused, which stops entity-expansion bombs), no external entities or
// external DTD loading, no silently skipped entity references. Clients derive their handler state
// from NExpatClient and call `stop` to end a parse with a reason.
#pragma once

#include <expat.h>

#include <cstdint>
#include <string>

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
