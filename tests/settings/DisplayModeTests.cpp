// Display modes in the display list: the order (best first), the titles, and the dictionary form of
// the display descriptions.
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "settings/QDDisplayModes.h"

using namespace settingstest;

namespace {

struct Mode {
    uint32_t modeId;
    int64_t width;  // physical
    int64_t height;
    double scale;
    double rate;
    bool interlaced;
};

// A mode of the list; the logical size is the physical one divided by the scale.
NRef<NMutableDictionary> mode(const Mode& m) {
    QDDisplayMode::Values values;
    values.modeId = m.modeId;
    values.physicalWidth = m.width;
    values.physicalHeight = m.height;
    values.logicalWidth = m.scale > 0 ? static_cast<int64_t>(m.width / m.scale) : m.width;
    values.logicalHeight = m.scale > 0 ? static_cast<int64_t>(m.height / m.scale) : m.height;
    values.scale = m.scale;
    values.refreshRate = m.rate;
    values.interlaced = m.interlaced;
    return displayModeDictionary(nnew<QDDisplayMode>(values).get());
}

std::vector<uint32_t> idsOf(NArray* modes) {
    std::vector<uint32_t> out;
    for (uint64_t i = 0; i < modes->count(); ++i)
        out.push_back(displayModeValues(ncast<NDictionary>(modes->objectAtIndexNoRetain(i))).modeId);
    return out;
}

}  // namespace

TEST(DisplayModes, ComparisonDecidesFieldByField) {
    struct Case {
        const char* label;
        Mode a;
        Mode b;
        int64_t expected;
    };
    const Case cases[] = {
        {"scale before size", {1, 2880, 1800, 2.0, 60, false}, {2, 3840, 2160, 1.0, 60, false}, -1},
        {"width", {1, 1920, 1080, 1.0, 60, false}, {2, 2560, 1080, 1.0, 60, false}, 1},
        {"height", {1, 1920, 1200, 1.0, 60, false}, {2, 1920, 1080, 1.0, 60, false}, -1},
        {"rate", {1, 1920, 1080, 1.0, 30, false}, {2, 1920, 1080, 1.0, 60, false}, 1},
        {"progressive first", {1, 1920, 1080, 1.0, 60, true}, {2, 1920, 1080, 1.0, 60, false}, 1},
        {"equal but the id", {1, 1920, 1080, 1.0, 60, false}, {2, 1920, 1080, 1.0, 60, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(compareDisplayModes(mode(c.a).get(), mode(c.b).get()), c.expected);
        EXPECT_EQ(compareDisplayModes(mode(c.b).get(), mode(c.a).get()), -c.expected);
    }
}

TEST(DisplayModes, SortBestFirst) {
    NRef<NMutableArray> modes = NMutableArray::array();
    const Mode list[] = {
        {1, 1280, 720, 1.0, 60, false},  {2, 1920, 1080, 1.0, 30, false}, {3, 1920, 1080, 1.0, 60, true},
        {4, 2880, 1800, 2.0, 60, false}, {5, 1920, 1080, 1.0, 60, false}, {6, 3840, 2160, 1.0, 60, false},
    };
    for (const Mode& m : list) modes->addObject(mode(m).get());
    sortDisplayModes(modes.get());
    EXPECT_EQ(idsOf(modes.get()), (std::vector<uint32_t>{4, 6, 5, 3, 2, 1}));
    // Elements of another kind sort as empty modes, last; nothing breaks.
    modes->insertObjectAtIndex(NSTR("junk"), 0);
    sortDisplayModes(modes.get());
    EXPECT_EQ(ncast<NString>(modes->objectAtIndexNoRetain(modes->count() - 1)), NSTR("junk"));
    sortDisplayModes(nullptr);
}

TEST(DisplayModes, Titles) {
    struct Case {
        Mode m;
        bool highDensityAllowed;
        const char* title;
    };
    const Case cases[] = {
        {{1, 1920, 1080, 1.0, 60, true}, false, "1080i"},
        {{1, 1920, 1080, 1.0, 60, false}, true, "1080p"},
        {{1, 1280, 720, 1.0, 60, false}, false, "720p"},
        {{1, 1280, 720, 1.0, 50, true}, false, "720i"},
        {{1, 1920, 1200, 1.0, 60, false}, false, "1920x1200"},
        {{1, 2880, 1800, 2.0, 60, false}, true, "1440x900 Retina (2880x1800)"},
        // Not allowed (not a macOS computer): the logical size only.
        {{1, 2880, 1800, 2.0, 60, false}, false, "1440x900"},
        // Exactly 1.5 is not high density.
        {{1, 2400, 1500, 1.5, 60, false}, true, "1600x1000"},
        // The high-density form of 1080p logical stays in the long form.
        {{1, 3840, 2160, 2.0, 60, false}, true, "1920x1080 Retina (3840x2160)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(displayModeTitle(mode(c.m).get(), c.highDensityAllowed)), c.title);
    EXPECT_EQ(text(displayModeShortName(1920, 1080, false)), "1080p");
    EXPECT_EQ(text(displayModeShortName(1080, 1920, false)), "1080x1920");
    EXPECT_EQ(text(displayModeTitle(static_cast<NDictionary*>(nullptr), true)), "0x0");
}

TEST(DisplayModes, DictionaryFormOfADisplayMode) {
    QDDisplayMode::Values values;
    values.modeId = 0xFFFFFFF0u;
    values.physicalWidth = 3840;
    values.physicalHeight = 2160;
    values.logicalWidth = 1920;
    values.logicalHeight = 1080;
    values.scale = 2.0;
    values.refreshRate = 59.94;
    values.bitsPerPixel = 32;
    values.interlaced = true;
    NRef<NMutableDictionary> entry = displayModeDictionary(nnew<QDDisplayMode>(values).get());
    EXPECT_EQ(sortedKeys(entry.get()),
              (std::vector<std::string>{"interlaced", "logicalHeight", "logicalWidth", "modeId",
                                        "physicalHeight", "physicalWidth", "refreshRate", "scale"}));
    QDDisplayMode::Values back = displayModeValues(entry.get());
    EXPECT_EQ(back.modeId, values.modeId);
    EXPECT_EQ(back.physicalWidth, 3840);
    EXPECT_EQ(back.logicalHeight, 1080);
    EXPECT_EQ(back.scale, 2.0);
    EXPECT_EQ(back.refreshRate, 60.0);  // whole hertz in the list
    EXPECT_TRUE(back.interlaced);
    EXPECT_EQ(back.bitsPerPixel, 0u);
    // Mistyped entries read as zero.
    NRef<NMutableDictionary> damaged = dict({{"modeId", "7"}, {"scale", "2"}, {"interlaced", "yes"}});
    QDDisplayMode::Values zero = displayModeValues(damaged.get());
    EXPECT_EQ(zero.modeId, 0u);
    EXPECT_EQ(zero.scale, 0.0);
    EXPECT_FALSE(zero.interlaced);
    EXPECT_EQ(displayModeDictionary(nullptr)->count(), 0u);
}
