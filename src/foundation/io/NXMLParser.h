// A small XML tree over expat: parse a document from data into elements.
//
//     NRef<NXMLParser> parser = NXMLParser::parserWithData(data);
//     NRef<NXMLElement> root;
//     if (parser->parse(&root) != 0) ... not well-formed ...
//
// Names are kept as written, namespace prefix included ("sparkle:version"). An element's text is the
// character data directly inside it (entities and CDATA sections resolved, child elements' text not
// included), or null when it holds none. The document comes from outside: entity declarations,
// external entities and nesting deeper than kNXMLMaxDepth are refused.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NData;
class NDictionary;
class NMutableArray;
class NMutableDictionary;
class NString;

constexpr int32_t kNXMLMaxDepth = 512;

// The default limit of one attribute value and of one element's character data, in bytes of UTF-8.
// 16 MiB is far above any document this client reads (update feeds, settings), and bounds what one
// hostile document can make the parser hold for a single value to a few times that.
constexpr uint64_t kNXMLDefaultMaxTokenLength = uint64_t(16) << 20;

class NXMLElement : public NObject {
    N_OBJECT(NXMLElement)
public:
    NXMLElement(NString* name, NDictionary* attributes);
    void* cast(const char* token) override;
    // "<name>" with the number of attributes and children.
    NRef<NString> description() override;

    NString* name() const { return name_; }
    // The character data, or null.
    NRef<NString> text() const;
    // Attribute name to value text; empty when there are none.
    NDictionary* attributes() const;
    // The child elements in document order.
    NArray* children() const;
    // The first child element with that name, or null.
    NRef<NXMLElement> firstChildNamed(NString* name) const;
    // The value of an attribute, or null.
    NRef<NString> attributeNamed(NString* name) const;

    // Building (the parser's use).
    void setText(NString* text);
    void addChild(NXMLElement* child);

protected:
    ~NXMLElement() override;

private:
    NString* name_;            // retained
    NDictionary* attributes_;  // retained
    NMutableArray* children_;  // retained
    NString* text_ = nullptr;  // retained; null when there is no character data
};

class NXMLParser : public NObject {
    N_OBJECT(NXMLParser)
public:
    explicit NXMLParser(NData* data);
    static NRef<NXMLParser> parserWithData(NData* data);
    void* cast(const char* token) override;

    // Parses the document: 0 and the root element, or a negative status (NResultFail) when it is not
    // well-formed or was refused, with one log line (tag "NXMLParser") saying why. `root` may be null.
    NResult parse(NRef<NXMLElement>* root);
    // The root element of the last successful parse, or null.
    NRef<NXMLElement> rootElement() const { return NRef<NXMLElement>(root_); }
    // Why the last parse failed ("line N: reason"), or null.
    NRef<NString> errorDescription() const;
    // A longer attribute value or character data of one element makes the parse fail (set before
    // parse; kNXMLDefaultMaxTokenLength until then).
    void setMaxTokenLength(uint64_t bytes) { maxTokenLength_ = bytes; }
    uint64_t maxTokenLength() const { return maxTokenLength_; }

protected:
    ~NXMLParser() override;

private:
    NData* data_;                  // retained
    NXMLElement* root_ = nullptr;  // retained
    NString* error_ = nullptr;     // retained
    uint64_t maxTokenLength_ = kNXMLDefaultMaxTokenLength;
};
