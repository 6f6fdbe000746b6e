#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/core/NDebug.h"
#include "foundation/qt/NDebugQt.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"
#include "support/TimeZone.h"

namespace {

const std::regex kPrefixed(R"(\d\d:\d\d:\d\d\.\d\d\d (.*\n))");

// The text of a debug line after its time prefix ("" when the line has no prefix).
std::string afterPrefix(const std::string& line) {
    std::smatch match;
    return std::regex_match(line, match, kPrefixed) ? match[1].str() : std::string();
}

TEST(DebugPrint, OneLineWithTimePrefix) {
    DebugCapture capture;
    ndebugPrintf("x=%d", 5);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(afterPrefix(lines[0]), "x=5\n");

    capture.clear();
    ndebugPrint(NSTR("%N and %s"), NSTR("obj"), "text");
    lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(afterPrefix(lines[0]), "obj and text\n");
}

TEST(DebugPrint, TimePrefixIsLocalTimeWithMilliseconds) {
    char prefix[16];
    const double at = 1609491903.042;  // 2021-01-01 09:05:03.042 UTC
    {
        TimeZone zone("UTC");
        ndebugTimePrefix(at, prefix);
        EXPECT_STREQ(prefix, "09:05:03.042 ");
    }
    {
        TimeZone zone("EST5");
        ndebugTimePrefix(at, prefix);
        EXPECT_STREQ(prefix, "04:05:03.042 ");
    }
    {
        TimeZone zone("UTC");
        ndebugTimePrefix(1609459200.9999, prefix);  // milliseconds are truncated
        EXPECT_STREQ(prefix, "00:00:00.999 ");
    }
}

TEST(DebugPrint, Assertions) {
    DebugCapture capture;
    nassert(true, "a", 7);
    nassertWithMessage(true, "a", 7, "never");
    EXPECT_TRUE(capture.lines().empty());

    nassert(false, "a", 7);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(afterPrefix(lines[0]), "ASSERTION FAILED at a:7\n");

    capture.clear();
    nassertWithMessage(false, "file.cpp", 12, "value %d too big for %N", 3, NSTR("slot"));
    lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(afterPrefix(lines[0]), "ASSERTION FAILED at file.cpp:12:\n");
    EXPECT_EQ(lines[1], "value 3 too big for slot\n");  // no prefix on the second line

    capture.clear();
    NASSERT(1 + 1 == 3);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("ASSERTION FAILED at "), std::string::npos);
}

TEST(DebugPrint, PiecesWithoutALineFeedWaitForTheLine) {
    DebugCapture capture;
    NRef<NObject> object = nnew<NObject>();
    nlogObjectDescription(object.get());
    ndebugWriteString(NSTR("+"));
    nlogObjectDescription(nullptr);
    EXPECT_TRUE(capture.lines().empty());
    ndebugPuts("!");
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "NObject+NULL!\n");
}

TEST(DebugPrint, QtStringsAndObjects) {
    DebugCapture capture;
    ndebugPrintQString(QString::fromUtf8("qt \xC3\xA9"));
    ndebugDumpQObject(nullptr);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(afterPrefix(lines[0]), "qt \xC3\xA9\n");
    EXPECT_EQ(afterPrefix(lines[1]), "NULL\n");
    QObject object;
    ndebugDumpQObject(&object);  // Qt's own dump, to its message handler
}

TEST(DebugOutput, LinesCompleteAcrossWritesAndEncodingsAreUTF8) {
    DebugCapture capture;
    NDebugTextOutput* output = NDebugTextOutput::sharedNoRetain();
    EXPECT_EQ(output->writeCString("ab", NStringEncodingUTF16), 0);  // read as UTF-8 all the same
    EXPECT_EQ(output->writeCharacters(u"\x00E9\nsecond\nthi", 12), 0);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "ab\xC3\xA9\n");
    EXPECT_EQ(lines[1], "second\n");
    EXPECT_EQ(output->writeCharacterRepeated(u'd', 2), 0);
    EXPECT_EQ(output->writeUTF8Bytes("\n", 1), 0);
    ASSERT_EQ(capture.lines().size(), 3u);
    EXPECT_EQ(capture.lines()[2], "thidd\n");

    // A lone surrogate is sent as U+FFFD rather than losing the line.
    capture.clear();
    EXPECT_EQ(output->writeCharacters(u"x\xD800y\n", 4), NResultOK);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "x\xEF\xBF\xBDy\n");

    EXPECT_EQ(NDebugTextOutput::shared().get(), output);
    EXPECT_NE(ncast<MTextOutput>(output), nullptr);
}

TEST(DebugOutput, BadUTF8IsReportedAndTheLineKept) {
    DebugCapture capture;
    NDebugTextOutput* output = NDebugTextOutput::sharedNoRetain();
    EXPECT_EQ(output->writeCString("start ", NStringEncodingUTF8), NResultOK);
    EXPECT_EQ(output->writeCString("\xFF", NStringEncodingUTF8), NResultOK);
    EXPECT_EQ(output->writeCString("end\n", NStringEncodingUTF8), NResultOK);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    // The complaint completes the waiting text; the hex dump follows; then the rest.
    EXPECT_EQ(lines[0].substr(0, 6), "start ");
    EXPECT_NE(lines[0].find("len utf8 fail3\n"), std::string::npos);
    EXPECT_EQ(lines[1], "0000  FF .\n");
    EXPECT_EQ(lines[2], "end\n");
}

TEST(DebugOutput, LinesFromManyThreadsStayWhole) {
    DebugCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) ndebugPrintf("thread %d line %d", t, i);
        });
    for (std::thread& thread : threads) thread.join();
    // Each print arrives as one whole line: prefix, text and line feed together.
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 200u);
    std::vector<int> next(4, 0);
    for (const std::string& line : lines) {
        std::smatch match;
        std::string text = afterPrefix(line);
        ASSERT_TRUE(std::regex_match(text, match, std::regex(R"(thread (\d) line (\d+)\n)"))) << line;
        int t = std::stoi(match[1].str());
        EXPECT_EQ(std::stoi(match[2].str()), next[t]++);
    }
}

TEST(HexDump, RowsOfSixteenBytes) {
    DebugCapture capture;
    uint8_t bytes[17];
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<uint8_t>(i);
    ndebugHexDump(bytes, 16);
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "0000  00010203 04050607 08090A0B 0C0D0E0F  ................\n");

    capture.clear();
    ndebugHexDump(bytes, 17);
    lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "0010  10 .\n");

    capture.clear();
    ndebugHexDump("Hello, hex dump!A", 17);
    lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0000  48656C6C 6F2C2068 65782064 756D7021  Hello, hex dump! \n");
    EXPECT_EQ(lines[1], "0010  41 A \n");

    capture.clear();
    ndebugHexDump("ABCDEF", 6);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0], "0000  41424344 4546 ABCDEF \n");
}

TEST(HexDump, WideOffsetsAndEmptyInput) {
    char row[128];
    const uint8_t bytes[] = {0xAB, 0x20};
    nhexDumpRow(row, bytes, 2, 0x12340);
    EXPECT_STREQ(row, "12340 AB20 .  ");  // the bytes start at the seventh character

    DebugCapture capture;
    ndebugHexDump(nullptr, 5);
    ndebugHexDump(bytes, 0);
    ndebugHexDump(bytes, -1);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(HexDump, DataDumpsItsBytesAtTheDefaultLevel) {
    DebugCapture capture;
    NRef<NData> data = NData::dataWithBytes("Hello, hex dump!A", 17);
    ndebugDumpData(data.get());
    ndebugDumpData(nullptr);
    ndebugDumpData(NData::dataWithBytes("", 0).get());
    std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "0000  48656C6C 6F2C2068 65782064 756D7021  Hello, hex dump! \n");
    EXPECT_EQ(lines[1], "0010  41 A \n");

    capture.clear();
    {
        DebugLevel level(1);  // below the default level: nothing
        ndebugDumpData(data.get());
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST(HexDump, LevelsGateTheChattyOutput) {
    DebugCapture capture;
    {
        DebugLevel level(2);
        ndebugHexDumpAtLevel("x", 1, 3);
        NDebugStopwatch stopwatch;
        stopwatch.start("quiet");
        stopwatch.report();
        EXPECT_TRUE(capture.lines().empty());
        ndebugHexDump("x", 1);
        EXPECT_EQ(capture.lines().size(), 1u);
    }
    capture.clear();
    {
        DebugLevel level(3);
        ndebugHexDumpAtLevel("x", 1, 3);
        NDebugStopwatch stopwatch;
        stopwatch.start("loud");
        EXPECT_STREQ(stopwatch.name, "loud");
        EXPECT_GT(stopwatch.startTime, 6e8);  // seconds since 2001
        stopwatch.report();
        std::vector<std::string> lines = capture.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "0000  78 x \n");
        std::string text = afterPrefix(lines[1]);
        EXPECT_EQ(text.substr(0, 13), "loud timeout ");
        EXPECT_TRUE(std::regex_match(text, std::regex(R"(loud timeout \d+\.\d{6}\n)"))) << text;
    }
}

}  // namespace
