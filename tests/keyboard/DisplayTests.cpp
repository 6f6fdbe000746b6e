// Display descriptions: modes, displays and configurations, their conversions, look-ups, equality and
// description texts, and the display manager's requested modes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "KeyboardTestSupport.h"
#include "keyboard/QDDisplayConfig.h"
#include "keyboard/QDDisplayManager.h"

using namespace keyboardtest;

namespace {

NRef<QDDisplayMode> mode(uint32_t id, double scale, int64_t logicalWidth = 1920,
                         int64_t logicalHeight = 1080) {
    QDDisplayMode::Values values;
    values.modeId = id;
    values.logicalWidth = logicalWidth;
    values.logicalHeight = logicalHeight;
    values.physicalWidth = static_cast<int64_t>(logicalWidth * (scale == 2.0 ? 2 : 1));
    values.physicalHeight = static_cast<int64_t>(logicalHeight * (scale == 2.0 ? 2 : 1));
    values.refreshRate = 60.0;
    values.bitsPerPixel = 32;
    values.scale = scale;
    return nnew<QDDisplayMode>(values);
}

NIntRect rect(int64_t x, int64_t y, int64_t width, int64_t height) {
    return NIntRect{{x, y}, {width, height}};
}

// A display whose current mode has the scale (1.0 or 2.0), or no matching current mode when
// `currentModeId` names none.
NRef<QDDisplayInfo> display(uint32_t id, NIntRect physical, NIntRect logical, double scale,
                            uint32_t currentModeId = 1) {
    NRef<NArray> modes = NArray::arrayWithTwoObjects(mode(1, scale).get(), mode(2, 1.0).get());
    return nnew<QDDisplayInfo>(id, physical, logical, currentModeId, modes.get());
}

std::string rectText(NIntRect r) {
    return std::to_string(r.origin.x) + "," + std::to_string(r.origin.y) + " " +
           std::to_string(r.size.width) + "x" + std::to_string(r.size.height);
}

// Two displays side by side: a high-density one (3840x2160 pixels, 1920x1080 units) at the origin
// and a standard one (1920x1080) to its right.
NRef<QDDisplayConfig> sideBySide(uint32_t mainDisplayId = 0x2A) {
    NRef<QDDisplayConfig> config = nnew<QDDisplayConfig>();
    config->addDisplay(display(0x2A, rect(0, 0, 3840, 2160), rect(0, 0, 1920, 1080), 2.0).get());
    config->addDisplay(display(0x2B, rect(3840, 0, 1920, 1080), rect(1920, 0, 1920, 1080), 1.0).get());
    config->setFrames(rect(0, 0, 5760, 2160), rect(0, 0, 3840, 1080));
    config->setMainDisplayId(mainDisplayId);
    return config;
}

TEST(DisplayMode, DescriptionAndEquality) {
    QDDisplayMode::Values values;
    values.modeId = 0x1F;
    values.physicalWidth = 3840;
    values.physicalHeight = 2160;
    values.logicalWidth = 1920;
    values.logicalHeight = 1080;
    values.refreshRate = 60;
    values.bitsPerPixel = 32;
    values.scale = 2;
    NRef<QDDisplayMode> first = nnew<QDDisplayMode>(values);
    EXPECT_EQ(textOf(first->description().get()),
              "{1f: logical 1920x1080, physical 3840x2160, 60.00 Hz, 32 bpp, scale 2.0000 i 0}\n");
    values.logicalWidth = 5000000000LL;  // beyond 32 bits: printed whole
    values.interlaced = true;
    EXPECT_EQ(textOf(nnew<QDDisplayMode>(values)->description().get()),
              "{1f: logical 5000000000x1080, physical 3840x2160, 60.00 Hz, 32 bpp, scale 2.0000 i 1}\n");

    struct Case {
        const char* what;
        void (*change)(QDDisplayMode::Values&);
        bool equal;
    } cases[] = {
        {"same", [](QDDisplayMode::Values&) {}, true},
        {"scale 5e-8 apart", [](QDDisplayMode::Values& v) { v.scale += 5e-8; }, true},
        {"scale 2e-7 apart", [](QDDisplayMode::Values& v) { v.scale += 2e-7; }, false},
        {"refresh rate", [](QDDisplayMode::Values& v) { v.refreshRate += 1e-9; }, false},
        {"mode id", [](QDDisplayMode::Values& v) { v.modeId = 0x20; }, false},
        {"physical height", [](QDDisplayMode::Values& v) { v.physicalHeight = 2161; }, false},
        {"depth", [](QDDisplayMode::Values& v) { v.bitsPerPixel = 24; }, false},
        {"interlaced", [](QDDisplayMode::Values& v) { v.interlaced = true; }, false},
    };
    values = first->values();
    for (const Case& c : cases) {
        QDDisplayMode::Values changed = values;
        c.change(changed);
        EXPECT_EQ(first->isEqual(nnew<QDDisplayMode>(changed).get()), c.equal) << c.what;
    }
    values.refreshRate = std::nan("");
    NRef<QDDisplayMode> notANumber = nnew<QDDisplayMode>(values);
    EXPECT_FALSE(notANumber->isEqual(notANumber.get()));
    EXPECT_FALSE(first->isEqual(nullptr));
    EXPECT_FALSE(first->isEqual(NSTR("mode")));
}

TEST(DisplayInfo, ModesAndScaleRule) {
    NRef<QDDisplayInfo> dense = display(1, rect(0, 0, 3840, 2160), rect(0, 0, 1920, 1080), 2.0);
    ASSERT_TRUE(dense->currentMode());
    EXPECT_EQ(dense->currentMode()->modeId(), 1u);
    EXPECT_EQ(dense->modeWithId(2)->modeId(), 2u);
    EXPECT_FALSE(dense->modeWithId(3));
    EXPECT_TRUE(dense->isHighDensity());

    NRef<QDDisplayInfo> unmatched = display(1, rect(0, 0, 3840, 2160), rect(0, 0, 3840, 2160), 2.0, 7);
    NRef<QDDisplayInfo> withoutModes =
        nnew<QDDisplayInfo>(1, rect(0, 0, 10, 10), rect(0, 0, 10, 10), 1, nullptr);
    EXPECT_FALSE(unmatched->currentMode());
    EXPECT_FALSE(withoutModes->modes());
    EXPECT_FALSE(withoutModes->currentMode());

    const int64_t big = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* what;
        QDDisplayInfo* info;
        NIntRect in;
        const char* toLogical;
        const char* toPhysical;
    } cases[] = {
        {"dense", dense.get(), rect(-3, 5, 7, -9), "-1,2 3x-4", "-6,10 14x-18"},
        {"dense, extreme", dense.get(), rect(big, -big - 1, 1, 0),
         "4611686018427387903,-4611686018427387904 0x0", "9223372036854775807,-9223372036854775808 2x0"},
        {"current mode unknown", unmatched.get(), rect(-3, 5, 7, -9), "-3,5 7x-9", "-3,5 7x-9"},
        {"no modes", withoutModes.get(), rect(1, 2, 3, 4), "1,2 3x4", "1,2 3x4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rectText(c.info->physicalToLogicalRect(c.in)), c.toLogical);
        EXPECT_EQ(rectText(c.info->logicalToPhysicalRect(c.in)), c.toPhysical);
    }
    NPoint half = dense->physicalToLogicalPoint(NPoint{3.0, -5.0});
    EXPECT_DOUBLE_EQ(half.x, 1.5);
    EXPECT_DOUBLE_EQ(half.y, -2.5);
    NPoint same = unmatched->physicalToLogicalPoint(NPoint{3.0, -5.0});
    EXPECT_DOUBLE_EQ(same.x, 3.0);
}

TEST(DisplayInfo, Description) {
    NRef<NArray> modes = NArray::arrayWithObject(mode(0x1F, 2.0).get());
    NRef<QDDisplayInfo> info =
        nnew<QDDisplayInfo>(0x2A, rect(-3840, 0, 3840, 2160), rect(-1920, 0, 1920, 1080), 0x1F, modes.get());
    EXPECT_EQ(textOf(info->description().get()),
              "<NDisplayInfo 2a: cm 1f phys -3840x0:3840x2160 log -1920x0:1920x1080\n"
              "{1f: logical 1920x1080, physical 3840x2160, 60.00 Hz, 32 bpp, scale 2.0000 i 0}\n>");
    // Frames beyond 32 bits are printed whole.
    NRef<QDDisplayInfo> far =
        nnew<QDDisplayInfo>(1, rect(6000000000LL, 0, 10, 10), rect(0, -5000000000LL, 10, 10), 2, nullptr);
    EXPECT_EQ(textOf(far->description().get()),
              "<NDisplayInfo 1: cm 2 phys 6000000000x0:10x10 log 0x-5000000000:10x10\n>");
}

TEST(DisplayConfig, ConvertingPointsToTheLogicalSpace) {
    NRef<QDDisplayConfig> config = sideBySide();
    struct Case {
        int64_t x, y;
        bool found;
        int64_t logicalX, logicalY;
    } cases[] = {
        {0, 0, true, 0, 0},
        {3, 0, true, 1, 0},  // high density: halved toward zero
        {3839, 2159, true, 1919, 1079},
        {3840, 0, true, 1920, 0},  // the right edge of the first belongs to the second
        {3841, 5, true, 1921, 5},
        {5760, 0, false, 0, 0},     // the right edge of the last belongs to none
        {4000, 1080, false, 0, 0},  // the bottom edge
        {-1, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        NIntPoint point{c.x, c.y}, out{-7, -7};
        EXPECT_EQ(config->convertPointToDisplay(&point, &out).isOK(), c.found);
        if (c.found) {
            EXPECT_EQ(point.x, c.logicalX);
            EXPECT_EQ(point.y, c.logicalY);
            EXPECT_EQ(out.x, c.logicalX);
            EXPECT_EQ(out.y, c.logicalY);
        } else {
            EXPECT_EQ(point.x, c.x);
            EXPECT_EQ(out.x, -7);
        }
    }
}

TEST(DisplayConfig, PointsOfOneDisplay) {
    NRef<QDDisplayConfig> config = sideBySide();
    NPoint out{-1, -1};
    EXPECT_TRUE(config->scalePointForDisplay(NPoint{10, 20}, &out, 0x2A).isOK());
    EXPECT_DOUBLE_EQ(out.x, 5);
    EXPECT_DOUBLE_EQ(out.y, 10);
    EXPECT_TRUE(config->scalePointForDisplay(NPoint{10, 20}, &out, 0x2B).isOK());
    EXPECT_DOUBLE_EQ(out.x, 10);
    EXPECT_TRUE(config->convertPointFromDisplay(NPoint{10.5, 20}, &out, 0x2B).isOK());
    EXPECT_DOUBLE_EQ(out.x, 1930.5);
    EXPECT_DOUBLE_EQ(out.y, 20);
    out = NPoint{-1, -1};
    EXPECT_TRUE(config->scalePointForDisplay(NPoint{10, 20}, &out, 0x99).failed());
    EXPECT_TRUE(config->convertPointFromDisplay(NPoint{10, 20}, &out, 0x99).failed());
    EXPECT_DOUBLE_EQ(out.x, -1);
}

TEST(DisplayConfig, LookUpsCopiesAndEquality) {
    NRef<QDDisplayConfig> config = sideBySide();
    EXPECT_EQ(config->displayWithId(0x2B)->displayId(), 0x2Bu);
    EXPECT_FALSE(config->displayWithId(0x2C));
    EXPECT_EQ(config->modeForDisplay(0x2A, 2)->modeId(), 2u);
    EXPECT_FALSE(config->modeForDisplay(0x2A, 9));
    EXPECT_FALSE(config->modeForDisplay(0x2C, 1));
    EXPECT_EQ(rectText(config->physicalFrame()), "0,0 5760x2160");
    EXPECT_EQ(config->mainDisplayId(), 0x2Au);

    NRef<NMutableArray> copy = config->displays();
    copy->removeAllObjects();
    EXPECT_EQ(config->displays()->count(), 2u);

    NRef<QDDisplayConfig> empty = nnew<QDDisplayConfig>();
    EXPECT_EQ(empty->displays()->count(), 0u);
    EXPECT_EQ(rectText(empty->logicalFrame()), "0,0 0x0");
    EXPECT_EQ(empty->mainDisplayId(), 0u);
    NIntPoint point{1, 1}, out{0, 0};
    EXPECT_TRUE(empty->convertPointToDisplay(&point, &out).failed());

    // Displays compare element-wise by identity: configurations sharing the display objects are equal.
    NRef<QDDisplayConfig> same = nnew<QDDisplayConfig>();
    NRef<NMutableArray> displays = config->displays();
    for (uint64_t i = 0; i < displays->count(); ++i)
        same->addDisplay(ncast<QDDisplayInfo>(displays->objectAtIndexNoRetain(i)));
    same->setFrames(config->physicalFrame(), config->logicalFrame());
    same->setMainDisplayId(config->mainDisplayId());
    EXPECT_TRUE(config->isEqual(same.get()));
    same->setMainDisplayId(0x2B);
    EXPECT_FALSE(config->isEqual(same.get()));
    same->setMainDisplayId(0x2A);
    same->setFrames(config->physicalFrame(), rect(0, 0, 3840, 1081));
    EXPECT_FALSE(config->isEqual(same.get()));
    EXPECT_FALSE(config->isEqual(nullptr));
    EXPECT_FALSE(config->isEqual(config->displayWithId(0x2A).get()));
}

TEST(DisplayConfig, Description) {
    NRef<QDDisplayConfig> config = nnew<QDDisplayConfig>();
    config->addDisplay(
        nnew<QDDisplayInfo>(0x2B, rect(3840, 0, 1920, 1080), rect(1920, 0, 1920, 1080), 2, nullptr).get());
    config->setFrames(rect(0, 0, 5760, 2160), rect(-8000000000LL, 0, 3840, 1080));
    config->setMainDisplayId(0x2A);
    EXPECT_EQ(textOf(config->description().get()),
              "<QDDisplayConfig 2a phys 0:0 5760x2160 log -8000000000:0 3840x1080\n"
              "<NDisplayInfo 2b: cm 2 phys 3840x0:1920x1080 log 1920x0:1920x1080\n>>");
}

// A manager of the tests' own: records the modes it is asked to put in force.
class RecordingDisplayManager : public QDDisplayManager {
public:
    void use(QDDisplayConfig* configuration) { setConfiguration(configuration); }
    void request(uint32_t displayId, uint32_t modeId) { setRequestedMode(displayId, modeId); }
    void keep(std::unique_ptr<OwnedObject> object) { keepOwnedObject(std::move(object)); }
    NResult setDisplayMode(uint32_t displayId, QDDisplayMode* mode) override {
        applied.push_back(std::to_string(displayId) + ":" + std::to_string(mode->modeId()));
        return displayId == 0x2B ? NResultFail : NResultOK;
    }
    std::vector<std::string> applied;
};

struct DeletionFlag : QDDisplayManager::OwnedObject {
    explicit DeletionFlag(bool* deleted) : deleted_(deleted) {}
    ~DeletionFlag() override { *deleted_ = true; }
    bool* deleted_;
};

TEST(DisplayManager, NoImplementationIsRegistered) {
    EXPECT_FALSE(QDDisplayManager::create());
}

TEST(DisplayManager, RequestedModesThatTheDisplaysOffer) {
    NRef<RecordingDisplayManager> manager = nnew<RecordingDisplayManager>();
    EXPECT_FALSE(manager->currentConfiguration());
    manager->request(0x2A, 2);
    EXPECT_EQ(manager->applyRequestedModes(), NResultOK);  // no configuration yet: nothing to do
    EXPECT_TRUE(manager->applied.empty());

    NRef<QDDisplayConfig> config = sideBySide();
    manager->use(config.get());
    EXPECT_EQ(manager->currentConfiguration().get(), config.get());
    manager->request(0x2B, 1);
    manager->request(0x2C, 1);  // no such display
    manager->request(0x2A, 9);  // replaces the request of mode 2 by a mode the display lacks
    manager->request(0x2A, 2);
    EXPECT_EQ(manager->applyRequestedModes(), NResultOK);  // a refused mode does not stop the walk
    std::sort(manager->applied.begin(), manager->applied.end());
    EXPECT_EQ(manager->applied, (std::vector<std::string>{"42:2", "43:1"}));
}

TEST(DisplayManager, OwnedObjectsGoWithTheManager) {
    bool deleted = false;
    {
        NRef<RecordingDisplayManager> manager = nnew<RecordingDisplayManager>();
        manager->keep(std::make_unique<DeletionFlag>(&deleted));
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

}  // namespace
