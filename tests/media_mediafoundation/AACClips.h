// AAC-LC frames for the decoder tests, made at run time with ffmpeg's AAC encoder as an ADTS stream in a
// temporary folder, split into raw frames here (their ADTS headers dropped), with ffmpeg's own decoding
// of the stream as 16-bit interleaved PCM as the reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace aacclips {

using Bytes = std::vector<uint8_t>;

struct AACClip {
    int32_t rate = 0, channels = 0;
    std::vector<Bytes> frames;       // raw frames
    std::vector<int16_t> reference;  // ffmpeg's decoding, interleaved
};

inline bool haveFFmpeg() {
    return haveTool("ffmpeg");
}

// The raw frames of an ADTS stream; stops at the first header that does not parse.
inline std::vector<Bytes> adtsFrames(const std::string& stream) {
    constexpr size_t kHeaderBytes = 7;
    constexpr size_t kChecksumBytes = 2;
    std::vector<Bytes> frames;
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t at = 0;
    while (at + kHeaderBytes <= stream.size() && bytes[at] == 0xFF && (bytes[at + 1] & 0xF0) == 0xF0) {
        bool checksum = (bytes[at + 1] & 1) == 0;
        size_t length = size_t(bytes[at + 3] & 3) << 11 | size_t(bytes[at + 4]) << 3 | bytes[at + 5] >> 5;
        size_t header = kHeaderBytes + (checksum ? kChecksumBytes : 0);
        if (length <= header || at + length > stream.size()) break;
        frames.emplace_back(bytes + at + header, bytes + at + length);
        at += length;
    }
    return frames;
}

// ffmpeg's AAC-LC encoding of a sine sweep source (`seconds` long) at the rate and channel count, and its
// own decoding of it. Empty `error` on success.
inline AACClip makeAACClip(const TempFolder& folder, int32_t rate, int32_t channels, double seconds,
                           std::string* error) {
    AACClip clip;
    clip.rate = rate;
    clip.channels = channels;
    std::string name = folder.file("sound-" + std::to_string(rate) + "-" + std::to_string(channels));
    std::string source = "sine=frequency=440:beep_factor=3:sample_rate=" + std::to_string(rate) +
                         ":duration=" + std::to_string(seconds);
    std::string output;
    if (runTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                 "-f",     "lavfi",    "-i",           source,      "-ac",   std::to_string(channels),
                 "-c:a",   "aac",      "-profile:a",   "aac_low",   "-b:a",  "96k",
                 "-f",     "adts",     name + ".aac"},
                &output) != 0 ||
        runTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", name + ".aac", "-f",
                 "s16le", "-acodec", "pcm_s16le", name + ".pcm"},
                &output) != 0) {
        *error = output;
        return clip;
    }
    clip.frames = adtsFrames(readFile(name + ".aac"));
    std::string pcm = readFile(name + ".pcm");
    clip.reference.resize(pcm.size() / sizeof(int16_t));
    pcm.copy(reinterpret_cast<char*>(clip.reference.data()), clip.reference.size() * sizeof(int16_t));
    if (clip.frames.empty())
        *error = "no frames in " + name + ".aac";
    else
        error->clear();
    return clip;
}

}  // namespace aacclips
