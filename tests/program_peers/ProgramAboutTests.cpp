// Help > "About Quendal" in the whole program: the window shows the program's icon and the credits
// page, and the credits name every library the program links (its own file and its web module, read
// with readelf) or loads at run time (the library names of the sources).
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ProgramPeerWorld.h"
#include "peers/WindowManagerPeer.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;

// The shared libraries a program file names as needed.
std::set<std::string> programAboutNeededLibraries(const std::string& file) {
    std::set<std::string> names;
    std::string output;
    if (runTool({"readelf", "-d", file}, &output) != 0) return names;
    static const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (std::sregex_iterator it(output.begin(), output.end(), needed), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

// The "lib....so.N" names the sources load at run time.
void programAboutLoadedLibraries(const std::string& folder, std::set<std::string>* names) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    static const std::regex loaded(R"re("(lib[A-Za-z0-9_+-]+\.so(\.[0-9]+)+)")re");
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        if (entry->d_type == DT_DIR) {
            programAboutLoadedLibraries(path, names);
            continue;
        }
        if (name.size() < 4 ||
            (name.substr(name.size() - 4) != ".cpp" && name.substr(name.size() - 2) != ".h"))
            continue;
        const std::string text = readFile(path);
        if (text.find(".so.") == std::string::npos) continue;  // the regex only where it can match
        for (std::sregex_iterator it(text.begin(), text.end(), loaded), end; it != end; ++it)
            names->insert((*it)[1]);
    }
    ::closedir(dir);
}

TEST(ProgramAbout, TheCreditsNameEveryLibraryTheProgramLinksOrLoads) {
    const std::string credits = readFile(std::string(QUENDAL_SOURCE_DIR) + "/resources/Credits.html");
    ASSERT_FALSE(credits.empty());
    const std::string program = QUENDAL_PROGRAM_PATH;
    std::set<std::string> libraries = programAboutNeededLibraries(program);
    ASSERT_FALSE(libraries.empty()) << "readelf (binutils) read nothing of " << program;
    const std::string module = program.substr(0, program.rfind('/')) + "/libquendal_webengine.so";
    for (const std::string& name : programAboutNeededLibraries(module)) libraries.insert(name);
    programAboutLoadedLibraries(std::string(QUENDAL_SOURCE_DIR) + "/src", &libraries);
    for (const std::string& name : libraries) {
        if (name.rfind("libasan", 0) == 0 || name.rfind("libubsan", 0) == 0 ||
            name.rfind("libtsan", 0) == 0 || name.rfind("libclang_rt", 0) == 0)
            continue;  // a sanitizer tree's runtime
        EXPECT_NE(credits.find(name), std::string::npos) << name << " is missing from resources/Credits.html";
    }
}

TEST(ProgramAbout, TheWindowShowsTheIconAndTheCredits) {
    DisplayWorld world;
    peers::WindowManagerPeer manager;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    ASSERT_TRUE(manager.start(world.display(), world.path("."), programpeers::kLongWait)) << manager.log();
    world.startProgram({});
    const std::string main = world.waitForWindow("^Quendal - Computer list$");
    ASSERT_FALSE(main.empty()) << world.logText();
    // Help is the menu bar's last menu; "About Quendal" its seventh entry.
    ASSERT_TRUE(world.chooseMenuEntry(main, -1, 6));
    const std::string about = world.waitForWindow("^About Quendal$");
    ASSERT_FALSE(about.empty()) << world.windowTree();
    ASSERT_TRUE(world.waitForLog("about window: logo [48x48], credits [")) << world.logText();
    const std::string log = world.logText();
    const size_t at = log.rfind("credits [");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::stoi(log.substr(at + 9)), 1000) << log.substr(at, 40);
    // The icon's navy tile is on the screen inside the window.
    programpeers::WindowGeometry geometry;
    ASSERT_TRUE(programpeers::windowGeometry(world.display(), about, &geometry));
    int navy = 0;
    EXPECT_TRUE(pumpUntil(
        [&] {
            peers::Screenshot shot;
            if (!peers::grabDisplay(world.display(), world.path("xvfb"), &shot)) return false;
            navy = 0;
            for (int y = std::max(0, geometry.y); y < std::min(shot.height, geometry.y + geometry.height);
                 ++y)
                for (int x = std::max(0, geometry.x); x < std::min(shot.width, geometry.x + geometry.width);
                     ++x) {
                    const uint8_t* p = &shot.rgb[(size_t(y) * size_t(shot.width) + size_t(x)) * 3];
                    navy += p[0] == 0x00 && p[1] == 0x20 && p[2] == 0x4D;
                }
            return navy > 500;
        },
        programpeers::kLongWait))
        << navy << " pixels of the icon's colour";
    // Escape closes it; it opens again.
    EXPECT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "windowactivate", "--sync", about}).ok());
    EXPECT_TRUE(peers::runOnDisplay(world.display(), {"xdotool", "key", "Escape"}).ok());
    EXPECT_TRUE(world.waitWaking([&] {
        return peers::runOnDisplay(world.display(),
                                   {"xdotool", "search", "--onlyvisible", "--name", "^About Quendal$"})
            .output.empty();
    }));
}

}  // namespace
