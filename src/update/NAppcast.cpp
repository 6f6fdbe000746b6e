#include "update/NAppcast.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NXMLParser.h"
#include "foundation/text/NString.h"

int32_t nappcastReadItem(NData* data, NRef<NDictionary>* item) {
    if (item) *item = nullptr;
    if (!data) return kNAppcastNotWellFormed;
    NRef<NXMLParser> parser = NXMLParser::parserWithData(data);
    NRef<NXMLElement> root;
    if (!parser || parser->parse(&root) != NResultOK || !root) return kNAppcastNotWellFormed;
    NArray* channels = root->children();
    const uint64_t channelCount = channels ? channels->count() : 0;
    for (uint64_t c = 0; c < channelCount; ++c) {
        NXMLElement* channel = ncast<NXMLElement>(channels->objectAtIndexNoRetain(c));
        if (!channel || !channel->name() || !channel->name()->isEqual(NSTR("channel"))) continue;
        NRef<NXMLElement> first = channel->firstChildNamed(NSTR("item"));
        if (!first) continue;
        NRef<NMutableDictionary> fields = NMutableDictionary::dictionary();
        NArray* children = first->children();
        const uint64_t childCount = children ? children->count() : 0;
        for (uint64_t i = 0; i < childCount; ++i) {
            NXMLElement* child = ncast<NXMLElement>(children->objectAtIndexNoRetain(i));
            if (!child || !child->name()) continue;
            if (child->name()->isEqual(NSTR("enclosure"))) {
                fields->setObjectForKey(child->attributes(), child->name());
            } else if (NRef<NString> text = child->text()) {
                fields->setObjectForKey(text.get(), child->name());
            }
        }
        if (item) *item = fields;
        return 0;
    }
    return kNAppcastNoItem;
}
