// The combo box drawn by a real render manager on llvmpipe and driven through the render manager's
// mouse dispatch: the stretched background, opening and closing with the pointer held, the item cells
// painted on the processor and stacked under the box in the root renderer, hover looks, choosing an
// item, the shift that keeps the list inside the view's right edge, and the keys' edge cases. One
// point is one pixel; the fixture's tree clears the view black.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLCombobox.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/scene/NGLTextLabel.h"
#include "support/NGLPixelFixture.h"

namespace {

constexpr int kComboViewWidth = 200;
constexpr int kComboViewHeight = 120;

using ComboRGBA = testgl::PixelRGBA;
using ComboImage = testgl::ColumnImage;

const ComboRGBA kComboRed{200, 0, 0, 255}, kComboGreen{0, 200, 0, 255}, kComboBlue{0, 0, 200, 255},
    kComboBlack{0, 0, 0, 255}, kComboWhite{255, 255, 255, 255}, kComboHighlight{0, 100, 255, 255};

int gComboSelections = 0;
int32_t gComboSelectedIndex = -1;
void comboHeard(NObject* /*owner*/, NRef<NGLCombobox> combo) {
    ++gComboSelections;
    gComboSelectedIndex = combo->selectedIndex();  // the new index, already readable
}

NRef<NArray> comboItems(const std::vector<std::string>& texts) {
    NRef<NMutableArray> items = NMutableArray::array();
    for (const std::string& text : texts) items->addObject(NString::stringWithUTF8String(text.c_str()).get());
    return NRef<NArray>(items.get());
}

std::string comboText(NString* text) {
    return text ? text->stdString(NStringEncodingUTF8) : std::string("(none)");
}

class ComboboxPixels : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override {
        gComboSelections = 0;
        gComboSelectedIndex = -1;
        openView(kComboViewWidth, kComboViewHeight);
        if (HasFatalFailure()) return;
        // The root renderer covers the view, as the view sets it: the open list is drawn there.
        manager->rootRenderer()->setFrame(NRect{{0, 0}, {double(kComboViewWidth), double(kComboViewHeight)}});
    }
    void TearDown() override {
        combo = nullptr;
        testgl::NGLPixelTest<>::TearDown();
    }
    // A combo box at the frame with the three-colour background (left cap red, the stretched column
    // green, right cap blue) and the items.
    void build(NRect frameRect, const std::vector<std::string>& texts) {
        combo = nnew<NGLCombobox>();
        combo->initWithRenderManager(manager.get());
        combo->setTextureOption(0);
        combo->setNormalImage(background.bitmap.get(), false);
        combo->setFrame(frameRect);
        combo->setItems(comboItems(texts).get());
        combo->selectionListeners.addFunction(owner.get(), &comboHeard);
        tree->addChild(combo.get());
    }
    void press(NPoint at, bool down) {
        manager->handleEvent(NGLMouseEvent::eventWithButton(at, 1, down).get());
    }
    void click(NPoint at) {
        press(at, true);
        press(at, false);
    }
    void move(NPoint at) { manager->handleEvent(NGLMouseEvent::eventAtLocation(at).get()); }
    bool listInRoot() { return combo->itemList()->parentReference() == manager->rootRenderer().get(); }

    ComboImage background{20, 20, [](int64_t x) {
                              return x < 10 ? kComboRed : x == 10 ? kComboGreen : kComboBlue;
                          }};
    NRef<NGLCombobox> combo;
    NRef<NObject> owner = nnew<NObject>();
};

TEST_F(ComboboxPixels, ClickingOpensTheListUnderTheBoxAndAnItemClickChoosesIt) {
    build(NRect{{20, 80}, {100, 20}}, {"Alpha", "Beta", "Gamma"});
    std::vector<uint8_t> pixels = frame();
    // Below the title: the left cap, the stretched middle column and the right cap.
    EXPECT_EQ(at(pixels, 25, 81), kComboRed);
    EXPECT_EQ(at(pixels, 70, 81), kComboGreen);
    EXPECT_EQ(at(pixels, 117, 81), kComboBlue);
    EXPECT_EQ(comboText(combo->titleLabel()->appliedText()), "Alpha");
    EXPECT_FALSE(combo->isOpen());

    click(NPoint{70, 90});
    EXPECT_TRUE(combo->isOpen());
    EXPECT_EQ(manager->trackingObject().get(), combo.get()) << "the open list holds the pointer";
    EXPECT_TRUE(listInRoot());
    pixels = frame();
    ASSERT_EQ(combo->itemButtonCount(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        const NRect f = combo->itemButton(i)->currentFrame();
        EXPECT_EQ(f.origin.y, -20.0 * double(i + 1)) << "item " << i;
        EXPECT_EQ(f.size.height, 20) << "item " << i;
        EXPECT_EQ(f.size.width, 100) << "item " << i;
        EXPECT_TRUE(combo->itemButton(i)->isShown());
    }
    // Item 0 spans rows 60-79 and columns 20-119: white inside, black borders left, right and top.
    EXPECT_EQ(at(pixels, 23, 61), kComboWhite);
    EXPECT_EQ(at(pixels, 20, 70), kComboBlack);
    EXPECT_EQ(at(pixels, 119, 70), kComboBlack);
    EXPECT_EQ(at(pixels, 60, 79), kComboBlack) << "the first item's top line";
    EXPECT_EQ(at(pixels, 23, 41), kComboWhite);
    EXPECT_EQ(at(pixels, 60, 20), kComboBlack) << "the last item's bottom line";

    // Hover: item 1 enters, then item 2 enters and item 1 leaves.
    move(NPoint{60, 50});
    EXPECT_EQ(combo->hoveredItem(), combo->itemButton(1));
    EXPECT_TRUE(combo->itemButton(1)->appliedHovered());
    EXPECT_EQ(at(frame(), 23, 41), kComboHighlight);
    move(NPoint{62, 51});
    EXPECT_TRUE(combo->itemButton(1)->appliedHovered()) << "a further move keeps it";
    move(NPoint{60, 30});
    EXPECT_EQ(combo->hoveredItem(), combo->itemButton(2));
    EXPECT_FALSE(combo->itemButton(1)->appliedHovered());
    EXPECT_TRUE(combo->itemButton(2)->appliedHovered());
    pixels = frame();
    EXPECT_EQ(at(pixels, 23, 41), kComboWhite);
    EXPECT_EQ(at(pixels, 23, 22), kComboHighlight);

    click(NPoint{60, 30});
    EXPECT_EQ(gComboSelections, 1);
    EXPECT_EQ(gComboSelectedIndex, 2);
    EXPECT_FALSE(combo->isOpen());
    EXPECT_FALSE(listInRoot());
    EXPECT_FALSE(manager->trackingObject());
    EXPECT_EQ(combo->hoveredItem(), nullptr);
    pixels = frame();
    EXPECT_EQ(comboText(combo->titleLabel()->appliedText()), "Gamma");
    EXPECT_EQ(at(pixels, 23, 61), kComboBlack) << "the list is gone";

    // A second click on the box closes what the first opened; a release elsewhere closes it too.
    click(NPoint{70, 90});
    EXPECT_TRUE(combo->isOpen());
    (void)frame();
    click(NPoint{70, 90});
    EXPECT_FALSE(combo->isOpen());
    EXPECT_FALSE(manager->trackingObject());
    click(NPoint{70, 90});
    (void)frame();
    click(NPoint{180, 110});
    EXPECT_FALSE(combo->isOpen());
    EXPECT_FALSE(listInRoot());
    EXPECT_EQ(gComboSelections, 1) << "closing without a choice tells nobody";
}

TEST_F(ComboboxPixels, TheListWidensForLongItemsAndStaysInsideTheRightEdge) {
    struct Case {
        const char* name;
        NRect frame;
        std::vector<std::string> items;
        double listX;  // where the list lands
    };
    const Case cases[] = {
        {"room to spare: never shifted right", {{20, 80}, {100, 20}}, {"One", "Two"}, 20},
        {"past the right edge by 20", {{160, 80}, {60, 20}}, {"One", "Two"}, 140},
        {"a long item widens the list", {{20, 80}, {60, 20}}, {"A much longer item than the box", "B"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (combo) tree->removeChild(combo.get());
        build(c.frame, c.items);
        (void)frame();
        click(NPoint{c.frame.origin.x + 30, 90});
        ASSERT_TRUE(combo->isOpen());
        const std::vector<uint8_t> pixels = frame();
        const double shift = combo->itemList()->localTransform().m[12];
        double width = c.frame.size.width;
        NRef<NFont> font(combo->titleLabel()->appliedScaledFont());
        ASSERT_TRUE(font);
        for (const std::string& text : c.items)
            width = std::max(
                width,
                manager->measureText(NString::stringWithUTF8String(text.c_str()).get(), font.get()).width +
                    20);  // the text beside the box's left inset (its image's width)
        for (uint64_t i = 0; i < combo->itemButtonCount(); ++i)
            EXPECT_EQ(combo->itemButton(i)->currentFrame().size.width, double(int64_t(width)))
                << "item " << i;
        if (c.listX >= 0) {
            EXPECT_EQ(shift, c.listX);
            EXPECT_EQ(at(pixels, int(c.listX), 70), kComboBlack) << "left border";
            EXPECT_EQ(at(pixels, int(c.listX) + 3, 61), kComboWhite);
            EXPECT_EQ(at(pixels, int(c.listX + width) - 2, 61), kComboWhite);
        } else {
            EXPECT_GT(width, c.frame.size.width);
            const double overflow = 200 - c.frame.origin.x - double(int64_t(width));
            EXPECT_EQ(shift, c.frame.origin.x + std::min(0.0, overflow));
            EXPECT_EQ(at(pixels, 197, 61), kComboWhite) << "the list ends at the view's right edge";
        }
        click(NPoint{190, 110});  // close
        ASSERT_FALSE(combo->isOpen());
    }
}

TEST_F(ComboboxPixels, KeysIgnoreIndicesOutsideTheItemsAndNewItemsWaitForTheNextOpening) {
    build(NRect{{20, 80}, {100, 20}}, {"Alpha", "Beta", "Gamma"});
    combo->setSelectedIndex(1);
    (void)frame();
    EXPECT_EQ(comboText(combo->titleLabel()->appliedText()), "Beta");
    for (int32_t index : {5, 3, -1}) {
        manager->setValueForKey(combo.get(), NNumber::numberWithInt(index).get(), kNGLComboboxSelectedIndex);
        (void)frame();
        EXPECT_EQ(combo->appliedSelectedIndex(), 1) << index;
        EXPECT_EQ(comboText(combo->titleLabel()->appliedText()), "Beta") << index;
    }
    // New items while open: hidden buttons, shown by the next opening.
    click(NPoint{70, 90});
    ASSERT_TRUE(combo->isOpen());
    combo->setItems(comboItems({"One", "Two", "Three", "Four"}).get());
    ASSERT_EQ(combo->itemButtonCount(), 4u);
    for (uint64_t i = 0; i < 4; ++i) EXPECT_FALSE(combo->itemButton(i)->isShown()) << i;
    EXPECT_EQ(at(frame(), 23, 61), kComboBlack);
    click(NPoint{70, 90});  // closes
    click(NPoint{70, 90});  // opens again
    for (uint64_t i = 0; i < 4; ++i) EXPECT_TRUE(combo->itemButton(i)->isShown()) << i;
    EXPECT_EQ(at(frame(), 23, 61), kComboWhite);
    EXPECT_EQ(comboText(combo->titleLabel()->appliedText()), "Two") << "index 1 of the new items";
    // A frame change closes the items at once without recording the key.
    combo->setFrame(NRect{{20, 80}, {110, 20}});
    EXPECT_FALSE(combo->itemButton(0)->isShown());
    EXPECT_FALSE(combo->appliedOpen());
    EXPECT_TRUE(listInRoot()) << "the list stays in the root renderer";
    click(NPoint{190, 110});
    // A non-string item shows an empty title.
    NRef<NMutableArray> mixed = NMutableArray::array();
    mixed->addObject(NNumber::numberWithInt(7).get());
    combo->setItems(mixed.get());
    combo->setSelectedIndex(0);
    (void)frame();
    EXPECT_EQ(comboText(combo->titleLabel()->appliedText()), "(none)");
}

}  // namespace
