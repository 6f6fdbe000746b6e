#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/io/NOutputStreamFileRotate.h"
#include "foundation/text/NString.h"
#include "support/Capture.h"

namespace {

class LogRotate : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quendal-rotate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        log_ = folder_ + "/quendal.log";
    }
    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + folder_ + "'").c_str()), 0); }

    NRef<NString> logPath() const { return NString::stringWithUTF8String(log_.c_str()); }
    std::string generation(int n) const { return n == 0 ? log_ : log_ + "." + std::to_string(n); }
    bool exists(int n) const { return access(generation(n).c_str(), F_OK) == 0; }
    std::string contents(int n) const {
        std::ifstream in(generation(n), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // 24 bytes for the numbers 0 to 999 the tests use.
    static std::string line(int i) {
        std::string number = std::to_string(i);
        return "line " + std::string(number.size() < 3 ? 3 - number.size() : 0, '0') + number +
               " ..............\n";
    }

    std::string folder_;
    std::string log_;
};

TEST_F(LogRotate, OlderFilesMoveUpAndTheOldestIsDropped) {
    NRef<NOutputStreamFileRotate> stream = NOutputStreamFileRotate::openAtPath(logPath().get(), 100, 3);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(ncast<NOutputStream>(stream.get()));
    EXPECT_TRUE(ncast<MOutputStreamFlush>(stream.get()));
    const int lines = 40;
    for (int i = 0; i < lines; ++i) {
        // Each line in three writes, as the logger's text output makes it.
        std::string text = line(i);
        ASSERT_EQ(stream->write(text.data(), 5), NResultOK);
        ASSERT_EQ(stream->write(text.data() + 5, 10), NResultOK);
        ASSERT_EQ(stream->write(text.data() + 15, text.size() - 15), NResultOK);
    }
    EXPECT_EQ(ncast<MOutputStreamFlush>(stream.get())->flush(), NResultOK);

    for (int n = 0; n <= 3; ++n) EXPECT_TRUE(exists(n)) << n;
    EXPECT_FALSE(exists(4));
    // Every file holds whole lines and grew past the limit by at most one line; read from the oldest
    // to the newest they continue each other and end with the last line.
    std::string all;
    for (int n = 3; n >= 0; --n) {
        std::string text = contents(n);
        EXPECT_LE(text.size(), 100u + 24u) << n;
        EXPECT_EQ(text.size() % 24, 0u) << n;
        if (n > 0) {
            EXPECT_GT(text.size(), 100u) << n;
        }
        all += text;
    }
    std::string expected;
    int first = lines - static_cast<int>(all.size() / 24);
    for (int i = first; i < lines; ++i) expected += line(i);
    EXPECT_EQ(all, expected);
    EXPECT_GT(first, 0);  // older lines were dropped
    EXPECT_EQ(stream->currentSize(), contents(0).size());
}

TEST_F(LogRotate, EveryFileItMakesIsTheOwnersAlone) {
    // Even where the file-creation mask would let anyone read a new file.
    const mode_t mask = umask(0);
    NRef<NOutputStreamFileRotate> stream = NOutputStreamFileRotate::openAtPath(logPath().get(), 100, 2);
    ASSERT_TRUE(stream);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(stream->write(line(i).data(), 24), NResultOK);
    umask(mask);
    for (int n = 0; n <= 2; ++n) {
        struct stat info {};
        ASSERT_EQ(stat(generation(n).c_str(), &info), 0) << n;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << n;
    }
}

TEST_F(LogRotate, OpeningAppendsOrRotatesAFileAlreadyPastTheLimit) {
    { std::ofstream(log_) << "kept\n"; }
    NRef<NOutputStreamFileRotate> stream = NOutputStreamFileRotate::openAtPath(logPath().get(), 10, 2);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->write("more\n", 5), NResultOK);
    EXPECT_EQ(contents(0), "kept\nmore\n");
    EXPECT_FALSE(exists(1));
    stream = nullptr;

    { std::ofstream(log_) << std::string(50, 'x') << "\n"; }
    { std::ofstream(generation(1)) << "older\n"; }
    stream = NOutputStreamFileRotate::openAtPath(logPath().get(), 10, 2);
    ASSERT_TRUE(stream);
    EXPECT_EQ(contents(0), "");
    EXPECT_EQ(contents(1), std::string(50, 'x') + "\n");
    EXPECT_EQ(contents(2), "older\n");
}

TEST_F(LogRotate, WithoutOlderFilesTheFileStartsAgain) {
    NRef<NOutputStreamFileRotate> stream = NOutputStreamFileRotate::openAtPath(logPath().get(), 30, 0);
    ASSERT_TRUE(stream);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stream->write(line(i).data(), 24), NResultOK);
    EXPECT_FALSE(exists(1));
    EXPECT_EQ(contents(0), line(4));
}

TEST_F(LogRotate, OutputWithoutLineFeedsStillRotates) {
    NRef<NOutputStreamFileRotate> stream = NOutputStreamFileRotate::openAtPath(logPath().get(), 1000, 1);
    ASSERT_TRUE(stream);
    std::string block(4096, 'b');
    for (int i = 0; i < 40; ++i) ASSERT_EQ(stream->write(block.data(), block.size()), NResultOK);
    EXPECT_TRUE(exists(1));
    EXPECT_LE(contents(0).size(), 1000u + 64 * 1024 + block.size());
}

TEST_F(LogRotate, FailuresToOpen) {
    EXPECT_FALSE(NOutputStreamFileRotate::openAtPath(nullptr, 10, 1));
    EXPECT_FALSE(NOutputStreamFileRotate::openAtPath(
        NString::stringWithUTF8String((folder_ + "/no/such/folder/x.log").c_str()).get(), 10, 1));
    EXPECT_FALSE(
        NOutputStreamFileRotate::openAtPath(NString::stringWithUTF8String(folder_.c_str()).get(), 10, 1));
}

TEST_F(LogRotate, TheLoggerWritesThroughIt) {
    NRef<NOutputStreamFileRotate> stream = NOutputStreamFileRotate::openAtPath(logPath().get(), 200, 5);
    ASSERT_TRUE(stream);
    NRef<NLogger> logger = NLogger::create();
    NRef<NLoggerOutputStream> output = NLogger::createStreamOutput(kNLogLevelInfo, stream.get());
    output->setShowsDate(true);
    output->setShowsTime(true);
    EXPECT_EQ(logger->addOutput(output.get()), NResultOK);
    for (int i = 0; i < 30; ++i)
        NLogger::log(logger.get(), kNLogLevelInfo, "Rotate", nullptr, "entry number %d.", i);
    EXPECT_TRUE(exists(1));
    for (int n = 0; n <= 5 && exists(n); ++n) {
        std::string text = contents(n);
        ASSERT_FALSE(text.empty()) << n;
        EXPECT_EQ(text[0], '[') << n;  // files begin with a whole line
        EXPECT_EQ(text.back(), '\n') << n;
    }
    EXPECT_NE(contents(0).find("] entry number 29.\n"), std::string::npos);
}

TEST_F(LogRotate, AFailedMoveKeepsEveryLineAndIsRetriedLater) {
    // A folder with content where the first older file should go: the move cannot happen.
    ASSERT_EQ(mkdir(generation(1).c_str(), 0700), 0);
    std::ofstream(generation(1) + "/inside") << "x";
    DebugCapture debug;
    NRef<NOutputStreamFileRotate> stream = NOutputStreamFileRotate::openAtPath(logPath().get(), 10, 1);
    ASSERT_TRUE(stream);
    std::string expected;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(stream->write(line(i).data(), 24), NResultOK);
        expected += line(i);
    }
    EXPECT_EQ(contents(0), expected);
    ASSERT_EQ(debugTexts(debug).size(), 1u);
    EXPECT_EQ(debugTexts(debug)[0].find("log file [" + log_ + "] cannot rotate: "), 0u)
        << debugTexts(debug)[0];

    // Once the way is clear, the move happens after the file has grown by 64 KiB more.
    ASSERT_EQ(std::system(("rm -rf '" + generation(1) + "'").c_str()), 0);
    std::string block(1023, 'b');
    block += '\n';
    int blocks = 0;
    while (!exists(1) && blocks < 200) {
        ASSERT_EQ(stream->write(block.data(), block.size()), NResultOK);
        ++blocks;
    }
    EXPECT_GE(blocks, 64);
    EXPECT_LE(blocks, 66);
    EXPECT_EQ(contents(1).substr(0, expected.size()), expected);
    EXPECT_EQ(debugTexts(debug).size(), 1u);
}

}  // namespace
