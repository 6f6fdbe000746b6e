#include "rfb/RFBLinkSpeed.h"

namespace {

// The steps, fastest link first: the least speed (Mbit/s) each is for. Measured against Xtigervnc
// on loopback (tools/rfb_encoding_probe.py): level 1 sends a whole 1280 x 720 screen of eight-colour
// noise in 40 to 47 ms where level 2 takes 62 to 65 ms and level 6 185 ms, and the other pictures
// likewise; below a few megabits the wire is what a frame waits for, and the bytes saved count more.
// JPEG quality 9 (the highest) costs the decoder most of a session's processor time on a screen of
// many colours (libjpeg's Huffman decoding of its many coefficients); quality 8 decodes at a fraction
// of it.
struct Step {
    double fromMegabits;
    RFBLinkSpeed::Choice choice;
};
constexpr Step kSteps[] = {
    {40.0, {1, 8}},
    {8.0, {2, 7}},
    {1.5, {6, 6}},
    {0.0, {9, 5}},
};
// Weight of a new measurement in the running estimate.
constexpr double kNewWeight = 0.25;

}  // namespace

RFBLinkSpeed::Choice RFBLinkSpeed::choiceForSpeed(double megabitsPerSecond) {
    for (const Step& step : kSteps)
        if (megabitsPerSecond >= step.fromMegabits) return step.choice;
    return kSteps[sizeof(kSteps) / sizeof(kSteps[0]) - 1].choice;
}

RFBLinkSpeed::Choice RFBLinkSpeed::initialChoice() {
    return kSteps[0].choice;
}

void RFBLinkSpeed::reset() {
    choice_ = initialChoice();
    estimate_ = 0;
    otherSince_ = -1;
    otherUpdates_ = 0;
}

bool RFBLinkSpeed::noteUpdate(uint64_t bytes, int64_t microseconds, int64_t now) {
    if (bytes < kSmallUpdateBytes) return false;
    const double measured = double(bytes) * 8.0 / double(microseconds > 0 ? microseconds : 1);
    estimate_ = estimate_ > 0 ? estimate_ + (measured - estimate_) * kNewWeight : measured;
    const Choice wanted = choiceForSpeed(estimate_);
    if (wanted == choice_) {
        otherSince_ = -1;
        otherUpdates_ = 0;
        return false;
    }
    if (otherSince_ < 0) otherSince_ = now;
    ++otherUpdates_;
    if (now - otherSince_ < kHoldMicroseconds || otherUpdates_ < kHoldUpdates) return false;
    choice_ = wanted;
    otherSince_ = -1;
    otherUpdates_ = 0;
    return true;
}
