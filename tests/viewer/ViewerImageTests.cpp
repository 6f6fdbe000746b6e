// Every picture a viewer window may load is in resources/ (with its "_2x" variant) and listed in the
// resource file the program is built with, so that no session ends for a picture the program lacks.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/QDViewerImageNames.h"

namespace {

const std::string kResources = std::string(QUENDAL_SOURCE_DIR) + "/resources/";

std::string variantOf(const std::string& path) {
    return path.substr(0, path.size() - 4) + "_2x.png";
}

// Every path the viewer code can build from the table.
std::vector<std::string> viewerImagePaths() {
    std::vector<std::string> paths;
    for (const char* name : kQDViewerOverlayImages) paths.push_back(qdViewerOverlayImagePath(name));
    for (const char* name : kQDPlayerImages) paths.push_back(qdPlayerImagePath(name));
    std::vector<const char*> bases;
    for (const QDToolbarImageBase& entry : kQDToolbarImageBases) bases.push_back(entry.base);
    for (const char* base : kQDToolbarSelectorBases) bases.push_back(base);
    for (const char* base : bases)
        for (int state = 0; state < kQDToolbarStateCount; ++state)
            paths.push_back(qdToolbarImagePath(base, state));
    paths.push_back(kQDToolbarBackgroundImage);
    paths.push_back(kQDToolbarHandleImage);
    paths.push_back(kQDSliderBodyImage);
    for (const char* knob : kQDSliderKnobImages) paths.push_back(knob);
    for (const QDSliderIcons& icons : kQDSliderIcons) {
        paths.push_back(qdSliderIconPath(icons.left));
        paths.push_back(qdSliderIconPath(icons.right));
    }
    return paths;
}

std::set<std::string> listedResources() {
    std::ifstream in(kResources + "resources.qrc");
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> listed;
    const std::string open = "<file>", close = "</file>";
    const std::string all = text.str();
    for (size_t at = all.find(open); at != std::string::npos; at = all.find(open, at + 1)) {
        const size_t end = all.find(close, at);
        if (end == std::string::npos) break;
        listed.insert(all.substr(at + open.size(), end - at - open.size()));
    }
    return listed;
}

bool isPng(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    char head[8] = {};
    in.read(head, 8);
    return in.gcount() == 8 && std::string(head + 1, 3) == "PNG";
}

TEST(ViewerImages, EveryPictureTheViewerLoadsIsAResourceWithItsVariant) {
    const std::set<std::string> listed = listedResources();
    ASSERT_FALSE(listed.empty()) << "no resources.qrc under " << kResources;
    const std::vector<std::string> paths = viewerImagePaths();
    EXPECT_GT(paths.size(), kQDViewerOverlayImageCount);
    for (const std::string& path : paths)
        for (const std::string& file : {path, variantOf(path)}) {
            EXPECT_TRUE(listed.count(file)) << file << " is not in resources.qrc";
            EXPECT_TRUE(isPng(kResources + file)) << file << " is missing or not a PNG";
        }
}

TEST(ViewerImages, ButtonKeysMapToTheirPicturesAndOthersToNone) {
    struct Case {
        const char* key;
        const char* expected;  // null: no pictures
    } cases[] = {
        {"connectionInfoButton", "images/new_design/win/viewer_new/info_pressed_hover.png"},
        {"clipboardButton", "images/new_design/win/viewer_new/cb_sync_pressed_hover.png"},
        {"__pintoolbar__", "images/new_design/win/viewer_new/pin_pressed_hover.png"},
        {"recordingStop", "images/new_design/win/viewer_new/stop_pressed_hover.png"},
        {"printButton", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const char* base = qdToolbarImageBase(c.key);
        if (!c.expected) {
            EXPECT_EQ(base, nullptr) << c.key;
            continue;
        }
        ASSERT_NE(base, nullptr) << c.key;
        EXPECT_EQ(qdToolbarImagePath(base, kQDToolbarStateSelectedHover), c.expected);
    }
    // The selected-and-pressed state shows the plain picture; out-of-range states too.
    EXPECT_EQ(qdToolbarImagePath("lock", kQDToolbarStateSelectedPressed),
              "images/new_design/win/viewer_new/lock.png");
    EXPECT_EQ(qdToolbarImagePath("lock", 42), "images/new_design/win/viewer_new/lock.png");
    EXPECT_STREQ(qdToolbarSelectorBase("displaySelector"), "displays");
    EXPECT_STREQ(qdToolbarSelectorBase("otherSelector"), "extras");
    EXPECT_STREQ(qdSliderIcons("bppSlider").left, "win_bad");
    EXPECT_STREQ(qdSliderIcons("qualitySlider").right, "tarn_nvs");
}

}  // namespace
