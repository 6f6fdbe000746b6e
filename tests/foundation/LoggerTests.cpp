#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NDatePlatform.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "support/Capture.h"
#include "support/TestText.h"
#include "support/TimeZone.h"

namespace {

// 2026-12-14 09:05:03.25 UTC: 10:05:03.250 in the test's zone (Central European winter time).
double fixedTime() {
    return NDatePosix::timeIntervalWithComponents(14, 12, 2026, 9, 5, 3, true) + 0.25;
}

const void* const kObject = reinterpret_cast<const void*>(uintptr_t(0x1234abcd5678));

std::string threadHex() {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%08x", NThread::currentThreadId());
    return buffer;
}

class Logger : public testing::Test {
protected:
    void SetUp() override {
        logger_ = NLogger::create();
        logger_->setDebugOutput(nullptr);
        logger_->setClock(&fixedTime);
        output_ = NLoggerOutputStream::create(kNLogLevelDebug, stream_.get());
        EXPECT_EQ(logger_->addOutput(output_.get()), NResultOK);
    }
    // Sets the five pieces of the stream output: time, date, thread id, module, object.
    void show(bool time, bool date, bool thread, bool module, bool object) {
        output_->setShowsTime(time);
        output_->setShowsDate(date);
        output_->setShowsThreadId(thread);
        output_->setShowsModule(module);
        output_->setShowsObject(object);
    }
    std::string lineFor(int32_t level, const char* tag, const void* object, const char* format, int value) {
        stream_->clear();
        NLogger::log(logger_.get(), level, tag, object, format, value);
        return stream_->text();
    }

    NRef<NLogger> logger_;
    NRef<NCaptureStream> stream_ = nnew<NCaptureStream>();
    NRef<NLoggerOutputStream> output_;

private:
    TimeZone zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(Logger, TextLinesForEachCombinationOfPieces) {
    const std::string t = threadHex();
    struct Case {
        bool time, date, thread, module, object;
        std::string expected;
    } cases[] = {
        {true, false, false, false, true, "[10:05:03.250] [1234abcd5678] hello 5\n"},
        {true, true, false, false, false, "[2026-12-14 10:05:03.250] hello 5\n"},
        {true, true, true, true, true,
         "2026-12-14 10:05:03.250 " + t + " [ClassFactory    ] [1234abcd5678] hello 5\n"},
        {true, false, false, true, false, "10:05:03.250 [ClassFactory    ] hello 5\n"},
        {false, true, false, false, false, "[] hello 5\n"},
        {false, true, false, true, false, " [ClassFactory    ] hello 5\n"},
        {false, false, false, false, false, "hello 5\n"},
        {false, false, true, false, false, t + " hello 5\n"},
        {false, false, false, true, false, "[ClassFactory    ] hello 5\n"},
        {false, false, false, false, true, "[1234abcd5678] hello 5\n"},
    };
    for (const Case& c : cases) {
        show(c.time, c.date, c.thread, c.module, c.object);
        EXPECT_EQ(lineFor(3, "ClassFactory", kObject, "hello %d", 5), c.expected);
    }
    // No object or no tag: their pieces fall away.
    show(false, false, false, true, true);
    EXPECT_EQ(lineFor(2, nullptr, nullptr, "x%d", 1), "x1\n");
}

// One entry is one line: control characters a message carries (a name another computer sent, a
// description over several lines) are written escaped.
TEST_F(Logger, ControlCharactersInAMessageAreWrittenEscaped) {
    show(false, false, false, false, false);
    stream_->clear();
    NLogger::log(logger_.get(), kNLogLevelInfo, "T", nullptr, "got [%s].", "a\nforged line\x1b[31m\t\x7f");
    EXPECT_EQ(stream_->text(), "got [a\\nforged line\\x1B[31m\\t\\x7F].\n");
}

TEST_F(Logger, TagsAreCutOrPaddedToSixteenBytes) {
    show(false, false, false, true, false);
    EXPECT_EQ(lineFor(3, "MAIN", nullptr, "m%d", 1), "[MAIN            ] m1\n");
    EXPECT_EQ(lineFor(3, "ABCDEFGHIJKLMNOP", nullptr, "m%d", 1), "[ABCDEFGHIJKLMNOP] m1\n");
    EXPECT_EQ(lineFor(3, "ABCDEFGHIJKLMNOPQRST", nullptr, "m%d", 1), "[ABCDEFGHIJKLMNOP] m1\n");
    EXPECT_EQ(lineFor(3, "", nullptr, "m%d", 1), "[] m1\n");
}

TEST_F(Logger, OutputsSkipEntriesAboveTheirLevel) {
    show(false, false, false, false, false);
    output_->setMaxLevel(kNLogLevelWarn);
    EXPECT_EQ(lineFor(2, "T", nullptr, "info %d", 1), "");
    EXPECT_EQ(lineFor(1, "T", nullptr, "warn %d", 1), "warn 1\n");
    EXPECT_EQ(lineFor(0, "T", nullptr, "none %d", 1), "none 1\n");
}

TEST_F(Logger, JSONLinesForEachPiece) {
    logger_->setJSON(true);
    const std::string tid = std::to_string(NThread::currentThreadId());
    show(true, true, true, true, true);
    EXPECT_EQ(lineFor(3, "ClassFactory", kObject, "hello %d", 5),
              "{\"module\":\"ClassFactory\",\"level\":\"debug\",\"time\":\"2026-12-14T09:05:03.250Z\","
              "\"thread\":\"" +
                  tid + "\",\"this\":\"1234abcd5678\",\"msg\":\"hello 5\"}\n");
    show(false, true, false, false, false);
    EXPECT_EQ(lineFor(1, "ClassFactory", kObject, "w%d", 1),
              "{\"level\":\"warn\",\"time\":\"2026-12-14T09:05:03.250Z\",\"msg\":\"w1\"}\n");
    show(false, false, false, false, false);
    EXPECT_EQ(lineFor(0, "X", kObject, "n%d", 0), "{\"level\":\"none\",\"msg\":\"n0\"}\n");
    EXPECT_EQ(lineFor(2, "X", kObject, "i%d", 0), "{\"level\":\"info\",\"msg\":\"i0\"}\n");
    output_->setMaxLevel(9);
    EXPECT_EQ(lineFor(7, "X", kObject, "s%d", 0), "{\"msg\":\"s0\"}\n");
    show(false, false, false, true, true);
    EXPECT_EQ(lineFor(3, nullptr, nullptr, "z%d", 0),
              "{\"module\":\"\",\"level\":\"debug\",\"msg\":\"z0\"}\n");
}

TEST_F(Logger, JSONEscapesTheMessageAndTheModule) {
    logger_->setJSON(true);
    show(false, false, false, true, false);
    stream_->clear();
    NLogger::log(logger_.get(), kNLogLevelDebug, "Mod\"ule\\", nullptr, "%s",
                 "q\" b\\ t\t n\n r\r e\xC3\xA9 c\x01");
    EXPECT_EQ(stream_->text(),
              "{\"module\":\"Mod\\\"ule\\\\\",\"level\":\"debug\",\"msg\":\"q\\\" b\\\\ t  n  r e\\u00E9 "
              "c\\u0001\"}\n");
}

TEST_F(Logger, MemoryKeepsTheLatestLinesAndHandsOutACopy) {
    logger_->setMemoryOutputCapacity(200);
    NRef<NLoggerOutputMemory> memory = logger_->memoryOutput();
    memory->setShowsTime(false);
    memory->setShowsDate(false);
    memory->setShowsThreadId(false);
    memory->setShowsModule(false);
    memory->setShowsObject(false);
    for (int i = 1; i <= 250; ++i) NLogger::log(logger_.get(), i % 4, "T", nullptr, "entry %d", i);
    NRef<NArray> lines = logger_->memoryLogLines();
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->count(), 200u);
    EXPECT_EQ(text(lines->objectAtIndexNoRetain(0)), "entry 51");
    EXPECT_EQ(text(lines->objectAtIndexNoRetain(199)), "entry 250");
    // Taken whatever its level; the copy does not change afterwards.
    NLogger::log(logger_.get(), 9, "T", nullptr, "entry %d", 251);
    EXPECT_EQ(lines->count(), 200u);
    EXPECT_EQ(text(lines->objectAtIndexNoRetain(199)), "entry 250");
    NRef<NArray> later = logger_->memoryLogLines();
    EXPECT_EQ(text(later->objectAtIndexNoRetain(199)), "entry 251");
    EXPECT_EQ(logger_->memoryOutputLines()->count(), 200u);
}

TEST_F(Logger, MemoryLinesShowEverythingByDefault) {
    logger_->setMemoryOutputCapacity(2);
    NLogger::log(logger_.get(), kNLogLevelDebug, "Tag", kObject, "x%d", 1);
    NRef<NArray> lines = logger_->memoryLogLines();
    ASSERT_EQ(lines->count(), 1u);
    EXPECT_EQ(text(lines->objectAtIndexNoRetain(0)),
              "2026-12-14 10:05:03.250 " + threadHex() + " [Tag             ] [1234abcd5678] x1");
}

TEST_F(Logger, EntriesFromSeveralThreadsArriveWholeWhileOutputsChange) {
    logger_->setMemoryOutputCapacity(1000);
    show(false, false, false, true, false);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i)
                NLogger::log(logger_.get(), kNLogLevelDebug, "Thread", nullptr, "thread %d entry %d", t, i);
        });
    for (int i = 0; i < 50; ++i) {
        NRef<NLoggerOutputStream> extra =
            NLoggerOutputStream::create(kNLogLevelDebug, nnew<NCaptureStream>().get());
        EXPECT_EQ(logger_->addOutput(extra.get()), NResultOK);
        NRef<NArray> lines = logger_->memoryLogLines();
        logger_->removeOutput(extra.get());
        output_->setShowsObject(i % 2 == 0);
    }
    for (std::thread& t : threads) t.join();
    NRef<NArray> lines = logger_->memoryLogLines();
    ASSERT_EQ(lines->count(), 800u);
    std::regex whole(
        R"(2026-12-14 10:05:03\.250 [0-9a-f]{8} \[Thread          \] thread [0-3] entry [0-9]+)");
    for (uint64_t i = 0; i < lines->count(); ++i)
        ASSERT_TRUE(std::regex_match(text(lines->objectAtIndexNoRetain(i)), whole));
    std::string all = stream_->text();
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 800);
}

TEST_F(Logger, ZeroCapacityRemovesTheMemoryOutput) {
    logger_->setMemoryOutputCapacity(200);
    uint64_t outputs = logger_->outputCount();
    logger_->setMemoryOutputCapacity(0);
    EXPECT_FALSE(logger_->memoryLogLines());
    EXPECT_FALSE(logger_->memoryOutput());
    EXPECT_EQ(logger_->outputCount(), outputs - 1);
}

TEST_F(Logger, MutedTagsReachNoOutput) {
    show(false, false, false, false, false);
    logger_->setMemoryOutputCapacity(10);
    logger_->muteModule(NSTR("Locale"));
    EXPECT_EQ(lineFor(1, "Locale", nullptr, "muted %d", 1), "");
    EXPECT_EQ(lineFor(1, "locale", nullptr, "kept %d", 2), "kept 2\n");
    EXPECT_EQ(lineFor(1, nullptr, nullptr, "kept %d", 3), "kept 3\n");
    NRef<NArray> lines = logger_->memoryLogLines();
    EXPECT_EQ(lines->count(), 2u);
}

TEST_F(Logger, ActionsAndObjects) {
    show(false, false, false, false, false);
    output_->setMaxLevel(kNLogLevelInfo);
    NRef<NLogger> shared = NLogger::sharedLogger();
    EXPECT_EQ(shared->addOutput(output_.get()), NResultOK);
    stream_->clear();
    nlogAction("UI", nullptr, "clicked [%d].", 5);
    nlogObject("UI", nullptr, kNLogLevelInfo, NSTR("described"));
    nlog("UI", nullptr, kNLogLevelDebug, "too detailed %d", 1);
    shared->removeOutput(output_.get());
    EXPECT_EQ(stream_->text(), "action: clicked [5].\ndescribed\n");
}

TEST_F(Logger, HexDumpRows) {
    show(false, false, false, false, false);
    NRef<NLogger> shared = NLogger::sharedLogger();
    EXPECT_EQ(shared->addOutput(output_.get()), NResultOK);
    stream_->clear();
    const char bytes[] =
        "Hello, world!\x00\x01\x7f"
        "abcd";
    nlogHexDump("Hex", nullptr, kNLogLevelDebug, bytes, 20);
    nlogHexDump("Hex", nullptr, kNLogLevelDebug, bytes, 0);
    nlogHexDump("Hex", nullptr, kNLogLevelDebug, nullptr, 20);
    shared->removeOutput(output_.get());
    EXPECT_EQ(stream_->text(),
              "0000  48656C6C 6F2C2077 6F726C64 2100017F  Hello, world!...\n"
              "0010  61626364  abcd \n");
}

TEST_F(Logger, TheDefaultSetUpSendsInfoToTheDebuggerOnly) {
    DebugCapture debug;
    NRef<NLogger> fresh = NLogger::create();
    fresh->setClock(&fixedTime);
    NLogger::log(fresh.get(), kNLogLevelDebug, "T", nullptr, "detail %d", 1);
    NLogger::log(fresh.get(), kNLogLevelInfo, "T", kObject, "info %d", 2);
    fresh->debugOutput()->setMaxLevel(kNLogLevelNone);
    NLogger::log(fresh.get(), kNLogLevelWarn, "T", nullptr, "warn %d", 3);
    NLogger::log(fresh.get(), kNLogLevelNone, "T", nullptr, "none %d", 4);
    EXPECT_EQ(debugLines(debug),
              (std::vector<std::string>{"[10:05:03.250] [1234abcd5678] info 2", "[10:05:03.250] none 4"}));
}

TEST_F(Logger, TheSharedLoggerIsOneObjectWithADebuggerOutput) {
    NRef<NLogger> first = NLogger::sharedLogger();
    EXPECT_EQ(first.get(), NLogger::sharedLogger().get());
    EXPECT_TRUE(first->debugOutput());
    EXPECT_STREQ(first->className(), "NLogger");
    EXPECT_TRUE(ncast<NLoggerOutput>(first->debugOutput().get()));
    EXPECT_TRUE(ncast<NLoggerOutputStream>(first->debugOutput().get()));
}

}  // namespace
