// The VIDEO channel side of the QDP test server: for every "VIDEO" channel the client opens it answers
// the hello with ServerInfo, sends the display information, and answers each StartVideo with a media
// type and frames (H.264 from OpenH264's encoder, or NVS), with scripts for the fallbacks (a format
// no client decodes, an H.264 stream too wide), the screen lock, the cursor and a server error.
//
// It runs on the serving thread of QDPTestControlServer, which hands it the channel's bytes and lets
// it send; the test reads what the client sent through the accessors (any thread).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QDPTestVideoFrames.h"
#include "foundation/containers/NGeometry.h"
#include "qdp/QDPControlMessages.h"
#include "qdp/messages/QDPVideoMessages.h"

class QDPTestVideoChannel {
public:
    enum class Stream { H264, NVS };
    enum class Fallback { None, HEVC, WideH264 };
    struct Display {
        uint32_t id;
        NIntRect physical;
        NIntRect logical;
    };
    struct Config {
        Stream stream = Stream::NVS;
        Fallback fallback = Fallback::None;
        std::vector<Display> displays = {{1, {{0, 0}, {320, 240}}, {{0, 0}, {320, 240}}}};
        bool hasCustom = false;
        int32_t frames = 3;  // frames after each StartVideo
        std::vector<int64_t> features = {kQDPVideoFeatureLockScreen};
        bool lockAvailableBeforeFrames = false;  // LockScreenStatus (unlocked, available) before the frames
        bool extras = false;           // after the frames: cursor, lock status, beep, state change, type 14
        int64_t errorAfterFrames = 0;  // an Error with this code after the first frames (0: none)
        int32_t mediaWidth = 0;  // a media type of this width in place of the stream's (0: the stream's)
        std::vector<Display> resizeTo;  // once, after the first frames: new display information
        // A live stream: after the first frames, one more for each FrameAck until this many, the first
        // frames' encoded bytes again in turn (their H.264 pictures move from frame to frame, so each
        // frame changes the picture as a live screen would). The client takes them at its own pace.
        // `lastPicture` keeps showing the first frames' last picture.
        int32_t framesOnAcks = 0;
    };
    struct StartVideo {
        int64_t channel;
        uint32_t displayId;
        NIntRect logical;
        NIntSize physical;
        std::vector<int64_t> codecs;
        QDPVideoDecoderInfo decoderInfo;
        size_t acksBefore = 0;  // the acknowledgements received before it
    };
    struct Ack {
        double frameTime, receiveTime, processingTime;
    };
    using Send = std::function<NResult(int64_t channel, const QDPBytes& bytes)>;

    explicit QDPTestVideoChannel(Config config);
    ~QDPTestVideoChannel();

    // ---- the serving thread's calls ----
    void channelOpened(int64_t channel, const Send& send);
    bool handlesChannel(int64_t channel);
    NResult receive(int64_t channel, const uint8_t* bytes, uint64_t length, const Send& send);

    // ---- what the client sent ----
    std::vector<StartVideo> startVideos();
    std::vector<NRef<QDPVideoMessageClientInfo>> clientInfos();
    std::vector<Ack> acks();
    std::vector<std::pair<bool, std::string>> lockRequests();
    std::vector<NIntSize> screenSizes();
    int32_t framesSent();
    int32_t channelsOpened();
    // The CPU time the thread serving the last opened channel has used, in seconds (0 before one
    // opened): a benchmark in the same process takes it out of the process's own time.
    double servingThreadSeconds();
    // The picture the last frames showed (R, G, B) and its size.
    std::vector<uint8_t> lastPicture(int32_t* width, int32_t* height);
    // The same for the frames of one display (empty before its first frame). Each display of the
    // configuration has pictures of its own, so a client that shows one display's in another's place
    // is seen.
    std::vector<uint8_t> lastPictureOfDisplay(uint32_t displayId, int32_t* width, int32_t* height);

private:
    struct Channel {
        int64_t id = -1;
        std::vector<uint8_t> buffer;
        int32_t starts = 0;
        uint32_t displayId = 0;  // of the last StartVideo
        std::unique_ptr<qdptest::H264Encoder> encoder;
        // The live stream's: the first frames' bytes, their media type, how many frames went out.
        std::vector<std::vector<uint8_t>> encodedFrames;
        NRef<NMediaType> streamType;
        int32_t streamFramesSent = 0;
        int32_t pacedFramesSent = 0;
    };

    NResult handleMessage(Channel& channel, const uint8_t* bytes, uint64_t length, const Send& send);
    NResult sendMessage(int64_t channel, QDPVideoMessage* message, const Send& send);
    NResult sendDisplayInfo(int64_t channel, const Send& send);
    NResult answerStartVideo(Channel& channel, const QDPVideoMessageStartVideo& start, const Send& send);
    NResult sendStream(Channel& channel, int32_t width, int32_t height, const Send& send);
    NResult sendExtras(int64_t channel, const Send& send);
    NResult sendFrame(Channel& channel, const std::vector<uint8_t>& bytes, const Send& send);
    NResult sendNextLiveFrame(Channel& channel, const Send& send);

    Config config_;
    std::map<int64_t, Channel> channels_;
    std::mutex mutex_;
    std::vector<StartVideo> startVideos_;
    std::vector<NRef<QDPVideoMessageClientInfo>> clientInfos_;
    std::vector<Ack> acks_;
    std::vector<std::pair<bool, std::string>> lockRequests_;
    std::vector<NIntSize> screenSizes_;
    int32_t framesSent_ = 0;
    std::vector<uint8_t> lastPicture_;
    int32_t lastWidth_ = 0, lastHeight_ = 0;
    struct Picture {
        std::vector<uint8_t> rgb;
        int32_t width = 0, height = 0;
    };
    std::map<uint32_t, Picture> displayPictures_;
    bool errorSent_ = false;
    clockid_t servingClock_{};
    bool hasServingClock_ = false;
    bool resized_ = false;
};
