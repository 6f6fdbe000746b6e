// The device information on this computer: the running system's facts answer every query without
// the administrator, and the device UID is the same in two runs of a program on one registry.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "foundation/text/NString.h"
#include "platform/device/NDeviceFacts.h"
#include "platform/device/NWbemAccessor.h"
#include "security/NDeviceInfoPosix.h"
#include "security/NDeviceUIDPosix.h"
#include "support/TestFiles.h"

extern char** environ;

namespace {

constexpr uid_t kNobody = 65534;

// Runs the program with the extra environment and answers its standard output; empty when it fails.
std::string runProgram(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> all = arguments, variables = environment;
    for (char** variable = environ; *variable; ++variable) variables.push_back(*variable);
    std::vector<char*> argv, envp;
    for (std::string& a : all) argv.push_back(a.data());
    for (std::string& v : variables) envp.push_back(v.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string();
    return output;
}

std::string lineStarting(const std::string& output, const std::string& start) {
    size_t at = output.find("\n" + start);
    if (output.rfind(start, 0) == 0)
        at = 0;
    else if (at != std::string::npos)
        ++at;
    if (at == std::string::npos) return std::string();
    return output.substr(at, output.find('\n', at) - at);
}

// Runs the tool twice on one registry and checks both runs agree and every query was answered.
void expectStableRuns(const std::vector<std::string>& prefix, const std::string& folder) {
    std::vector<std::string> environment = {"QUENDAL_REGISTRY_USER=" + folder + "/user",
                                            "QUENDAL_REGISTRY_MACHINE=" + folder + "/machine",
                                            "HOME=" + folder};
    std::vector<std::string> command = prefix;
    command.push_back(DEVICE_IDENTITY_TOOL);
    std::string first = runProgram(command, environment);
    std::string second = runProgram(command, environment);
    ASSERT_FALSE(first.empty());
    std::string hardware = lineStarting(first, "hardware ");
    EXPECT_EQ(hardware.size(), std::string("hardware ").size() + 32) << first;
    EXPECT_EQ(hardware, lineStarting(second, "hardware "));
    EXPECT_EQ(lineStarting(first, "software "), lineStarting(second, "software "));
    EXPECT_EQ(lineStarting(first, "os "), "os Windows 10 10.0.19045");
    EXPECT_EQ(first.find("query failed"), std::string::npos) << first;
    EXPECT_EQ(first.find("<absent>"), std::string::npos) << first;
}

TEST(RealSystem, EveryQueryIsAnswered) {
    NRef<NWbemAccessor> wmi = NWbemAccessor::create();
    ASSERT_TRUE(wmi);
    for (const char* wql :
         {"SELECT SerialNumber FROM Win32_BIOS", "SELECT SerialNumber FROM Win32_BaseBoard",
          "SELECT SerialNumber FROM Win32_OperatingSystem",
          "SELECT Manufacturer, Model, SystemType FROM Win32_ComputerSystem",
          "SELECT CurrentClockSpeed, NumberOfCores FROM Win32_Processor",
          "SELECT Antecedent, Dependent FROM Win32_LogicalDiskToPartition",
          "SELECT SerialNumber, Tag FROM Win32_PhysicalMedia", "SELECT * FROM Win32_DiskDrive"}) {
        uint32_t error = 1;
        EXPECT_TRUE(wmi->query(NString::stringWithUTF8String(wql).get(), &error)) << wql;
        EXPECT_EQ(error, 0u) << wql;
    }
}

TEST(RealSystem, DeviceInformationOfThisComputer) {
    TempFolder folder("devinfo-real");
    NRef<NFileManagerRegistry> registry =
        nnew<NFileManagerRegistry>(folder.nfile("user").get(), folder.nfile("machine").get());
    NRef<NDeviceInfoPosix> info = nnew<NDeviceInfoPosix>(nullptr, registry.get());
    NRef<NDeviceUIDPosixGlobal> uid = nnew<NDeviceUIDPosixGlobal>(info.get(), registry.get());
    info->setUIDStore(uid.get());
    EXPECT_TRUE(info->computerName());
    EXPECT_GT(info->cpuCoreCount(), 0);
    EXPECT_TRUE(info->computerModel());
    EXPECT_TRUE(info->systemDiskSerial());
    EXPECT_TRUE(info->userName());
    EXPECT_EQ(info->deviceUID()->length(), 32u);
    EXPECT_NE(info->systemSummary()->stdString(NStringEncodingUTF8).find(" system: "), std::string::npos);
    EXPECT_TRUE(info->deviceDictionary());
}

TEST(RealSystem, TheDeviceUIDIsTheSameInTwoRuns) {
    TempFolder folder("devinfo-runs");
    ASSERT_FALSE(folder.path().empty());
    expectStableRuns({}, folder.path());
}

// Run as an ordinary user where the tests run as the administrator: the DMI serial numbers cannot be
// read then, and nothing may depend on them.
TEST(RealSystem, TheDeviceUIDIsTheSameInTwoRunsOfAnOrdinaryUser) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root and setpriv";
    TempFolder folder("devinfo-user");
    ASSERT_FALSE(folder.path().empty());
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    expectStableRuns({"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody),
                      "--regid=" + std::to_string(kNobody), "--clear-groups"},
                     folder.path());
}

}  // namespace
