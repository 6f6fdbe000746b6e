// The frame buffer's changed rectangles with a writer and a reader on two threads, as a session's
// decoder and the renderer use them: the writer draws stamped rectangles and marks them changed; the
// reader, as the renderer's upload does, holds the frame buffer's lock while it takes the changes and
// copies their pixels into a picture of its own. However the two interleave, once the writer is done
// and the reader has taken what is left, the reader's copy is the frame buffer's picture: no change
// was cleared unseen and none was copied half drawn. Run under ThreadSanitizer too (scripts/test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/NLock.h"
#include "media/imaging/NBitmap.h"
#include "renderer_api/FrameBufferChangeWriter.h"
#include "renderer_api/RFBFramebuffer.h"
#include "support/Waiting.h"

namespace {

constexpr int64_t kChangeWidth = 64;
constexpr int64_t kChangeHeight = 48;
constexpr int kChangeRounds = 150;

using fbchanges::ChangeWriter;

struct ChangeCase {
    const char* what;
    ChangeWriter writer;
    int changesPerRound;  // above kRFBMaxDirtyRects the reader gets the bounding box
};

// The reader's picture: the rows of every taken rectangle copied while the frame buffer's lock is
// held. Reads happen on the reader's thread only; `reads` is what the writer waits on.
class ChangeMirror {
public:
    explicit ChangeMirror(RFBFramebuffer* frameBuffer)
        : frameBuffer_(frameBuffer), pixels_(size_t(kChangeWidth * kChangeHeight), 0) {}

    void read() {
        {
            NLockGuard hold(frameBuffer_->lock());
            if (frameBuffer_->isUpdatePending()) {
                const uint8_t* base = frameBuffer_->pixelData();
                const int64_t rowBytes = frameBuffer_->bytesPerRow();
                for (const NIntRect& r : frameBuffer_->takeDirtyRects()) {
                    for (int64_t y = r.origin.y; y < r.origin.y + r.size.height; ++y)
                        std::memcpy(&pixels_[size_t(y * kChangeWidth + r.origin.x)],
                                    base + y * rowBytes + r.origin.x * 4, size_t(r.size.width * 4));
                }
            }
        }
        reads.fetch_add(1);
    }
    // The first pixel where the copy and the frame buffer differ ("" when none).
    std::string difference() {
        NLockGuard hold(frameBuffer_->lock());
        for (int64_t y = 0; y < kChangeHeight; ++y)
            for (int64_t x = 0; x < kChangeWidth; ++x) {
                uint32_t held;
                std::memcpy(&held, frameBuffer_->pixelData() + y * frameBuffer_->bytesPerRow() + x * 4, 4);
                if (held != pixels_[size_t(y * kChangeWidth + x)])
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        return "";
    }

    std::atomic<int> reads{0};

private:
    RFBFramebuffer* frameBuffer_;
    std::vector<uint32_t> pixels_;
};

class FrameBufferChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FrameBufferChanges, AReaderTakingTheChangesEndsWithTheWritersPicture) {
    const ChangeCase& c = GetParam();
    NRef<RFBFramebuffer> frameBuffer = nnew<RFBFramebuffer>();
    frameBuffer->setInternalFormat(NBitmapFormatBGRA32);
    ASSERT_EQ(frameBuffer->setPhysicalSize(NIntSize{kChangeWidth, kChangeHeight}), NResultOK);
    ASSERT_EQ(frameBuffer->bytesPerRow() % 4, 0);
    frameBuffer->setUpdatePending(true);
    ChangeMirror mirror(frameBuffer.get());

    std::atomic<bool> writerDone{false};
    std::atomic<bool> writerStalled{false};
    std::thread writer([&] {
        fbchanges::ChangeRectangles rectangles(NIntSize{kChangeWidth, kChangeHeight});
        uint32_t stamp = 0xff000000u;
        for (int round = 0; round < kChangeRounds; ++round) {
            const int readsBefore = mirror.reads.load();
            for (int i = 0; i < c.changesPerRound; ++i)
                fbchanges::writeChange(frameBuffer.get(), c.writer, rectangles.next(), ++stamp);
            // The next round starts once the reader has read since this one began, so the two
            // overlap in every round whatever the machine's load.
            if (!waitUntil([&] { return mirror.reads.load() > readsBefore + 1; })) {
                writerStalled = true;
                break;
            }
        }
        writerDone = true;
    });
    for (;;) {
        const bool done = writerDone.load();
        mirror.read();
        if (done) break;  // one whole read after the writer's last change
    }
    writer.join();
    ASSERT_FALSE(writerStalled) << "the reader stopped reading";
    EXPECT_GE(mirror.reads.load(), kChangeRounds);
    EXPECT_EQ(mirror.difference(), "");
    EXPECT_FALSE(frameBuffer->hasDirtyRect());
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FrameBufferChanges,
    ::testing::Values(ChangeCase{"MarkedAfterTheDrawing", ChangeWriter::kMarkedAfterTheDrawing, 6},
                      ChangeCase{"MarkedInTheSameHold", ChangeWriter::kMarkedInTheSameHold, 6},
                      ChangeCase{"ThroughTheOperations", ChangeWriter::kThroughTheOperations, 6},
                      ChangeCase{"PastThePartLimit", ChangeWriter::kMarkedAfterTheDrawing,
                                 int(kRFBMaxDirtyRects) + 8}),
    [](const ::testing::TestParamInfo<ChangeCase>& row) { return std::string(row.param.what); });

}  // namespace
