// Link labels with the platform's bitmap and fonts: the runs a text gives, how they wrap, clicks and
// taps on links through the render manager's dispatch reaching the action handlers (and links that
// must not), hover phases, and the underline drawn in the link colour.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "NGLD3D11Test.h"
#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "media/imaging/qt/NBitmapQt.h"
#include "ngl/NGLTestSupport.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLLinkLabel.h"
#include "ngl/scene/NGLRenderInfo.h"

namespace {

using ngltest::ManagerFixture;

class LinkLabels : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        manager->setTransactionsEnabled(false);  // applied at once: the test is the render pass
        label = makeObject<NGLLinkLabel>();
        label->setAlignment(0);
        manager->addRenderer(label.get());
        NRef<NObject> holder = nnew<NObject>();
        owner = holder;
        label->actionHandlers.addFunction(
            owner.get(), +[](NObject*, NRef<NGLLinkLabel>, NRef<NString> link) {
                gLinkLabelLog.push_back(std::string("action ") + link->UTF8String());
            });
        label->hoverHandlers.addFunction(
            owner.get(), +[](NObject*, NRef<NGLLinkLabel>, NRef<NString> link, int32_t phase) {
                gLinkLabelLog.push_back(std::string("hover ") + link->UTF8String() + " " +
                                        std::to_string(phase));
            });
        gLinkLabelLog.clear();
    }
    void TearDown() override {
        label->actionHandlers.removeAll();
        label->hoverHandlers.removeAll();
        ManagerFixture::TearDown();
    }
    void prepare() {
        NRef<NGLPrepareInfo> info =
            NGLPrepareInfo::prepareInfoWith(NGLMatrix4(), NGLMatrix4(), NGLMatrix4(), NRect{{0, 0}, {64, 48}},
                                            NRect{{0, 0}, {64, 48}}, 0, false, false, 1, NPoint{0, 0});
        (void)label->updateWorldTransform(info.get());
    }
    static NRef<NString> str(const char* text) { return NString::stringWithUTF8String(text); }
    // The fragments as "line:text".
    std::vector<std::string> fragments() {
        std::vector<std::string> out;
        NArray* list = label->appliedFragments();
        for (uint64_t i = 0; list && i < list->count(); ++i) {
            auto* f = static_cast<NGLLinkLabelFragment*>(list->objectAtIndexNoRetain(i));
            out.push_back(std::to_string(f->lineIndex()) + ":" + f->text()->UTF8String());
        }
        return out;
    }
    NGLLinkLabelFragment* fragment(uint64_t i) {
        return static_cast<NGLLinkLabelFragment*>(label->appliedFragments()->objectAtIndexNoRetain(i));
    }
    // The scene point of the middle of fragment i (the label's frame starts at the origin, scale 1).
    NPoint middleOf(uint64_t i) {
        NRect r = fragment(i)->rect();
        return NPoint{r.origin.x + r.size.width / 2,
                      label->frame().size.height - (r.origin.y + r.size.height / 2)};
    }
    void click(NPoint down, NPoint up) {
        manager->handleEvent(NGLMouseEvent::eventWithButton(down, 1, true).get());
        manager->handleEvent(NGLMouseEvent::eventWithButton(up, 1, false).get());
    }
    double widthOf(const char* text) {
        NRef<NBitmap> bitmap = NBitmap::bitmapWithFormat(NBitmapFormatRGBA32);
        bitmap->setSize(NIntSize{1, 1});
        NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
        return canvas->textBounds(str(text).get(), label->appliedScaledFont()).size.width;
    }

    static std::vector<std::string> gLinkLabelLog;
    NRef<NGLLinkLabel> label;
    NRef<NObject> owner;
};

std::vector<std::string> LinkLabels::gLinkLabelLog;

TEST_F(LinkLabels, AClickOnALinkCallsTheActionHandlersAndADragOffDoesNot) {
    label->setFrame(NRect{{0, 0}, {400, 40}});
    label->setLinkText(str("see <a href=\"https://example.test/\">the page</a> now").get());
    EXPECT_STREQ(label->text()->UTF8String(), "see the page now");
    prepare();
    ASSERT_EQ(fragments(), (std::vector<std::string>{"0:see ", "0:the page", "0: now"}));
    NPoint link = middleOf(1), plain = middleOf(0);
    click(link, link);
    EXPECT_EQ(gLinkLabelLog, (std::vector<std::string>{"action https://example.test/"}));
    gLinkLabelLog.clear();
    click(link, plain);  // dragged off: nothing, and no pressed link is left behind
    click(plain, link);
    EXPECT_TRUE(gLinkLabelLog.empty());
    // The same with a finger.
    NRef<NGLTouch> finger = NGLTouch::touchWithLocation(link, kNGLTouchDown);
    auto send = [&] {
        NRef<NMutableArray> touches = NMutableArray::array();
        touches->addObject(finger.get());
        manager->handleEvent(NGLMultiTouchEvent::eventWithTouchArray(touches.get()).get());
    };
    send();
    finger->moveToLocation(plain);
    finger->setPhase(kNGLTouchLifted);
    send();
    EXPECT_TRUE(gLinkLabelLog.empty());
}

TEST_F(LinkLabels, LinksOutsideTheAllowedSchemesNeverReachAHandler) {
    label->setFrame(NRect{{0, 0}, {400, 40}});
    label->setLinkText(str("<a href=\"file:///etc/passwd\">open</a> <a>home</a>").get());
    prepare();
    ASSERT_EQ(fragments().size(), 3u);
    for (uint64_t i : {0u, 2u}) {
        NPoint p = middleOf(i);
        click(p, p);
        manager->handleEvent(NGLMouseEvent::eventAtLocation(p).get());
    }
    EXPECT_TRUE(gLinkLabelLog.empty());
}

TEST_F(LinkLabels, HoverPhasesFollowThePointerAcrossLinks) {
    label->setFrame(NRect{{0, 0}, {400, 40}});
    label->setLinkText(
        str("<a href=\"https://a.test/\">first</a> and <a href=\"https://b.test/\">second</a>").get());
    prepare();
    ASSERT_EQ(fragments().size(), 3u);
    manager->handleEvent(NGLMouseEvent::eventAtLocation(middleOf(0)).get());
    manager->handleEvent(NGLMouseEvent::eventAtLocation(middleOf(0)).get());
    manager->handleEvent(NGLMouseEvent::eventAtLocation(middleOf(2)).get());
    manager->handleEvent(NGLMouseEvent::eventAtLocation(middleOf(1)).get());
    manager->handleEvent(NGLMouseEvent::eventAtLocation(NPoint{399, 39}).get());
    EXPECT_EQ(gLinkLabelLog, (std::vector<std::string>{"hover https://a.test/ 0", "hover https://a.test/ 1",
                                                       "hover https://a.test/ 2", "hover https://b.test/ 0",
                                                       "hover https://b.test/ 2"}));
}

TEST_F(LinkLabels, WordWrappingMovesTheWordThatDoesNotFitAndOtherModesNeverWrap) {
    label->setFrame(NRect{{0, 0}, {10, 10}});
    prepare();
    double twoWords = widthOf("alpha beta"), threeWords = widthOf("alpha beta gamma");
    ASSERT_GT(threeWords, twoWords + 10);
    double width = std::ceil(twoWords + (threeWords - twoWords) / 2);
    struct Case {
        int32_t mode;
        const char* text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {2, "<a href=\"https://x.test/\">alpha beta gamma</a>", {"0:alpha beta", "1:gamma"}},
        {0, "<a href=\"https://x.test/\">alpha beta gamma</a>", {"0:alpha beta gamma"}},
        {2, "alphabetagammadeltaepsilonzeta", {"0:alphabetagammadeltaepsilonzeta"}},  // one word: overflows
    };
    for (const Case& c : cases) {
        label->setLineBreakMode(c.mode);
        label->setLinkText(str(c.text).get());
        label->setFrame(NRect{{0, 0}, {width, 200}});
        label->setNeedsRedraw();
        prepare();
        EXPECT_EQ(fragments(), c.expected) << c.mode << " " << c.text;
    }
}

TEST_F(LinkLabels, ALinkIsUnderlinedInTheLinkColour) {
    label->setFrame(NRect{{0, 0}, {300, 40}});
    label->setAntialiased(false);
    label->setLinkText(str("<a href=\"https://x.test/\">underlined</a>").get());
    prepare();
    ASSERT_EQ(fragments().size(), 1u);
    NRect r = fragment(0)->rect();
    double e = r.size.height - 3;  // the fragment's height is the line height plus 3 × scale
    NBitmap* bitmap = label->appliedBitmap();
    bitmap->lockPixels();
    int underline = 0;
    for (int64_t y = int64_t(r.origin.y + e + 1); y <= int64_t(r.origin.y + e + 4); ++y) {
        const uint8_t* row = bitmap->rowAddress(y);
        for (int64_t x = int64_t(r.origin.x) + 2; x < int64_t(r.origin.x + r.size.width) - 2; ++x) {
            const uint8_t* p = row + x * 4;
            if (p[0] == 0 && p[1] == 203 && p[2] == 254 && p[3] == 255) ++underline;
        }
    }
    bitmap->unlockPixels();
    EXPECT_GT(underline, int(r.size.width) - 8);  // a full line of link colour under the run
    label->setLinksUnderlined(false);
    prepare();
    bitmap->lockPixels();
    const uint8_t* row = bitmap->rowAddress(int64_t(r.origin.y + e + 3));
    EXPECT_EQ(row[(int64_t(r.origin.x) + 4) * 4 + 3], 0);  // nothing drawn there now
    bitmap->unlockPixels();
}

TEST_F(LinkLabels, AMalformedLinkIsLoggedOnceAndShowsNothing) {
    ngldx::LevelCapture warnings(kNLogLevelWarn);
    label->setFrame(NRect{{0, 0}, {300, 40}});
    label->setLinkText(str("before <a href=\"https://x.test/\">never closed").get());
    label->setLinkText(str("before <a href=\"https://x.test/\">never closed").get());  // equal: nothing
    prepare();
    EXPECT_EQ(label->text(), nullptr);
    EXPECT_EQ(label->parts(), nullptr);
    EXPECT_STREQ(label->linkText()->UTF8String(), "before <a href=\"https://x.test/\">never closed");
    std::string text = warnings.text();
    size_t first = text.find("Malformed link: before");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("Malformed link", first + 1), std::string::npos);
    EXPECT_TRUE(label->appliedFragments() == nullptr || label->appliedFragments()->count() == 0);
}

}  // namespace
