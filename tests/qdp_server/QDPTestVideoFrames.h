// What the test server's VIDEO side sends as pictures: deterministic test pictures, an H.264 encoder
// over OpenH264 (length-prefixed access units with their configuration record, media format 410),
// and NVS frames of flat 8 x 8 blocks (media format 414), which decode without loss.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NObject.h"

class ISVCEncoder;
class NMediaType;

namespace qdptest {

// R, G, B per pixel: soft gradients with a few flat shapes, colours kept where the video-range
// conversion neither clips nor rounds badly.
std::vector<uint8_t> videoPicture(int32_t width, int32_t height, int32_t variant = 0);
// R, G, B per pixel, one colour per 8 x 8 block (width and height multiples of 8).
std::vector<uint8_t> blockPicture(int32_t width, int32_t height, int32_t variant = 0);
// One NVS frame that draws the block picture exactly.
std::vector<uint8_t> nvsFrame(const std::vector<uint8_t>& rgb, int32_t width, int32_t height);
// The peak signal-to-noise ratio in dB of 32-bit pixels (B, G, R, A bytes, `rowBytes` a row)
// against R, G, B pixels.
double psnrBGRA(const uint8_t* pixels, int64_t rowBytes, const std::vector<uint8_t>& rgb, int32_t width,
                int32_t height);

class H264Encoder {
public:
    H264Encoder(int32_t width, int32_t height);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    bool isOpen() const { return encoder_ != nullptr; }
    // One access unit with 4-byte big-endian NAL lengths (parameter sets left out); empty on failure.
    std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, bool keyFrame);
    // The AVC decoder configuration record of the stream (after the first key frame).
    const std::vector<uint8_t>& configuration() const { return configuration_; }
    // A media type of format 410 with the size and the configuration record.
    NRef<NMediaType> mediaType();

private:
    ISVCEncoder* encoder_ = nullptr;
    int32_t width_, height_;
    std::vector<uint8_t> planes_;
    std::vector<uint8_t> sps_, pps_, configuration_;
};

}  // namespace qdptest
