// One part of a "multipart/form-data" body (RFC 7578): its header fields, the form field's name, an
// optional file name and the body bytes; with the writer and the reader of whole multipart bodies.
//
// Field names are looked up in lower case ("content-disposition", "content-type"); names read from a
// body are stored in lower case.
//
// Writing: each part gets "Content-Disposition: form-data; name=..." (with "; filename=..." when it
// has one), its "Content-Type" when it has one, and every other field of its own with its own value.
// Names and file names are written as quoted strings, a double quote or backslash in them escaped
// with a backslash; a carriage return or line feed in any name or value refuses the whole body (it
// would let the text start a header line or a part of its own). The boundary is 8 random letters from
// "a" to "y", drawn again while any part's body contains it.
//
// Reading: the body must start with "--" and the boundary; every part runs to the next CRLF, "--" and
// the boundary; the last delimiter is followed by "--" and CRLF. Anything else gives no parts.
//
// A plain value object without a lock.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class NArray;
class NMutableArray;
class NMutableDictionary;

class NMIMENode : public NObject {
    N_OBJECT(NMIMENode)
public:
    NMIMENode();
    static NRef<NMIMENode> node();
    // A part with the text's UTF-8 bytes as body and "text/plain; charset=utf-8" as content type.
    static NRef<NMIMENode> textPartWithName(NString* name, NString* text);

    void* cast(const char* token) override;

    // The live field dictionary.
    NRef<NMutableDictionary> headerFields();
    // Stores the value under exactly that name.
    void setHeaderField(NString* value, NString* name);
    NRef<NString> contentType();
    void setContentType(NString* type);
    NRef<NData> body() { return body_; }
    // Stores the body and, when the part has a "content-disposition" field, takes name and filename
    // from it (null when it does not name them).
    void setBody(NData* body);
    NRef<NString> name() { return name_; }
    void setName(NString* name);
    NRef<NString> filename() { return filename_; }
    void setFilename(NString* filename);

    // A parameter of the "content-disposition" field: the value after "parameter=", unquoted. Null when
    // the field or the parameter is missing.
    NRef<NString> dispositionParameter(NString* parameter);
    // Fills the fields from the header text of one part (lines ended by CRLF, up to an empty line):
    // true at the empty line, false at a line without ":" or text without an end. Fields stored before
    // a failure stay.
    bool parseHeaderFields(NString* headerText);

    // The multipart body of the parts and its boundary (written to `boundary` when given); null when a
    // name or value holds a line break. A list without parts gives only the closing delimiter.
    static NRef<NMutableData> serializeParts(NArray* parts, NRef<NString>* boundary);
    // The parts of a multipart body; null when it does not follow the layout.
    static NRef<NMutableArray> partsFromData(NData* body, NString* boundary);

protected:
    ~NMIMENode() override = default;

private:
    static NRef<NString> randomBoundary();
    // Appends the part's delimiter line and header, or answers false for a field with a line break.
    bool appendHead(NMutableData* out, NString* boundary, bool first);

    NRef<NMutableDictionary> fields_;
    NRef<NData> body_;
    NRef<NString> name_;
    NRef<NString> filename_;
};
