// The automatic choice of a VNC session's Tight compression level and JPEG quality from
// the link's measured speed, for computers whose encoding setting is at its default (RFBSettings::
// usesAutomaticEncodings): the session asks for Tight first and tells the server a compression level
// and a JPEG quality; a fast link gets little compression (the server's encoding, not the wire, is
// what a frame waits for), a slow one more compression and a lower quality. Such a session with no
// depth chosen for the computer (RFBSettings::usesAutomaticDepth) runs in full colour
// (kAutomaticDepth): it lets the server send pictures of many colours as JPEG, many times cheaper for
// it than any lossless form, and on a slow link JPEG's lower quality saves more than fewer bits a
// pixel would.
//
// The speed is measured on the updates themselves: the bytes of each FramebufferUpdate over the time
// from its first byte to its last. Updates under kSmallUpdateBytes are left out (their time is the
// round trip's, not the link's). The estimate is a running average; the choice moves to another step
// only when the estimate has stayed in that step's range for kHoldMicroseconds and over at least
// kHoldUpdates measured updates, so one odd update never changes it.
//
// Threading: none of its own; the session thread uses it under the session's lock.
#pragma once

#include <cstdint>

class RFBLinkSpeed {
public:
    struct Choice {
        int32_t compressionLevel;  // 0 to 9, Tight's zlib level
        int32_t jpegQuality;       // 0 to 9
        bool operator==(const Choice& other) const {
            return compressionLevel == other.compressionLevel && jpegQuality == other.jpegQuality;
        }
        bool operator!=(const Choice& other) const { return !(*this == other); }
    };

    static constexpr uint64_t kSmallUpdateBytes = 32 * 1024;
    static constexpr int32_t kAutomaticDepth = 32;
    static constexpr int64_t kHoldMicroseconds = 1000000;
    static constexpr int kHoldUpdates = 3;

    // The choice for a speed (Mbit/s).
    static Choice choiceForSpeed(double megabitsPerSecond);
    // The choice before anything is measured: the fastest step.
    static Choice initialChoice();

    RFBLinkSpeed() : choice_(initialChoice()) {}

    // Starts again (a new connection): the initial choice, nothing measured.
    void reset();
    // One update read whole: `bytes` in `microseconds`, at `now` (monotonic microseconds). True when
    // the choice changed.
    bool noteUpdate(uint64_t bytes, int64_t microseconds, int64_t now);

    Choice choice() const { return choice_; }
    // The running estimate in Mbit/s; 0 before any update was measured.
    double estimate() const { return estimate_; }

    // The pseudo-encoding numbers of a choice.
    static int32_t compressionPseudoEncoding(int32_t level) { return -256 + level; }
    static int32_t qualityPseudoEncoding(int32_t quality) { return -32 + quality; }

private:
    Choice choice_;
    double estimate_ = 0;
    int64_t otherSince_ = -1;  // when the estimate first left the current step's range, -1 while inside
    int otherUpdates_ = 0;
};
