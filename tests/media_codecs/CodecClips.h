// Clips for the codec tests and benchmarks, made at run time with ffmpeg (libx264, libopus) in a
// temporary folder, with ffmpeg's own decoding of them as the reference.
//
// H.264 clips are Annex B byte streams with an access unit delimiter in front of every access unit, so
// they split into access units at those delimiters; the reference is ffmpeg's planar 4:2:0 output
// (`-f rawvideo -pix_fmt yuv420p`), frame after frame without padding. Opus clips are Ogg files; their
// packets are read out of the Ogg pages here (the identification and comment headers left out).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace codecclips {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kNALTypeMask = 0x1F;
constexpr uint8_t kNALSequenceSet = 7;
constexpr uint8_t kNALPictureSet = 8;
constexpr uint8_t kNALDelimiter = 9;

struct H264Clip {
    int32_t width = 0, height = 0;
    std::vector<Bytes> accessUnits;  // Annex B, each with its delimiter (the first with the parameter sets)
    Bytes parameterSets;             // the first sequence and picture parameter sets, each after 00 00 00 01
    std::string reference;           // ffmpeg's decoded frames, yuv420p
    uint64_t frameBytes() const {
        return uint64_t(width) * height + 2 * uint64_t((width + 1) / 2) * ((height + 1) / 2);
    }
    uint64_t frameCount() const { return reference.size() / frameBytes(); }
};

inline bool haveFFmpeg() {
    return haveTool("ffmpeg");
}

// The NAL units of an Annex B stream as (start, length) past their start codes (3 or 4 bytes).
inline std::vector<std::pair<size_t, size_t>> nalUnits(const uint8_t* bytes, size_t count) {
    std::vector<std::pair<size_t, size_t>> units;
    size_t start = 0;
    bool open = false;
    for (size_t i = 0; i + 3 <= count; ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
        if (open) {
            size_t end = i;
            if (end > start && bytes[end - 1] == 0) --end;  // the 4-byte start code's leading zero
            units.emplace_back(start, end - start);
        }
        start = i + 3;
        open = true;
        i += 2;
    }
    if (open && start < count) units.emplace_back(start, count - start);
    return units;
}

inline void appendUnit(Bytes* out, const uint8_t* unit, size_t length) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out->insert(out->end(), kStart, kStart + 4);
    out->insert(out->end(), unit, unit + length);
}

// Splits the stream into access units at the delimiters, rewriting every start code as 00 00 00 01.
inline void splitClip(const std::string& stream, H264Clip* clip) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    for (auto [start, length] : nalUnits(bytes, stream.size())) {
        uint8_t type = bytes[start] & kNALTypeMask;
        if (type == kNALDelimiter || clip->accessUnits.empty()) clip->accessUnits.emplace_back();
        appendUnit(&clip->accessUnits.back(), bytes + start, length);
        if ((type == kNALSequenceSet || type == kNALPictureSet) && clip->accessUnits.size() == 1)
            appendUnit(&clip->parameterSets, bytes + start, length);
    }
}

// Encodes `frames` frames of ffmpeg's moving test picture at the size with libx264 (the profile's
// tools, no B frames) and decodes them again with ffmpeg. Empty `error` on success.
inline H264Clip makeH264Clip(const TempFolder& folder, int32_t width, int32_t height, int32_t frames,
                             const std::string& profile, std::string* error) {
    H264Clip clip;
    clip.width = width;
    clip.height = height;
    std::string name = folder.file("clip-" + std::to_string(width) + "x" + std::to_string(height) + profile);
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string output;
    if (runTool({"ffmpeg",       "-nostdin",
                 "-hide_banner", "-loglevel",
                 "error",        "-y",
                 "-f",           "lavfi",
                 "-i",           "testsrc2=size=" + size + ":rate=25",
                 "-frames:v",    std::to_string(frames),
                 "-c:v",         "libx264",
                 "-profile:v",   profile,
                 "-bf",          "0",
                 "-g",           "12",
                 "-pix_fmt",     "yuv420p",
                 "-bsf:v",       "h264_metadata=aud=insert",
                 "-f",           "h264",
                 name + ".h264"},
                &output) != 0 ||
        runTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-threads", "1", "-i",
                 name + ".h264", "-f", "rawvideo", "-pix_fmt", "yuv420p", name + ".yuv"},
                &output) != 0) {
        *error = output;
        return clip;
    }
    splitClip(readFile(name + ".h264"), &clip);
    clip.reference = readFile(name + ".yuv");
    error->clear();
    return clip;
}

// The same access unit with 4-byte big-endian lengths in place of start codes; delimiters and
// parameter sets left out (they travel in the configuration record).
inline Bytes lengthPrefixed(const Bytes& accessUnit) {
    Bytes out;
    for (auto [start, length] : nalUnits(accessUnit.data(), accessUnit.size())) {
        uint8_t type = accessUnit[start] & kNALTypeMask;
        if (type == kNALDelimiter || type == kNALSequenceSet || type == kNALPictureSet) continue;
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(length >> shift));
        out.insert(out.end(), accessUnit.begin() + long(start), accessUnit.begin() + long(start + length));
    }
    return out;
}

// ---- Opus in Ogg ----

// The packets of the first logical stream of an Ogg file, in order, headers included. Stops at the
// first page that does not parse.
inline std::vector<Bytes> oggPackets(const std::string& file) {
    constexpr size_t kHeaderBytes = 27;
    constexpr size_t kSegmentCountAt = 26;
    std::vector<Bytes> packets;
    Bytes current;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    size_t at = 0;
    while (at + kHeaderBytes <= file.size() && file.compare(at, 4, "OggS") == 0) {
        size_t segments = bytes[at + kSegmentCountAt];
        size_t body = at + kHeaderBytes + segments;
        if (body > file.size()) break;
        for (size_t s = 0; s < segments; ++s) {
            size_t lace = bytes[at + kHeaderBytes + s];
            if (body + lace > file.size()) return packets;
            current.insert(current.end(), bytes + body, bytes + body + lace);
            body += lace;
            if (lace < 255) packets.push_back(std::move(current)), current.clear();
        }
        at = body;
    }
    return packets;
}

// ffmpeg's libopus encoding of its sine source (`frequency` Hz, `seconds` long) at the rate and
// channel count, 20 ms frames; the audio packets (headers dropped). Empty `error` on success.
inline std::vector<Bytes> makeOpusPackets(const TempFolder& folder, int32_t rate, int32_t channels,
                                          int32_t frequency, double seconds, std::string* error) {
    std::string name =
        folder.file("sound-" + std::to_string(rate) + "-" + std::to_string(channels) + ".opus");
    std::string output;
    if (runTool({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "sine=frequency=" + std::to_string(frequency) + ":sample_rate=" + std::to_string(rate) +
                     ":duration=" + std::to_string(seconds),
                 "-ac", std::to_string(channels), "-c:a", "libopus", "-frame_duration", "20", name},
                &output) != 0) {
        *error = output;
        return {};
    }
    std::vector<Bytes> packets = oggPackets(readFile(name));
    constexpr size_t kHeaderPackets = 2;  // "OpusHead", "OpusTags"
    if (packets.size() <= kHeaderPackets) {
        *error = "no packets in " + name;
        return {};
    }
    packets.erase(packets.begin(), packets.begin() + kHeaderPackets);
    error->clear();
    return packets;
}

}  // namespace codecclips
