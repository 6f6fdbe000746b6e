#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "foundation/NSystemDirectories.h"
#include "foundation/posix/NSystemDirectoriesPosix.h"
#include "foundation/text/NString.h"
#include "support/Capture.h"

namespace {

std::string textOf(const NRef<NString>& s) {
    return s ? s->stdString(NStringEncodingUTF8) : std::string("(null)");
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Runs each test with a temporary home folder and without the XDG variables of the caller; every
// variable is put back afterwards.
class SystemFolders : public testing::Test {
protected:
    static constexpr const char* kVariables[] = {
        "HOME",           "TMPDIR",          "XDG_CONFIG_HOME",      "XDG_DATA_HOME",
        "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", kNCommonAppDataVariable};
    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            if (value) saved_[name] = value;
            unsetenv(name);
        }
        char pattern[] = "/tmp/quendal-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        setenv("HOME", home_.c_str(), 1);
        directories_ = NSystemDirectories::create();
        ASSERT_TRUE(directories_);
    }
    void TearDown() override {
        for (const char* name : kVariables) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
        ASSERT_EQ(std::system(("chmod -R u+w '" + home_ + "'; rm -rf '" + home_ + "'").c_str()), 0);
    }

    std::map<std::string, std::string> saved_;
    std::string home_;
    NRef<NSystemDirectories> directories_;
};

TEST_F(SystemFolders, EachCreateIsANewPlatformInstance) {
    NRef<NSystemDirectories> other = NSystemDirectories::create();
    EXPECT_NE(other.get(), directories_.get());
    EXPECT_STREQ(directories_->className(), "NSystemDirectoriesPosix");
    EXPECT_TRUE(ncast<NSystemDirectories>(directories_.get()));
}

TEST_F(SystemFolders, HomeTemporaryAndExecutable) {
    EXPECT_EQ(textOf(directories_->homeDirectory()), home_);
    EXPECT_EQ(textOf(directories_->profileDirectory()), home_);
    EXPECT_FALSE(directories_->windowsDirectory());
    EXPECT_EQ(textOf(directories_->temporaryDirectory()), "/tmp");
    setenv("TMPDIR", (home_ + "/tmp/").c_str(), 1);
    EXPECT_EQ(textOf(directories_->temporaryDirectory()), home_ + "/tmp");
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(textOf(directories_->temporaryDirectory()), "/tmp");

    std::string executable = textOf(directories_->executablePath());
    EXPECT_EQ(executable.front(), '/');
    EXPECT_NE(executable.find("foundation_tests"), std::string::npos) << executable;
}

TEST_F(SystemFolders, BaseDirectoriesFollowTheXDGVariables) {
    EXPECT_EQ(textOf(directories_->appDataFolder(nullptr, false)), home_ + "/.config");
    EXPECT_EQ(textOf(directories_->localAppDataFolder(nullptr, false)), home_ + "/.local/share");
    EXPECT_EQ(textOf(directories_->cachesDirectory()), home_ + "/.cache");
    EXPECT_FALSE(directories_->runtimeDirectory());

    setenv("XDG_CONFIG_HOME", "/srv/config", 1);
    setenv("XDG_DATA_HOME", "/srv/data/", 1);
    setenv("XDG_CACHE_HOME", "/srv/cache", 1);
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(textOf(directories_->appDataFolder(NSTR("Quendal"), false)), "/srv/config/Quendal");
    EXPECT_EQ(textOf(directories_->localAppDataFolder(NSTR("Quendal"), false)), "/srv/data/Quendal");
    EXPECT_EQ(textOf(directories_->cachesDirectory()), "/srv/cache");
    EXPECT_EQ(textOf(directories_->runtimeDirectory()), "/run/user/4242");

    // A relative value does not count.
    setenv("XDG_CONFIG_HOME", "config", 1);
    EXPECT_EQ(textOf(directories_->appDataFolder(NSTR("Quendal"), false)), home_ + "/.config/Quendal");
}

TEST_F(SystemFolders, AppDataFolderIsCreatedOnDemand) {
    std::string expected = home_ + "/.config/Quendal";
    EXPECT_EQ(textOf(directories_->appDataFolder(NSTR("Quendal"), false)), expected);
    EXPECT_FALSE(isFolder(expected));
    EXPECT_EQ(textOf(directories_->appDataFolder(NSTR("Quendal"), true)), expected);
    EXPECT_TRUE(isFolder(expected));
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Asking again finds it.
    EXPECT_EQ(textOf(directories_->appDataFolder(NSTR("Quendal"), true)), expected);
    EXPECT_EQ(textOf(directories_->appDataFolder(NSTR("Quendal/logs"), true)), expected + "/logs");
    EXPECT_TRUE(isFolder(expected + "/logs"));
}

TEST_F(SystemFolders, CreationFailuresAreLoggedWithTheirTexts) {
    // Files where the folders should be.
    std::ofstream(home_ + "/blocked") << "x";
    setenv("XDG_CONFIG_HOME", (home_ + "/blocked").c_str(), 1);
    setenv(kNCommonAppDataVariable, (home_ + "/blocked").c_str(), 1);
    DebugCapture debug;
    EXPECT_FALSE(directories_->appDataFolder(NSTR("Quendal"), true));
    EXPECT_FALSE(directories_->commonAppDataFolder(NSTR("Quendal"), true));
    EXPECT_FALSE(directories_->programDataFolder(NSTR("Quendal"), true));
    EXPECT_TRUE(debugContains(debug, "failed to create [Quendal] subdir in app data, FAILING."));
    EXPECT_TRUE(debugContains(debug, "failed to create [Quendal] subdir in common app data, FAILING."));
    EXPECT_TRUE(debugContains(debug, "failed to create [Quendal] subdir in program data, FAILING."));
    // Without the create flag the path is only named.
    EXPECT_EQ(textOf(directories_->appDataFolder(NSTR("Quendal"), false)), home_ + "/blocked/Quendal");
}

TEST_F(SystemFolders, NamesStayInsideTheirFolder) {
    for (const char* name : {"../escape", "a/../../b", "/etc", ".", "a/./b"})
        EXPECT_FALSE(directories_->appDataFolder(NString::stringWithUTF8String(name).get(), true)) << name;
    const char16_t withZero[] = {u'a', 0, u'b'};
    EXPECT_FALSE(directories_->appDataFolder(NString::stringWithCharacters(withZero, 3).get(), false));
    EXPECT_FALSE(isFolder(home_ + "/escape"));
    EXPECT_EQ(textOf(directories_->appDataFolder(NSTR(""), false)), home_ + "/.config");
}

TEST_F(SystemFolders, MachineWideFolderMovesWithItsVariable) {
    EXPECT_EQ(textOf(directories_->commonAppDataFolder(NSTR("Quendal"), false)), "/var/lib/Quendal");
    EXPECT_EQ(textOf(directories_->programDataFolder(NSTR("Quendal"), false)), "/var/lib/Quendal");
    setenv(kNCommonAppDataVariable, (home_ + "/machine").c_str(), 1);
    std::string expected = home_ + "/machine/Quendal";
    EXPECT_EQ(textOf(directories_->commonAppDataFolder(NSTR("Quendal"), true)), expected);
    EXPECT_TRUE(isFolder(expected));
    EXPECT_EQ(textOf(directories_->programDataFolder(NSTR("Other"), true)), home_ + "/machine/Other");
}

TEST_F(SystemFolders, PersonalFoldersFromUserDirsOrTheirDefaults) {
    struct Folder {
        NRef<NString> (NSystemDirectories::*operation)();
        const char* fallback;
    } folders[] = {{&NSystemDirectories::desktopDirectory, "Desktop"},
                   {&NSystemDirectories::documentsDirectory, "Documents"},
                   {&NSystemDirectories::downloadsDirectory, "Downloads"},
                   {&NSystemDirectories::musicDirectory, "Music"},
                   {&NSystemDirectories::picturesDirectory, "Pictures"},
                   {&NSystemDirectories::videosDirectory, "Videos"},
                   {&NSystemDirectories::recordingsDirectory, "Documents"}};
    for (const Folder& f : folders)
        EXPECT_EQ(textOf((directories_.get()->*f.operation)()), home_ + "/" + f.fallback) << f.fallback;

    std::string config = home_ + "/conf";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::ofstream(config + "/user-dirs.dirs") << "# written by a test\n"
                                                 "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                 "XDG_DOCUMENTS_DIR=\"/data/My \\\"Docs\\\"\"\n"
                                                 "  XDG_DOWNLOAD_DIR=\"$HOME\"\n"
                                                 "XDG_MUSIC_DIR=relative/path\n"
                                                 "XDG_PICTURES_DIR=\"nothome/Bilder\"\n"
                                                 "XDG_VIDEOS_DIR=\"$HOMEVideos\"\n";
    EXPECT_EQ(textOf(directories_->desktopDirectory()), home_ + "/Schreibtisch");
    EXPECT_EQ(textOf(directories_->documentsDirectory()), "/data/My \"Docs\"");
    EXPECT_EQ(textOf(directories_->recordingsDirectory()), "/data/My \"Docs\"");
    EXPECT_EQ(textOf(directories_->downloadsDirectory()), home_);
    // Values of other forms are passed over for the defaults.
    EXPECT_EQ(textOf(directories_->musicDirectory()), home_ + "/Music");
    EXPECT_EQ(textOf(directories_->picturesDirectory()), home_ + "/Pictures");
    EXPECT_EQ(textOf(directories_->videosDirectory()), home_ + "/Videos");
}

}  // namespace
