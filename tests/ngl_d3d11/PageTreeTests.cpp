// The page render tree drawn by a real render manager on llvmpipe: pages are one colour each, so the
// read-back shows which page the view stands on. Page counts, the drag thresholds (a twentieth and a
// half of a page width), the choice between dots and navigation buttons by width, and the wrap-around
// behind the cross-fade stepped on a hand clock (transactions recorded and committed as the view's
// deferred update would).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLPageRenderTree.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLTextLabel.h"
#include "support/NGLPixelFixture.h"

namespace {

constexpr int kPageViewWidth = 800;
constexpr int kPageViewHeight = 40;

using PageRGBA = testgl::PixelRGBA;
using PageImage = testgl::ColumnImage;

PageRGBA pageColour(int64_t page) {
    return {int(30 + 40 * page), int(200 - 35 * page), int(60 + 25 * page), 255};
}
const PageRGBA kPageRed{220, 0, 0, 255}, kPageGreen{0, 220, 0, 255};

// What the page-count and page-change listeners heard.
struct PageHeard {
    std::vector<int64_t> counts;
    std::vector<int64_t> pages;
};
PageHeard gPageHeard;

void pageHeardCount(NObject* /*owner*/, NRef<NGLPageRenderTree> /*tree*/, int64_t n) {
    gPageHeard.counts.push_back(n);
}
void pageHeardPage(NObject* /*owner*/, NRef<NGLPageRenderTree> /*tree*/, int64_t p) {
    gPageHeard.pages.push_back(p);
}

// The view is as wide as the parameter (the page tree's frame fills it).
class PageTreePixels : public testgl::NGLPixelTest<::testing::TestWithParam<int>> {
protected:
    void SetUp() override {
        gPageHeard = PageHeard{};
        openView(GetParam(), kPageViewHeight);
    }
    void TearDown() override {
        pages = nullptr;
        testgl::NGLPixelTest<::testing::TestWithParam<int>>::TearDown();
    }

    // A page tree over the view's left `width` points holding `count` pages of that width, each one
    // colour (plus `extra` points of a last, partial page).
    void build(int64_t count, double extra = 0) {
        const double width = GetParam();
        if (pages) manager->removeRenderer(pages.get());
        pages = nnew<NGLPageRenderTree>();
        pages->initWithRenderManager(manager.get());
        pages->setFrameImmediate(NRect{{0, 0}, {width, double(kPageViewHeight)}});
        pages->setClearColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
        pages->setContentRect(NRect{{0, 0}, {double(count) * width + extra, double(kPageViewHeight)}});
        pages->pageCountListeners.addFunction(owner.get(), &pageHeardCount);
        pages->pageChangeListeners.addFunction(owner.get(), &pageHeardPage);
        for (int64_t k = 0; k < count + (extra > 0 ? 1 : 0); ++k) {
            images.push_back(std::make_unique<PageImage>(4, 4, [k](int64_t) { return pageColour(k); }));
            NRef<NGLSprite> page = nnew<NGLSprite>();
            page->initWithRenderManager(manager.get());
            page->setTextureOption(0);
            page->setBitmap(images.back()->bitmap.get());
            page->setFrame(NRect{{double(k) * width, 0}, {width, double(kPageViewHeight)}});
            pages->addChild(page.get());
        }
        manager->addRenderer(pages.get());
    }
    // The dot images: the selected dot red, the others green, 8 × 8.
    void giveDots() {
        dotSelected = std::make_unique<PageImage>(8, 8, [](int64_t) { return kPageRed; });
        dotOther = std::make_unique<PageImage>(8, 8, [](int64_t) { return kPageGreen; });
        pages->setPageButtonImage(dotSelected->bitmap.get(), true);
        pages->setPageButtonImage(dotOther->bitmap.get(), false);
    }
    void pan(int32_t phase, double dx) {
        pages->handleEvent(
            NGLPanEvent::eventWithTranslation(NPoint{400, 20}, phase, 1, NPoint{dx, 0}, NPoint{0, 0}).get());
    }
    // Mouse press and release at the centre of a sprite's applied frame (the view's coordinates).
    void click(NGLSprite* sprite) {
        NRect f = sprite->currentFrame();
        NPoint at{f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
        manager->handleEvent(NGLMouseEvent::eventWithButton(at, 1, true).get());
        manager->handleEvent(NGLMouseEvent::eventWithButton(at, 1, false).get());
    }
    bool dotSelectedAt(uint64_t index) {
        NRef<NGLSceneObject> dot = pages->pageButtonsHolder()->childAtIndex(index);
        NGLButton* button = ncast<NGLButton>(dot.get());
        return button && button->appliedSelected();
    }
    PageRGBA centre() { return at(frame(), GetParam() / 2, kPageViewHeight / 2); }

    NRef<NGLPageRenderTree> pages;
    NRef<NObject> owner = nnew<NObject>();
    PageHeard& heard = gPageHeard;
    std::vector<std::unique_ptr<PageImage>> images;
    std::unique_ptr<PageImage> dotSelected, dotOther;
};

TEST_P(PageTreePixels, PageCountsRoundPartialPagesUpAndOnePageHasNoControl) {
    struct Case {
        int64_t pages;
        double extra;
        int64_t expected;
    };
    const Case cases[] = {{3, 0, 3}, {3, 1, 4}, {1, 0, 1}, {10, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        heard = PageHeard{};
        build(c.pages, c.extra);
        giveDots();
        EXPECT_EQ(pages->pageCount(), c.expected) << "through pending changes";
        (void)frame();
        EXPECT_EQ(pages->pageCountFromFrame(), c.expected);
        EXPECT_EQ(heard.counts, std::vector<int64_t>({c.expected})) << "announced once";
        const uint64_t dots = pages->pageButtonsHolder()->appliedChildren()->count();
        EXPECT_EQ(dots, c.expected > 1 ? uint64_t(c.expected) : 0u);
        EXPECT_EQ(pages->navigationHolder()->appliedSceneEnabled(), c.expected > 1);
        EXPECT_EQ(centre(), pageColour(0));
    }
}

TEST_P(PageTreePixels, ADragMovesByWholePagesPastATwentiethAndCommitsPastAHalf) {
    struct Case {
        double dx;           // the pan's translation (negative: leftward, toward later pages)
        bool committed;      // while dragging
        int64_t shownWhile;  // the selected dot while dragging
        int64_t landed;      // the page after the release
    };
    const Case cases[] = {
        {-39, false, 0, 0},
        {-41, false, 0, 1},
        {-450, true, 1, 1},
        {-1300, true, 2, 2},
    };
    build(3);
    giveDots();
    (void)frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        pages->showPage(0);
        ASSERT_EQ(centre(), pageColour(0));
        heard.pages.clear();
        pan(kNGLPhaseBegan, 0);
        pan(kNGLPhaseChanged, c.dx);
        EXPECT_EQ(pages->dragCommitted(), c.committed);
        for (uint64_t i = 0; i < 3; ++i)
            EXPECT_EQ(dotSelectedAt(i), int64_t(i) == c.shownWhile) << "dot " << i;
        pan(kNGLPhaseEnded, c.dx);
        EXPECT_EQ(pages->currentPage(), c.landed);
        EXPECT_EQ(pages->appliedContentOffset().x, double(c.landed) * 800 + 400);
        EXPECT_EQ(heard.pages, c.landed == 0 ? std::vector<int64_t>{} : std::vector<int64_t>{c.landed});
        EXPECT_EQ(centre(), pageColour(c.landed));
        EXPECT_FALSE(pages->dragCommitted());
        EXPECT_EQ(pages->dragStartPage(), kNGLPageNone);
    }
    // A rightward drag on page 0 goes to no page: the spring-back brings the first page back.
    pages->showPage(0);
    (void)frame();
    heard.pages.clear();
    pan(kNGLPhaseBegan, 0);
    pan(kNGLPhaseChanged, 300);
    pan(kNGLPhaseEnded, 300);
    EXPECT_TRUE(heard.pages.empty());
    EXPECT_EQ(pages->currentPage(), 0);
    for (int step = 0; step < 400 && pages->appliedContentOffset().x != 400; ++step) {
        clock->now_ += 1.0 / 60;
        (void)frame();
    }
    EXPECT_EQ(pages->appliedContentOffset().x, 400);
    EXPECT_EQ(centre(), pageColour(0));
}

// Views just too narrow for the dots and just wide enough.
class PageControlWidths : public PageTreePixels {};

TEST_P(PageControlWidths, DotsShowWhenTheyFitAndNavigationButtonsOtherwise) {
    // Ten pages: 10 dots of 8 points, spacing 6 and side margins 10 need 154 points.
    std::unique_ptr<PageImage> buttonImages[4];
    const PageRGBA buttonColours[4] = {
        {250, 250, 0, 255}, {0, 250, 250, 255}, {250, 0, 250, 255}, {250, 120, 0, 255}};
    for (int i = 0; i < 4; ++i) {
        const PageRGBA colour = buttonColours[i];
        buttonImages[i] = std::make_unique<PageImage>(12, 12, [colour](int64_t) { return colour; });
    }
    const double width = GetParam();
    build(10);
    giveDots();
    pages->setPageButtonsMargins(10, 6, 4);
    NGLButton* buttons[4] = {pages->firstPageButton(), pages->previousPageButton(), pages->nextPageButton(),
                             pages->lastPageButton()};
    for (int i = 0; i < 4; ++i) {
        buttons[i]->setTextureOption(0);
        buttons[i]->setNormalImage(buttonImages[i]->bitmap.get(), false);
    }
    const std::vector<uint8_t> pixels = frame();
    const bool dots = width > 154;
    EXPECT_EQ(pages->pageButtonsHolder()->isShown(), dots);
    EXPECT_EQ(pages->navigationButtonsHolder()->isShown(), !dots);
    if (dots) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(at(pixels, 10 + 14 * i + 4, 8), i == 0 ? kPageRed : kPageGreen) << "dot " << i;
            EXPECT_EQ(at(pixels, 10 + 14 * i + 11, 8), pageColour(0)) << "gap after dot " << i;
        }
        EXPECT_EQ(pages->navigationRect().size.width, 154);
        return;
    }
    NGLTextLabel* label = pages->pageLabel();
    ASSERT_TRUE(label->appliedText());
    EXPECT_EQ(label->appliedText()->stdString(NStringEncodingUTF8), "1 / 10");
    // first, previous, label, next, last, 6 apart, centred; the buttons 12 high from y 4.
    const double labelWidth = label->currentFrame().size.width;
    ASSERT_GT(labelWidth, 0);
    const double total = 4 * 12 + labelWidth + 4 * 6;
    double x = double(int64_t((width - total) / 2));
    const double xs[4] = {x, x + 18, x + 36 + labelWidth + 6, x + 54 + labelWidth + 6};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i]->currentFrame().origin.x, xs[i]) << "button " << i;
        EXPECT_EQ(at(pixels, int(xs[i]) + 6, 4 + 6), buttonColours[i]) << "button " << i;
    }
    EXPECT_EQ(pages->navigationRect().size.width, int64_t(total));
}

TEST_P(PageTreePixels, NextAndPreviousWrapAroundBehindTheCrossFade) {
    build(5);
    PageImage buttonImage(16, 16, [](int64_t) { return PageRGBA{250, 250, 0, 255}; });
    NGLButton* buttons[4] = {pages->firstPageButton(), pages->previousPageButton(), pages->nextPageButton(),
                             pages->lastPageButton()};
    for (NGLButton* button : buttons) button->setNormalImage(buttonImage.bitmap.get(), false);
    pages->setCrossFadeColor(NColor::colorWithRGBA(255, 255, 255, 255).get());
    ASSERT_EQ(centre(), pageColour(0));
    ASSERT_TRUE(pages->navigationButtonsHolder()->isShown());

    // From here on changes are recorded and committed before each frame, as the view runs them.
    manager->setTransactionsEnabled(true);
    auto step = [this](double seconds) {
        clock->now_ += seconds;
        manager->commitMainTable();
        PageRGBA c = centre();
        const double x = pages->appliedContentOffset().x;
        EXPECT_TRUE(x == 400 || x == 4 * 800 + 400) << "the view never passes the pages between: " << x;
        EXPECT_FALSE(pages->hasRunningAnimationForKey(kNGLScrollTreeContentOffset));
        return c;
    };
    click(pages->previousPageButton());
    EXPECT_EQ(heard.pages, std::vector<int64_t>({4}));
    EXPECT_EQ(step(0), pageColour(0)) << "the fade starts transparent";
    EXPECT_TRUE(pages->crossFade()->isShown());
    // Half way in: the first page under half of the white overlay.
    const PageRGBA half = step(0.125);
    const PageRGBA first = pageColour(0);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(half[k], (first[k] + 255) / 2, 3) << "channel " << k;
    // Opaque: the page switched under the overlay.
    EXPECT_EQ(step(0.125), (PageRGBA{255, 255, 255, 255}));
    EXPECT_EQ(pages->appliedContentOffset().x, 4 * 800 + 400);
    EXPECT_EQ(pages->appliedCurrentPage(), 4);
    (void)step(0);  // the fade-out's first step
    EXPECT_EQ(step(0.25), pageColour(4)) << "faded out";
    EXPECT_FALSE(pages->crossFade()->isShown());
    EXPECT_LT(pages->crossFade()->appliedFadeDuration(), 0);

    // Next on the last page wraps to the first the same way.
    heard.pages.clear();
    click(pages->nextPageButton());
    EXPECT_EQ(heard.pages, std::vector<int64_t>({0}));
    (void)step(0);
    (void)step(0.25);
    (void)step(0);
    EXPECT_EQ(step(0.25), pageColour(0));
    EXPECT_EQ(pages->currentPage(), 0);
}

TEST_P(PageTreePixels, ADotClickScrollsToItsPageAndOnlyItsCircleTakesThePointer) {
    build(3);
    PageImage bigSelected(20, 20, [](int64_t) { return kPageRed; });
    PageImage bigOther(20, 20, [](int64_t) { return kPageGreen; });
    pages->setPageButtonImage(bigSelected.bitmap.get(), true);
    pages->setPageButtonImage(bigOther.bitmap.get(), false);
    (void)frame();
    auto dot = [this](uint64_t i) {
        return NRef<NGLPageButton>(ncast<NGLPageButton>(pages->pageButtonsHolder()->childAtIndex(i).get()));
    };
    ASSERT_TRUE(dot(2));
    EXPECT_EQ(dot(2)->appliedTouchDiameter(), 25) << "the image's width and 5";
    click(dot(2).get());
    EXPECT_EQ(heard.pages, std::vector<int64_t>({2}));
    EXPECT_EQ(centre(), pageColour(2));
    EXPECT_TRUE(dotSelectedAt(2));
    // Clicking the dot of the page shown toggles it off; the tree selects it again.
    click(dot(2).get());
    EXPECT_TRUE(dotSelectedAt(2));
    EXPECT_FALSE(dotSelectedAt(0));
    EXPECT_EQ(heard.pages, std::vector<int64_t>({2}));
    // The circle of diameter 25 around the dot's centre: the frame's corner lies outside it.
    const NRect f = dot(1)->currentFrame();
    EXPECT_TRUE(dot(1)->hitTest(NPoint{f.origin.x + 10, f.origin.y + 10}));
    EXPECT_TRUE(dot(1)->hitTest(NPoint{f.origin.x + 10 + 12, f.origin.y + 10}));
    EXPECT_FALSE(dot(1)->hitTest(NPoint{f.origin.x + 0.5, f.origin.y + 0.5}));
    manager->handleEvent(
        NGLMouseEvent::eventWithButton(NPoint{f.origin.x + 0.5, f.origin.y + 0.5}, 1, true).get());
    manager->handleEvent(
        NGLMouseEvent::eventWithButton(NPoint{f.origin.x + 0.5, f.origin.y + 0.5}, 1, false).get());
    EXPECT_EQ(pages->currentPage(), 2) << "a press on the corner reaches no dot";
}

INSTANTIATE_TEST_SUITE_P(Wide, PageTreePixels, ::testing::Values(kPageViewWidth));
INSTANTIATE_TEST_SUITE_P(AtTheThreshold, PageControlWidths, ::testing::Values(154, 155));

}  // namespace
