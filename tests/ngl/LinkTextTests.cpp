// The anchor-tag reader of link labels as a table of texts and the runs they give, and the targets
// that may reach a label's handlers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "ngl/scene/NGLLinkLabel.h"

namespace {

// "text|link" per part ("text|-" without a link), or "null" when the reader refused the text.
std::vector<std::string> linkTextParts(const char* text) {
    NRef<NArray> parts = NGLLinkLabel::parseLinkText(NString::stringWithUTF8String(text).get());
    if (!parts) return {"null"};
    std::vector<std::string> out;
    for (uint64_t i = 0; i < parts->count(); ++i) {
        auto* part = ncast<NGLLinkLabelPart>(parts->objectAtIndexNoRetain(i));
        std::string link = part->link() ? part->link()->UTF8String() : "-";
        out.push_back(std::string(part->text()->UTF8String()) + "|" + link);
    }
    return out;
}

TEST(LinkText, TheReaderFindsAnchorTagsAndNothingElse) {
    using P = std::vector<std::string>;
    struct Case {
        const char* text;
        P parts;
    };
    const Case cases[] = {
        {"see <a href=\"x\">this</a> now", {"see |-", "this|x", " now|-"}},
        {"<a>home</a>", {"home|home"}},
        {"<a  href = \"it's\"  >q</a >", {"q|it's"}},
        {"<a href='say \"hi\"'>q</a>", {"q|say \"hi\""}},
        {"<a href=''>empty target</a>", {"empty target|"}},
        {"<A href=\"x\">caps</A>", {"<A href=\"x\">caps</A>|-"}},
        {"<a>", {"null"}},
        {"open <a href=\"x\">never closed", {"null"}},
        {"<a href=\"x\">a <a href=\"y\">inner</a> b", {"a <a href=\"y\">inner|x", " b|-"}},
        {"<a href=\"unterminated>text", {"<a href=\"unterminated>text|-"}},
        {"<a href=\"x\"", {"<a href=\"x\"|-"}},
        {"<a href=", {"<a href=|-"}},
        {"<a href=x>bare</a>", {"<a href=x>bare</a>|-"}},
        {"</a> stray", {"</a> stray|-"}},
        {"<a></a>", {"<a></a>|-"}},
        {"", {"|-"}},
        {"plain", {"plain|-"}},
        {"<b>bold</b>", {"<b>bold</b>|-"}},
    };
    for (const Case& c : cases) EXPECT_EQ(linkTextParts(c.text), c.parts) << c.text;
}

TEST(LinkText, OnlyWebAndOwnSchemesReachHandlers) {
    struct Case {
        const char* target;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.test/a", true},
        {"HTTP://example.test", true},
        {"quendal://connect?host=a", true},
        {"qarvodesktop:x", true},
        {"corvendconnect2:y", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"home", false},
        {"https", false},
        {"/usr/bin/xterm", false},
        {"cmd /c calc", false},
        {"httpsx://a", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NGLLinkLabel::isAllowedTarget(NString::stringWithUTF8String(c.target).get()), c.allowed)
            << c.target;
    EXPECT_FALSE(NGLLinkLabel::isAllowedTarget(nullptr));
}

}  // namespace
