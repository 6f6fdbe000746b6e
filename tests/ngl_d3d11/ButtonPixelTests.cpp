// A button drawn by a real render manager on llvmpipe: each state of its table shows the image of that
// state, or of its fallback, read back by colour; a state without any image shows nothing. Every
// state image is one opaque colour, and the button lies on whole points (one point is one pixel).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderTree.h"
#include "support/NGLPixelFixture.h"

namespace {

constexpr int kButtonViewWidth = 48;
constexpr int kButtonViewHeight = 32;

using ButtonRGBA = testgl::PixelRGBA;

// An opaque 20 × 10 image of one colour (the bitmap wraps the bytes).
struct ButtonImage {
    explicit ButtonImage(ButtonRGBA c) : colour(c) {
        bytes.resize(20 * 10 * 4);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(c[i % 4]);
        bitmap = NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{20, 10}, 80, false,
                                                bytes.data(), false);
    }
    ButtonRGBA colour;
    std::vector<uint8_t> bytes;
    NRef<NBitmapGeneric> bitmap;
};

class ButtonPixels : public testgl::NGLPixelTest<> {
protected:
    void SetUp() override { openView(kButtonViewWidth, kButtonViewHeight); }
    // The pixel in the middle of the button (frame 10-30 × 10-20).
    ButtonRGBA middle() { return at(frame(), 20, 15); }
};

TEST_F(ButtonPixels, EachStateShowsItsImageOrItsFallback) {
    ButtonImage selectedNormal({200, 0, 0, 255}), selectedPressed({0, 200, 0, 255}),
        selectedDisabled({0, 0, 200, 255}), normal({200, 200, 0, 255}), pressed({0, 200, 200, 255}),
        disabled({200, 0, 200, 255}), hover({100, 100, 100, 255});
    const ButtonRGBA black{0, 0, 0, 255};
    struct Case {
        const char* name;
        bool enabled, selected, highlighted, hovered;
        ButtonRGBA expected;
    };
    const Case cases[] = {
        {"normal", true, false, false, false, normal.colour},
        {"hover", true, false, false, true, hover.colour},
        {"pressed", true, false, true, true, pressed.colour},
        {"selected", true, true, false, false, selectedNormal.colour},
        {"selected hover falls back to the hover image", true, true, false, true, hover.colour},
        {"selected pressed", true, true, true, false, selectedPressed.colour},
        {"disabled", false, false, false, false, disabled.colour},
        {"selected disabled", false, true, false, false, selectedDisabled.colour},
    };
    NRef<NGLButton> button = nnew<NGLButton>();
    button->initWithRenderManager(manager.get());
    button->setTextureOption(0);  // point sampling
    button->setFrame(NRect{{10, 10}, {20, 10}});
    tree->addChild(button.get());
    button->setNormalImage(normal.bitmap.get(), false);
    button->setPressedImage(pressed.bitmap.get(), false);
    button->setDisabledImage(disabled.bitmap.get(), false);
    button->setHoverImage(hover.bitmap.get(), false);
    button->setNormalImage(selectedNormal.bitmap.get(), true);
    button->setPressedImage(selectedPressed.bitmap.get(), true);
    button->setDisabledImage(selectedDisabled.bitmap.get(), true);
    for (const Case& c : cases) {
        button->setEnabled(c.enabled);
        button->setSelected(c.selected);
        button->setHighlighted(c.highlighted);
        manager->setValueForKey(button.get(), NNumber::numberWithBool(c.hovered).get(), kNGLButtonHovered);
        EXPECT_EQ(middle(), c.expected) << c.name;
    }
    // A disabled button without a disabled image draws nothing.
    tree->removeChild(button.get());
    NRef<NGLButton> bare = nnew<NGLButton>();
    bare->initWithRenderManager(manager.get());
    bare->setFrame(NRect{{10, 10}, {20, 10}});
    tree->addChild(bare.get());
    bare->setNormalImage(normal.bitmap.get(), false);
    EXPECT_EQ(middle(), normal.colour);
    bare->setEnabled(false);
    EXPECT_EQ(middle(), black);
}

}  // namespace
