// A first start on a disk that answers only when the test lets it (tests/support/slow_disk, LD_PRELOAD:
// every fsync of the program waits while a file of the test's exists): the program's first window
// comes up while the disk holds every write, its main thread never waits for the disk before then,
// and the files of a first start (the settings, the keychain's key files, the device's identifiers)
// land once the disk answers, so the next start opens them as they are. A first start killed while
// the disk holds its writes leaves files the next start opens as a first start's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <string>

#include "ProgramPeerWorld.h"
#include "support/TestFiles.h"

namespace {

using programpeers::DisplayWorld;

bool present(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

struct HeldDisk {
    std::string hold, log;
};

// Starts the program on a disk held by the file `hold` (made here), its waits written to `log`.
void startOnHeldDisk(DisplayWorld& world, const HeldDisk& disk) {
    ASSERT_TRUE(writeFile(disk.hold, "held"));
    world.startProgram({}, [&](QProcessEnvironment& variables) {
        variables.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUENDAL_SLOW_DISK_PATH));
        variables.insert(QStringLiteral("QUENDAL_SLOW_DISK_HOLD"), QString::fromStdString(disk.hold));
        variables.insert(QStringLiteral("QUENDAL_SLOW_DISK_LOG"), QString::fromStdString(disk.log));
        // The library is not the sanitizer's, and need not come after it.
        variables.insert(QStringLiteral("ASAN_OPTIONS"), variables.value(QStringLiteral("ASAN_OPTIONS")) +
                                                             QStringLiteral(":verify_asan_link_order=0"));
    });
}

// Waits until the first window is shown, or the main thread waits for the disk (which holds it, so
// the window would never come): true for the window.
bool windowShownWhileHeld(DisplayWorld& world, const HeldDisk& disk) {
    world.waitWaking([&] {
        return world.logCount("first window shown.") > 0 ||
               readFile(disk.log).find(" main\n") != std::string::npos || !world.programRunning();
    });
    return world.logCount("first window shown.") > 0 &&
           readFile(disk.log).find(" main\n") == std::string::npos;
}

const char* const kFirstStartFiles[] = {
    "home/.config/Quendal/keychain.plist.key",
    "home/.config/quendal/keychain-default.key",
    "home/.config/quendal-registry/HKEY_CURRENT_USER/Software/Vostrel/Quendal/Config/values.plist",
};

// The settings file holds the defaults a first start registers (the world's file held one key).
bool settingsHoldTheDefaults(DisplayWorld& world) {
    return readFile(world.path("home/.config/Quendal/appsettings.plist")).find("webapi.port") !=
           std::string::npos;
}

TEST(ProgramSlowDisk, TheFirstWindowComesWhileTheDiskHoldsTheWritesWhichLandAfter) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    const HeldDisk disk{world.path("disk-hold"), world.path("disk.log")};
    startOnHeldDisk(world, disk);
    ASSERT_TRUE(windowShownWhileHeld(world, disk))
        << "the disk's waits:\n"
        << readFile(disk.log) << world.programStacks() << world.logText();
    EXPECT_FALSE(world.waitForWindow("Computer list").empty()) << world.windowTree();
    // Writes wait beside the window: the keychain's key file is not on the disk yet.
    EXPECT_NE(readFile(disk.log).find(" other\n"), std::string::npos) << readFile(disk.log);
    EXPECT_FALSE(present(world.path("home/.config/Quendal/keychain.plist.key")));
    EXPECT_FALSE(settingsHoldTheDefaults(world));

    ASSERT_EQ(unlink(disk.hold.c_str()), 0);
    for (const char* file : kFirstStartFiles)
        EXPECT_TRUE(world.waitWaking([&] { return present(world.path(file)); })) << file;
    EXPECT_TRUE(world.waitWaking([&] { return settingsHoldTheDefaults(world); }));
    const std::string keyFile = readFile(world.path("home/.config/Quendal/keychain.plist.key"));
    world.stopProgram();
    EXPECT_TRUE(world.programEnded());

    // The next start opens the keychain made then (a damaged one would stop the start with an
    // alert), and keeps its key file as it is.
    world.startProgram({});
    ASSERT_TRUE(world.waitForLog("first window shown.")) << world.logText();
    EXPECT_EQ(world.logCount("setKeychainFilePath failed."), 0u) << world.logText();
    EXPECT_EQ(readFile(world.path("home/.config/Quendal/keychain.plist.key")), keyFile);
    world.stopProgram();
}

TEST(ProgramSlowDisk, AFirstStartKilledWhileTheDiskHoldsItsWritesLeavesAStartableHome) {
    DisplayWorld world;
    ASSERT_TRUE(world.startDisplay()) << "Xvfb with GLX did not start (xvfb, mesa-utils)";
    const HeldDisk disk{world.path("disk-hold"), world.path("disk.log")};
    startOnHeldDisk(world, disk);
    ASSERT_TRUE(windowShownWhileHeld(world, disk)) << readFile(disk.log) << world.logText();
    world.killProgram();
    ASSERT_EQ(unlink(disk.hold.c_str()), 0);

    world.startProgram({});
    ASSERT_TRUE(world.waitForLog("first window shown.")) << world.logText();
    EXPECT_EQ(world.logCount("setKeychainFilePath failed."), 0u) << world.logText();
    for (const char* file : kFirstStartFiles)
        EXPECT_TRUE(world.waitWaking([&] { return present(world.path(file)); })) << file;
    EXPECT_TRUE(world.waitWaking([&] { return settingsHoldTheDefaults(world); }));
    world.stopProgram();
    EXPECT_TRUE(world.programEnded());
}

}  // namespace
