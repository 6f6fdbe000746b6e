// The audio session stand-in: which sound outputs it finds, and what playback is told.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/audio/NDeviceAudioSessionPosix.h"
#include "support/TestFiles.h"

namespace {

using Places = NDeviceAudioSessionPosix::Places;

// A listening Unix socket at the path, as a sound server makes one; closed with the object.
class ServerSocket {
public:
    explicit ServerSocket(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ServerSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

class AudioSessionTest : public testing::Test {
protected:
    Places none() const { return Places{"", folder_.file("run"), folder_.file("asound")}; }
    void SetUp() override {
        ASSERT_EQ(mkdir(folder_.file("run").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(folder_.file("run/pulse").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(folder_.file("asound").c_str(), 0700), 0);
    }
    TempFolder folder_{"audio"};
};

TEST_F(AudioSessionTest, TheRegisteredStandInServes) {
    NRef<NDeviceAudioSession> session = NDeviceAudioSession::shared();
    ASSERT_TRUE(session);
    EXPECT_TRUE(ncast<NDeviceAudioSessionPosix>(session.get()));
}

TEST_F(AudioSessionTest, SoundServersAndPlayingALSADevicesAreOutputs) {
    EXPECT_EQ(NDeviceAudioSessionPosix::findOutput(none()), "");

    Places named = none();
    named.pulseServer = "tcp:127.0.0.1:4713";
    EXPECT_EQ(NDeviceAudioSessionPosix::findOutput(named), "pulse server");

    ASSERT_TRUE(writeFile(folder_.file("run/pulse/native"), "not a socket"));
    EXPECT_EQ(NDeviceAudioSessionPosix::findOutput(none()), "");
    ASSERT_EQ(unlink(folder_.file("run/pulse/native").c_str()), 0);
    {
        ServerSocket pulse(folder_.file("run/pulse/native"));
        ASSERT_TRUE(pulse.bound());
        EXPECT_EQ(NDeviceAudioSessionPosix::findOutput(none()), "pulse socket");
        Places relative = none();
        relative.runtimeFolder = "run";  // only an absolute folder counts
        EXPECT_EQ(NDeviceAudioSessionPosix::findOutput(relative), "");
    }
    ASSERT_EQ(unlink(folder_.file("run/pulse/native").c_str()), 0);
    {
        ServerSocket pipewire(folder_.file("run/pipewire-0"));
        ASSERT_TRUE(pipewire.bound());
        EXPECT_EQ(NDeviceAudioSessionPosix::findOutput(none()), "pipewire socket");
    }
    ASSERT_EQ(unlink(folder_.file("run/pipewire-0").c_str()), 0);

    ASSERT_TRUE(writeFile(folder_.file("asound/pcm"), "00-00: USB Audio : USB Audio : capture 1\n"));
    EXPECT_EQ(NDeviceAudioSessionPosix::findOutput(none()), "");
    ASSERT_TRUE(writeFile(folder_.file("asound/pcm"),
                          "00-00: USB Audio : USB Audio : capture 1\n"
                          "00-03: HDMI 0 : HDMI 0 : playback 1\n"));
    EXPECT_EQ(NDeviceAudioSessionPosix::findOutput(none()), "alsa");
}

TEST_F(AudioSessionTest, PlaybackIsRefusedOnlyWithoutAnyOutput) {
    NRef<NDeviceAudioSessionPosix> session = nnew<NDeviceAudioSessionPosix>();
    session->setPlaces(none());
    EXPECT_EQ(session->configure(NDeviceAudioSession::kModePlayback, 0), NResultNotFound);
    for (int32_t mode : {0, 1, 3}) EXPECT_EQ(session->configure(mode, 0), NResultOK) << mode;
    ASSERT_TRUE(writeFile(folder_.file("asound/pcm"), "00-00: Speaker : Speaker : playback 1\n"));
    EXPECT_EQ(session->configure(NDeviceAudioSession::kModePlayback, 0), NResultOK);
}

}  // namespace
