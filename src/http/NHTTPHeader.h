// The header fields of one HTTP/1.1 message: a dictionary from field name to value.
//
// Names are stored as given; two names that differ only in letter case are two fields. Only
// `valueForField` and `valuesForField` (and the message parser) ignore letter case; the typed accessors
// look up "Content-Type", "Content-Length" and "Authorization" in exactly that spelling. Fields are
// written in the dictionary's enumeration order, which is not the order of insertion.
//
// A field added again under the same name is joined into one value with ", ", as HTTP allows, but the
// header also remembers each line's own value: "Set-Cookie" cannot be joined (its dates hold commas),
// so its lines are written, and handed to the cookie jar, one by one.
//
// Writing refuses a name or value that holds a carriage return or line feed: such text would end the
// field early and let whoever chose it add fields of their own. The description hides the values of
// the fields that carry secrets ("Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie").
//
// A plain value object without a lock: one thread at a time.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NMutableArray;
class NMutableDictionary;
class NMutableString;
class NDictionary;
class NString;

class NHTTPHeader : public NObject {
    N_OBJECT(NHTTPHeader)
public:
    // The fields become a mutable copy of the given dictionary (empty for null).
    explicit NHTTPHeader(NDictionary* fields = nullptr);
    // A new, empty header.
    static NRef<NHTTPHeader> header();

    void* cast(const char* token) override;
    // The field dictionary's description, with the values of secret-bearing fields replaced.
    NRef<NString> description() override;
    // A new header with a mutable copy of the fields (and of each line's own value).
    NRef<NObject> mutableCopy() override;
    NRef<NHTTPHeader> headerCopy();

    // The live field dictionary (not a copy).
    NRef<NMutableDictionary> fields();
    // The value of the first field, in enumeration order, whose name equals `name` ignoring case.
    NRef<NString> valueForField(NString* name);
    // Each line's own value of every field whose name equals `name` ignoring case, in enumeration
    // order of the names and arrival order of the lines. Empty when there is none.
    NRef<NMutableArray> valuesForField(NString* name);
    // Stores the value under exactly that name, replacing what that name held. A null value is stored
    // as an entry without a value.
    void setValueForField(NString* name, NString* value);
    // Joins the value to a string held under exactly that name with ", "; otherwise as setValueForField.
    void addValueForField(NString* name, NString* value);
    // Drops the field of exactly that name.
    void removeField(NString* name);

    NRef<NString> contentType();
    void setContentType(NString* value);
    // The "Content-Type" value up to its first ";" (untrimmed); null without the field.
    NRef<NString> mimeType();
    // "Content-Length" read as a decimal number; -1 when absent or not a number.
    int64_t contentLength();
    void setContentLength(int64_t length);
    // "Authorization: Basic " and the base64 text of the UTF-8 bytes of user ":" password (RFC 7617).
    void setBasicAuthorization(NString* user, NString* password);
    // The value that setBasicAuthorization stores: "Basic " and the base64 text.
    static NRef<NMutableString> basicAuthorizationValue(NString* user, NString* password);

    // Appends "name: value\r\n" for every field, each with its own value (and one line per value of
    // "Set-Cookie"). NResultFail, with nothing appended, when a name or value holds CR or LF.
    NResult appendFieldLines(NMutableString* text);
    // Appends the lines for a log: secret values shown as "<REDACTED>"; nothing is refused.
    void appendRedactedFieldLines(NMutableString* text);

    // True when the text holds neither a carriage return nor a line feed (null counts as safe).
    static bool isSafeFieldText(NString* text);
    // True for the fields whose values are secrets.
    static bool isSecretField(NString* name);

protected:
    ~NHTTPHeader() override = default;

private:
    NResult appendLines(NMutableString* text, bool redacted);
    // The values of the lines that built the field's current value, or null for a field of one line
    // and when the field was changed through the live dictionary since.
    NRef<NMutableArray> linesOfField(NString* name, NObject* currentValue);

    NRef<NMutableDictionary> fields_;
    // name -> FieldLines, for fields of more than one line only: each line's own value and the joined
    // value it produced.
    NRef<NMutableDictionary> lines_;
};
