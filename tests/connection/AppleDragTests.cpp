// Apple drag sessions: non-zero random ids, the 10-second window for the server's reply (on an
// injected clock), and the drag clipboard filled from the reply's scrap data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "clipboard/QDClipboard.h"
#include "connection/QDAppleDrag.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NRandom.h"
#include "support/LogCapture.h"

namespace {

double gNow = 1000.0;
double testClock() {
    return gNow;
}

// Zero bytes for the first `gZeroDraws` draws, then 0x01 0x02 0x03 0x04.
int gZeroDraws = 0;
ssize_t zeroesFirst(void* buffer, size_t length, unsigned int) {
    for (size_t i = 0; i < length; ++i)
        static_cast<uint8_t*>(buffer)[i] = gZeroDraws > 0 ? 0 : uint8_t(i + 1);
    if (gZeroDraws > 0) --gZeroDraws;
    return static_cast<ssize_t>(length);
}

NRef<NData> scrapWithText(const std::string& text) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    (void)clipboard->setDataForType(NSTR("public.utf8-plain-text"),
                                    NData::dataWithBytes(text.data(), text.size()).get());
    return clipboard->appleScrapData();
}

TEST(AppleDrag, SessionIdsAreNeverZero) {
    gZeroDraws = 2;
    NRandomSource previous = nrandomSetSourceForTesting(&zeroesFirst);
    NRef<QDAppleDrag> drag = nnew<QDAppleDrag>(&testClock);
    EXPECT_EQ(drag->sessionID(), 0u);
    uint32_t id = drag->startDragSession();
    nrandomSetSourceForTesting(previous);
    uint32_t expected = 0;
    const uint8_t bytes[] = {1, 2, 3, 4};
    std::memcpy(&expected, bytes, 4);
    EXPECT_EQ(id, expected);
    EXPECT_EQ(drag->sessionID(), id);
    EXPECT_NE(drag->startDropSession(), 0u);
}

TEST(AppleDrag, RepliesAreAcceptedForTenSeconds) {
    LogCapture log;
    gNow = 1000.0;
    NRef<QDAppleDrag> drag = nnew<QDAppleDrag>(&testClock);
    EXPECT_EQ(drag->processServerReply(1, scrapWithText("early").get()).code(), -1);  // no session yet

    uint32_t id = drag->startDropSession();
    gNow += 9.5;
    // Another id inside the window is accepted: the id is only logged.
    ASSERT_EQ(drag->processServerReply(id + 1, scrapWithText("dragged").get()).code(), 0);
    EXPECT_EQ(std::string(drag->clipboard()->string()->UTF8String()), "dragged");

    gNow += 1.5;  // 11 seconds after the start
    EXPECT_EQ(drag->processServerReply(id, scrapWithText("late").get()).code(), -1);
    EXPECT_TRUE(log.mentions("session expired by -1.0"));
    EXPECT_EQ(std::string(drag->clipboard()->string()->UTF8String()), "dragged");  // kept until finished

    (void)drag->startDragSession();
    drag->finishSession();
    EXPECT_TRUE(drag->clipboard()->isEmpty());
    EXPECT_EQ(drag->processServerReply(drag->sessionID(), scrapWithText("after").get()).code(), -1);
    EXPECT_TRUE(log.mentions("finishing session."));
}

}  // namespace
