#include "foundation/io/NXMLParser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NExpat.h"
#include "foundation/text/NString.h"

// ---------------------------------------------------------------------------------------------------
// NXMLElement

NXMLElement::NXMLElement(NString* name, NDictionary* attributes)
    : name_(name),
      attributes_(attributes),
      children_(NRef<NMutableArray>::adoptNew(new NMutableArray()).detach()) {
    name_->retain();
    attributes_->retain();
}

NXMLElement::~NXMLElement() {
    name_->release();
    attributes_->release();
    children_->release();
    if (text_) text_->release();
}

void* NXMLElement::cast(const char* token) {
    N_CAST_AS(NXMLElement)
    return NObject::cast(token);
}

NRef<NString> NXMLElement::description() {
    return NString::stringWithCFormat("<%s> (%llu attributes, %llu children)", name_->UTF8String(),
                                      (unsigned long long)attributes_->count(),
                                      (unsigned long long)children_->count());
}

NRef<NString> NXMLElement::text() const {
    return NRef<NString>(text_);
}

NDictionary* NXMLElement::attributes() const {
    return attributes_;
}

NArray* NXMLElement::children() const {
    return children_;
}

NRef<NXMLElement> NXMLElement::firstChildNamed(NString* name) const {
    uint64_t n = children_->count();
    for (uint64_t i = 0; i < n; ++i) {
        NXMLElement* child = ncast<NXMLElement>(children_->objectAtIndexNoRetain(i));
        if (child && child->name_->isEqual(name)) return NRef<NXMLElement>(child);
    }
    return nullptr;
}

NRef<NString> NXMLElement::attributeNamed(NString* name) const {
    return attributes_->stringForKey(name);
}

void NXMLElement::setText(NString* text) {
    if (text) text->retain();
    if (text_) text_->release();
    text_ = text;
}

void NXMLElement::addChild(NXMLElement* child) {
    children_->addObject(child);
}

// ---------------------------------------------------------------------------------------------------
// NXMLParser

namespace {

class TreeBuilder : public NExpatClient {
public:
    explicit TreeBuilder(uint64_t maxTokenLength) : maxToken_(maxTokenLength) {}

    std::vector<NXMLElement*> stack;  // borrowed: each is held by its parent or by root
    // The character data of each open element, made into its string when the element ends. An
    // element's text may be cut by child elements, so each open one has its own.
    std::vector<NExpatText> texts;
    NRef<NXMLElement> root;

    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<TreeBuilder*>(self)->start(name, attributes);
    }
    static void XMLCALL onEnd(void* self, const XML_Char*) {
        TreeBuilder* b = static_cast<TreeBuilder*>(self);
        if (b->stack.empty()) return;
        NExpatText& text = b->texts.back();
        if (text.started()) {
            NRef<NString> s = text.take();
            if (!s) return b->stop("text is not UTF-8");
            b->stack.back()->setText(s.get());
        }
        b->stack.pop_back();
        b->texts.pop_back();
    }
    static void XMLCALL onText(void* self, const XML_Char* s, int n) {
        TreeBuilder* b = static_cast<TreeBuilder*>(self);
        if (b->stack.empty() || !b->error.empty()) return;
        NExpatText& text = b->texts.back();
        // Checked as the text arrives, so overlong text is refused before it is held.
        if (uint64_t(n) > b->maxToken_ - std::min(text.byteCount(), b->maxToken_))
            return b->stop("text longer than the limit of " + std::to_string(b->maxToken_) + " bytes");
        text.append(s, uint64_t(n));
    }

private:
    void start(const char* name, const char** attributes) {
        if (stack.size() >= uint64_t(kNXMLMaxDepth)) return stop("nesting too deep");
        for (const char** a = attributes; a && a[0] && a[1]; a += 2)
            if (std::strlen(a[1]) > maxToken_)
                return stop(std::string("attribute ") + a[0] + " longer than the limit of " +
                            std::to_string(maxToken_) + " bytes");
        NRef<NMutableDictionary> attrs = NMutableDictionary::dictionary();
        for (const char** a = attributes; a && a[0] && a[1]; a += 2) {
            NRef<NString> value = nexpatString(a[1], std::strlen(a[1]));
            if (!value) return stop(std::string("attribute ") + a[0] + " is not UTF-8");
            attrs->setObjectForKey(value.get(), NString::stringWithUTF8String(a[0]).get());
        }
        NRef<NXMLElement> element = nnew<NXMLElement>(NString::stringWithUTF8String(name).get(), attrs.get());
        if (stack.empty())
            root = element;
        else
            stack.back()->addChild(element.get());
        stack.push_back(element.get());
        texts.emplace_back();
    }

    uint64_t maxToken_;
};

}  // namespace

NXMLParser::NXMLParser(NData* data) : data_(data) {
    if (data_) data_->retain();
}

NXMLParser::~NXMLParser() {
    if (data_) data_->release();
    if (root_) root_->release();
    if (error_) error_->release();
}

NRef<NXMLParser> NXMLParser::parserWithData(NData* data) {
    return nnew<NXMLParser>(data);
}

void* NXMLParser::cast(const char* token) {
    N_CAST_AS(NXMLParser)
    return NObject::cast(token);
}

NRef<NString> NXMLParser::errorDescription() const {
    return NRef<NString>(error_);
}

NResult NXMLParser::parse(NRef<NXMLElement>* root) {
    if (root_) root_->release();
    root_ = nullptr;
    if (error_) error_->release();
    error_ = nullptr;

    TreeBuilder builder(maxTokenLength_);
    XML_Parser parser = nexpatCreate(&builder);
    bool ok = false;
    if (!parser) {
        builder.error = "no XML parser";
    } else {
        XML_SetElementHandler(parser, &TreeBuilder::onStart, &TreeBuilder::onEnd);
        XML_SetCharacterDataHandler(parser, &TreeBuilder::onText);
        const uint8_t* bytes = data_ ? data_->bytes() : nullptr;
        uint64_t length = data_ ? data_->length() : 0;
        ok = nexpatParse(&builder, bytes ? bytes : reinterpret_cast<const uint8_t*>(""), length);
        XML_ParserFree(parser);
    }
    if (!ok || !builder.root) {
        error_ = NString::stringWithUTF8String(builder.error.c_str()).detach();
        nlog("NXMLParser", this, kNLogLevelInfo, "xml parse failed (%s).", builder.error.c_str());
        if (root) *root = nullptr;
        return NResultFail;
    }
    root_ = builder.root.detach();
    if (root) *root = NRef<NXMLElement>(root_);
    return NResultOK;
}
