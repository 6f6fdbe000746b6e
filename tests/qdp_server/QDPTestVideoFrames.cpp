#include "QDPTestVideoFrames.h"

#include <wels/codec_api.h>

#include <algorithm>
#include <cmath>

#include "foundation/containers/NData.h"
#include "media/types/NMediaType.h"

namespace qdptest {

namespace {

constexpr int32_t kAVCCFormat = 410;
constexpr int kBlock = 8;

uint8_t clampByte(double v) {
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// R, G, B into BT.601 limited-range Y, Cb, Cr, as a server's encoder takes its pictures: luma 16 to 235,
// chroma 16 to 240 about 128.
void toYUV(const uint8_t* p, double* y, double* u, double* v) {
    const double r = p[0], g = p[1], b = p[2];
    *y = 16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    *u = 128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    *v = 128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
}

struct Bits {
    std::vector<uint8_t> bytes;
    uint64_t used = 0;
    void put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (used % 8));
            ++used;
        }
    }
};

}  // namespace

std::vector<uint8_t> videoPicture(int32_t width, int32_t height, int32_t variant) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            bool window = x > width / 5 && x < width * 3 / 4 && y > height / 6 && y < height * 2 / 3;
            if (window) {
                p[0] = 200, p[1] = 196, p[2] = uint8_t(180 + variant % 20);
            } else {
                p[0] = uint8_t(40 + (x * 120) / std::max(width, 1));
                p[1] = uint8_t(60 + (y * 100) / std::max(height, 1));
                p[2] = uint8_t(110 + ((x + y + variant * 7) * 60) / std::max(width + height, 1));
            }
        }
    }
    return rgb;
}

std::vector<uint8_t> blockPicture(int32_t width, int32_t height, int32_t variant) {
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t bx = x / kBlock, by = y / kBlock;
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(bx * 37 + variant * 11);
            p[1] = uint8_t(by * 53 + bx * 3);
            p[2] = uint8_t((bx ^ by) * 29 + 5);
        }
    }
    return rgb;
}

// A frame header, one rectangle over the picture with every block a flat fill, and the end mark.
std::vector<uint8_t> nvsFrame(const std::vector<uint8_t>& rgb, int32_t width, int32_t height) {
    constexpr uint32_t kFillColor = 2, kQuant = 8;
    Bits bits;
    bits.put(0b010, 3);
    bits.put(kQuant, 6);
    bits.put(0, 2), bits.put(0, 13), bits.put(0, 13), bits.put(uint32_t(width), 16),
        bits.put(uint32_t(height), 16);
    bits.put(63, 6);
    for (int32_t by = 0; by < height / kBlock; ++by) {
        for (int32_t bx = 0; bx < width / kBlock; ++bx) {
            const uint8_t* p = &rgb[(size_t(by * kBlock) * width + bx * kBlock) * 3];
            bits.put(kFillColor, 4);
            bits.put(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], 24);
        }
    }
    bits.put(2, 2);
    bits.bytes.insert(bits.bytes.end(), 2, 0);
    return bits.bytes;
}

double psnrBGRA(const uint8_t* pixels, int64_t rowBytes, const std::vector<uint8_t>& rgb, int32_t width,
                int32_t height) {
    double sum = 0.0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* got = pixels + y * rowBytes + x * 4;
            const uint8_t* want = &rgb[(size_t(y) * width + x) * 3];
            for (int c = 0; c < 3; ++c) {
                double d = double(got[2 - c]) - double(want[c]);
                sum += d * d;
            }
        }
    }
    double mse = sum / (double(width) * height * 3);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

H264Encoder::H264Encoder(int32_t width, int32_t height) : width_(width), height_(height) {
    if (WelsCreateSVCEncoder(&encoder_) != 0 || !encoder_) {
        encoder_ = nullptr;
        return;
    }
    SEncParamExt param;
    encoder_->GetDefaultParams(&param);
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.fMaxFrameRate = 30.0f;
    param.iPicWidth = width;
    param.iPicHeight = height;
    param.iTargetBitrate = 40000000;
    param.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    param.iRCMode = RC_QUALITY_MODE;
    param.iMinQp = 12;
    param.iMaxQp = 26;
    param.bEnableFrameSkip = false;
    param.iSpatialLayerNum = 1;
    param.iMultipleThreadIdc = 1;
    param.uiIntraPeriod = 0;
    param.sSpatialLayers[0].iVideoWidth = width;
    param.sSpatialLayers[0].iVideoHeight = height;
    param.sSpatialLayers[0].fFrameRate = 30.0f;
    param.sSpatialLayers[0].iSpatialBitrate = param.iTargetBitrate;
    param.sSpatialLayers[0].iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    if (encoder_->InitializeExt(&param) != 0) {
        WelsDestroySVCEncoder(encoder_);
        encoder_ = nullptr;
        return;
    }
    int format = videoFormatI420;
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
}

H264Encoder::~H264Encoder() {
    if (!encoder_) return;
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
}

std::vector<uint8_t> H264Encoder::encode(const std::vector<uint8_t>& rgb, bool keyFrame) {
    std::vector<uint8_t> out;
    if (!encoder_) return out;
    int32_t cw = width_ / 2, ch = height_ / 2;
    planes_.assign(size_t(width_) * height_ + 2 * size_t(cw) * ch, 0);
    uint8_t* yPlane = planes_.data();
    uint8_t* uPlane = yPlane + size_t(width_) * height_;
    uint8_t* vPlane = uPlane + size_t(cw) * ch;
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x) {
            double Y, U, V;
            toYUV(&rgb[(size_t(y) * width_ + x) * 3], &Y, &U, &V);
            yPlane[size_t(y) * width_ + x] = clampByte(Y);
        }
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            double us = 0, vs = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    double Y, U, V;
                    toYUV(&rgb[(size_t(2 * y + dy) * width_ + 2 * x + dx) * 3], &Y, &U, &V);
                    us += U, vs += V;
                }
            uPlane[size_t(y) * cw + x] = clampByte(us / 4), vPlane[size_t(y) * cw + x] = clampByte(vs / 4);
        }
    SSourcePicture picture{};
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = width_, picture.iPicHeight = height_;
    picture.iStride[0] = width_, picture.iStride[1] = picture.iStride[2] = cw;
    picture.pData[0] = yPlane, picture.pData[1] = uPlane, picture.pData[2] = vPlane;
    if (keyFrame) encoder_->ForceIntraFrame(true);
    SFrameBSInfo info{};
    if (encoder_->EncodeFrame(&picture, &info) != cmResultSuccess) return out;
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
        const SLayerBSInfo& l = info.sLayerInfo[layer];
        const uint8_t* nal = l.pBsBuf;
        for (int n = 0; n < l.iNalCount; ++n) {
            int32_t length = l.pNalLengthInByte[n];
            int32_t skip = (length > 4 && nal[2] == 1) ? 3 : 4;  // the start code
            const uint8_t* body = nal + skip;
            int32_t size = length - skip;
            uint8_t type = body[0] & 0x1F;
            if (type == 7)
                sps_.assign(body, body + size);
            else if (type == 8)
                pps_.assign(body, body + size);
            else {
                for (int s = 3; s >= 0; --s) out.push_back(uint8_t(uint32_t(size) >> (8 * s)));
                out.insert(out.end(), body, body + size);
            }
            nal += length;
        }
    }
    if (configuration_.empty() && sps_.size() >= 4 && !pps_.empty()) {
        configuration_ = {1, sps_[1], sps_[2], sps_[3], 0xFF, 0xE1};
        configuration_.push_back(uint8_t(sps_.size() >> 8)), configuration_.push_back(uint8_t(sps_.size()));
        configuration_.insert(configuration_.end(), sps_.begin(), sps_.end());
        configuration_.push_back(1);
        configuration_.push_back(uint8_t(pps_.size() >> 8)), configuration_.push_back(uint8_t(pps_.size()));
        configuration_.insert(configuration_.end(), pps_.begin(), pps_.end());
    }
    return out;
}

NRef<NMediaType> H264Encoder::mediaType() {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(kAVCCFormat);
    type->setIntegerForKey(kNMediaTypeWidth, width_);
    type->setIntegerForKey(kNMediaTypeHeight, height_);
    NRef<NData> record = NData::dataWithBytes(configuration_.data(), configuration_.size());
    type->setObjectForKey(kNMediaTypeExtraDataAVCC, record.get());
    return NRef<NMediaType>(type.get());
}

}  // namespace qdptest
