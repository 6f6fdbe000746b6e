// The reader of anchor tags in label texts that remote servers send. Whatever it answers is whole:
// either nothing (a link never closed) or parts whose texts, joined, are the input less its tags, so
// never longer than the input, and each part a text of its own; a link without a target of its own
// is its run's text.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "ngl/scene/NGLLinkLabel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NString> text = NString::stringWithBytes(bytes, size, NStringEncodingUTF8);
    if (!text) return 0;
    NRef<NArray> parts = NGLLinkLabel::parseLinkText(text.get());
    if (!parts) return 0;
    FUZZ_CHECK(parts->count() > 0);
    uint64_t total = 0;
    for (uint64_t i = 0; i < parts->count(); ++i) {
        auto* part = ncast<NGLLinkLabelPart>(parts->objectAtIndexNoRetain(i));
        FUZZ_CHECK(part && part->text());
        FUZZ_CHECK(parts->count() == 1 || part->text()->length() > 0);
        total += part->text()->length();
        if (part->link()) (void)NGLLinkLabel::isAllowedTarget(part->link());
    }
    FUZZ_CHECK(total <= text->length());
    return 0;
}
