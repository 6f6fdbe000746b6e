#include "foundation/io/NExpat.h"

#include <climits>

namespace {

void XMLCALL refuseEntityDeclaration(void* userData, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<NExpatClient*>(userData)->stop("entity declarations are not accepted");
}

void XMLCALL refuseSkippedEntity(void* userData, const XML_Char*, int) {
    static_cast<NExpatClient*>(userData)->stop("reference to an undeclared entity");
}

int XMLCALL refuseExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*, const XML_Char*,
                                 const XML_Char*) {
    static_cast<NExpatClient*>(XML_GetUserData(parser))->error = "external entities are not loaded";
    return XML_STATUS_ERROR;
}

}  // namespace

XML_Parser nexpatCreate(NExpatClient* client) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return nullptr;
    client->parser = parser;
    XML_SetUserData(parser, client);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetEntityDeclHandler(parser, refuseEntityDeclaration);
    XML_SetSkippedEntityHandler(parser, refuseSkippedEntity);
    XML_SetExternalEntityRefHandler(parser, refuseExternalEntity);
    return parser;
}

bool nexpatParse(NExpatClient* client, const uint8_t* bytes, uint64_t length) {
    XML_Parser parser = client->parser;
    // expat copies what it is given into its own buffer and keeps there only what it has not yet
    // parsed, so pieces of a few MiB keep that copy near the longest single token instead of the whole
    // document. Much smaller pieces would make it rescan a long token once per piece.
    constexpr uint64_t kChunk = uint64_t(4) << 20;
    uint64_t done = 0;
    do {
        uint64_t n = length - done < kChunk ? length - done : kChunk;
        bool last = done + n == length;
        XML_Status status = XML_Parse(parser, reinterpret_cast<const char*>(bytes + done), int(n), last);
        if (status != XML_STATUS_OK || !client->error.empty()) {
            std::string why = client->error;
            if (why.empty()) why = XML_ErrorString(XML_GetErrorCode(parser));
            client->error = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + why;
            return false;
        }
        done += n;
    } while (done < length);
    return true;
}
