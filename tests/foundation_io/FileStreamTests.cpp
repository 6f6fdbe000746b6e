#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/containers/NData.h"
#include "foundation/io/NFileHandle.h"
#include "foundation/io/NFileInputStream.h"
#include "foundation/io/NFileOutputStream.h"
#include "foundation/text/MTextOutput.h"
#include "foundation/text/NString.h"

namespace {

// A fresh folder under the temporary directory, removed with its files afterwards.
class FileTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quendal-io-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string pathOf(const std::string& name) const { return folder_ + "/" + name; }
    NRef<NString> path(const std::string& name) const {
        return NString::stringWithUTF8String(pathOf(name).c_str());
    }
    std::string contents(const std::string& name) const {
        std::ifstream in(pathOf(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void put(const std::string& name, const std::string& text) const {
        std::ofstream out(pathOf(name), std::ios::binary);
        out << text;
    }

    std::string folder_;
};

TEST_F(FileTest, WriteTruncatesAndAppendKeeps) {
    put("f.txt", "old content");
    NRef<NFileHandle> writer = NFileHandle::fileHandleForWritingAtPath(path("f.txt").get());
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->writeData("new", 3), NResultOK);
    EXPECT_EQ(writer->closeFile(), NResultOK);
    EXPECT_EQ(contents("f.txt"), "new");

    NRef<NFileHandle> appender = NFileHandle::fileHandleForAppendingAtPath(path("f.txt").get());
    ASSERT_TRUE(appender);
    EXPECT_EQ(appender->writeData("+more", 5), NResultOK);
    appender = nullptr;  // the last release closes
    EXPECT_EQ(contents("f.txt"), "new+more");

    // Appending creates a missing file.
    NRef<NFileHandle> created = NFileHandle::fileHandleForAppendingAtPath(path("made.txt").get());
    ASSERT_TRUE(created);
    EXPECT_EQ(created->seekToEndOfFile(), 0);
}

TEST_F(FileTest, ReadUntilEndOfFile) {
    put("r.txt", "abcdef");
    NRef<NFileHandle> reader = NFileHandle::fileHandleForReadingAtPath(path("r.txt").get());
    ASSERT_TRUE(reader);
    char buffer[4];
    uint64_t count = 0;
    EXPECT_EQ(reader->readData(buffer, 4, &count), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "abcd");
    EXPECT_EQ(reader->readData(buffer, 4, &count), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "ef");
    EXPECT_EQ(reader->readData(buffer, 4, &count), NResultEOF);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(reader->seekToFileOffset(1), NResultOK);
    EXPECT_EQ(reader->readData(buffer, 2, &count), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "bc");
    EXPECT_EQ(reader->seekToEndOfFile(), 6);
    // Writing through a handle opened for reading fails with a code.
    EXPECT_LT(reader->writeData("x", 1), 0);
}

TEST_F(FileTest, OpeningFailuresGiveNullOrACode) {
    EXPECT_FALSE(NFileHandle::fileHandleForReadingAtPath(path("missing").get()));
    EXPECT_FALSE(NFileHandle::fileHandleForReadingAtPath(nullptr));
    EXPECT_FALSE(NFileHandle::fileHandleForWritingAtPath(path("no/such/folder/f").get()));
    EXPECT_FALSE(
        NFileHandle::fileHandleForReadingAtPath(NString::stringWithUTF8String(folder_.c_str()).get()));
    // A zero unit inside the path would name another file.
    put("a", "a");
    std::u16string withZero = u"/a";
    withZero.insert(0, std::u16string(folder_.begin(), folder_.end()));
    withZero += std::u16string(1, 0) + u"b";
    EXPECT_FALSE(NFileHandle::fileHandleForReadingAtPath(
        NString::stringWithCharacters(withZero.data(), withZero.size()).get()));

    NRef<NFileHandle> handle;
    EXPECT_EQ(NFileHandle::openForWriting(path("no/such/f").get(), &handle), NResultFileNotFound);
    EXPECT_FALSE(handle);
    put("locked", "");
    chmod(pathOf("locked").c_str(), 0400);
    if (geteuid() != 0) {
        EXPECT_EQ(NFileHandle::openForWriting(path("locked").get(), &handle), NResultFileAccessDenied);
    }
    EXPECT_EQ(NFileHandle::openForWriting(path("ok").get(), &handle), NResultOK);
    EXPECT_TRUE(handle);
    EXPECT_EQ(NFileHandle::resultForErrno(EROFS), NResultFileReadOnlyFS);
    EXPECT_EQ(NFileHandle::resultForErrno(EIO), NResultFileIOError);
}

TEST_F(FileTest, FileOutputStreamWritesAndCounts) {
    NRef<NFileOutputStream> stream = NFileOutputStream::outputStreamToFileAtPath(path("s.txt").get(), false);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->write("hello ", 6), NResultOK);
    EXPECT_EQ(stream->write("", 0), NResultOK);
    EXPECT_EQ(stream->write("world", 5), NResultOK);
    EXPECT_EQ(stream->bytesWritten(), 11u);
    MOutputStreamFlush* flush = ncast<MOutputStreamFlush>(stream.get());
    ASSERT_NE(flush, nullptr);
    EXPECT_EQ(flush->flush(), NResultOK);
    EXPECT_EQ(contents("s.txt"), "hello world");

    NRef<NFileOutputStream> more = NFileOutputStream::outputStreamToFileAtPath(path("s.txt").get(), true);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->write("!", 1), NResultOK);
    EXPECT_EQ(contents("s.txt"), "hello world!");

    EXPECT_FALSE(NFileOutputStream::outputStreamWithFileHandle(nullptr));
    EXPECT_FALSE(NFileOutputStream::outputStreamToFileAtPath(path("none/x").get(), false));
}

TEST_F(FileTest, TextToStreamOverAFile) {
    NRef<NFileOutputStream> stream = NFileOutputStream::outputStreamToFileAtPath(path("t.txt").get(), false);
    NRef<NTextToStream> text = nnew<NTextToStream>();
    EXPECT_EQ(text->setStream(stream.get()), NResultOK);
    NRef<NObject> object = nnew<NObject>();
    EXPECT_EQ(text->writeFormat(NSTR("%N: %d \xE2\x82\xAC %N\n"), object.get(), 12, NSTR("ok")), NResultOK);
    std::u16string longText(1000, u'\x00E9');
    EXPECT_EQ(text->writeCharacters(longText.data(), longText.size()), 0);
    std::string expected = "NObject: 12 \xE2\x82\xAC ok\n";
    for (int i = 0; i < 1000; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(contents("t.txt"), expected);
}

TEST(FileOutputStream, ClassTokensInOrder) {
    NRef<NFileOutputStream> stream = NFileOutputStream::outputStreamWithStandardError();
    ASSERT_TRUE(stream);
    EXPECT_STREQ(stream->className(), "NFileOutputStream");
    EXPECT_EQ(ncast<NFileOutputStream>(stream.get()), stream.get());
    EXPECT_EQ(ncast<NOutputStream>(stream.get()), stream.get());
    EXPECT_EQ(ncast<NStream>(stream.get()), stream.get());
    EXPECT_EQ(ncast<NObject>(stream.get()), stream.get());
    EXPECT_NE(ncast<MCancellable>(stream.get()), nullptr);
    EXPECT_NE(ncast<MOutputStreamFlush>(stream.get()), nullptr);
    EXPECT_EQ(stream->cast("NFileHandle"), nullptr);
}

TEST(FileHandle, StandardHandlesStayOpen) {
    {
        NRef<NFileHandle> out = NFileHandle::fileHandleWithStandardOutput();
        NRef<NFileHandle> err = NFileHandle::fileHandleWithStandardError();
        EXPECT_EQ(out->fileDescriptor(), STDOUT_FILENO);
        EXPECT_EQ(err->fileDescriptor(), STDERR_FILENO);
        EXPECT_EQ(err->synchronizeFile(), NResultOK);
    }
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);

    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    {
        NRef<NFileHandle> reader = NFileHandle::fileHandleWithDescriptor(pipes[0], true);
        NRef<NFileOutputStream> writer = NFileOutputStream::outputStreamWithFileHandle(
            NFileHandle::fileHandleWithDescriptor(pipes[1], true).get());
        EXPECT_EQ(writer->write("pipe", 4), NResultOK);
        EXPECT_EQ(writer->flush(), NResultOK);
        char buffer[8];
        uint64_t count = 0;
        EXPECT_EQ(reader->readData(buffer, sizeof buffer, &count), NResultOK);
        EXPECT_EQ(std::string(buffer, count), "pipe");
    }
    EXPECT_EQ(fcntl(pipes[0], F_GETFD), -1);  // owned descriptors are closed
    EXPECT_FALSE(NFileHandle::fileHandleWithDescriptor(-1, false));
}

TEST_F(FileTest, FileInputStreamReadsSeeksAndEnds) {
    put("in.txt", "0123456789");
    NRef<NInputStream> stream;
    ASSERT_EQ(NInputStream::streamFromFileAtPath(path("in.txt").get(), &stream), NResultOK);
    ASSERT_TRUE(ncast<NFileInputStream>(stream.get()));
    MStreamSeeking* seeking = ncast<MStreamSeeking>(stream.get());
    ASSERT_TRUE(seeking);
    EXPECT_EQ(seeking->length(), 10);
    char buffer[16];
    uint64_t count = 0;
    EXPECT_EQ(stream->waitForDataWithTimeout(0), NResultOK);
    EXPECT_EQ(stream->readFully(buffer, 4, &count), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "0123");
    EXPECT_EQ(seeking->position(), 4);
    EXPECT_EQ(seeking->seek(7), NResultOK);
    EXPECT_EQ(stream->readFully(buffer, sizeof buffer, &count), NResultEOF);
    EXPECT_EQ(std::string(buffer, count), "789");
    EXPECT_EQ(stream->waitForDataWithTimeout(0), NResultEOF);
    EXPECT_EQ(stream->poll(1), 8);
    EXPECT_LT(seeking->seek(11), 0);
    EXPECT_EQ(seeking->seek(0), NResultOK);
    EXPECT_EQ(stream->poll(1), 1);
    NRef<NMutableData> all = stream->readToEnd();
    ASSERT_TRUE(all);
    EXPECT_EQ(all->stdString(), "0123456789");
    EXPECT_EQ(stream->bytesRead(), 4u + 3u + 10u);

    EXPECT_EQ(NInputStream::streamFromFileAtPath(path("missing").get(), &stream), NResultFileNotFound);
    EXPECT_EQ(
        NInputStream::streamFromFileAtPath(NString::stringWithUTF8String(folder_.c_str()).get(), &stream),
        NResultFileAccessDenied);
    EXPECT_LT(NInputStream::streamFromFileAtPath(nullptr, &stream), 0);
}

TEST_F(FileTest, FileInputStreamWaitsOnAPipe) {
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    NRef<NFileInputStream> stream = NFileInputStream::inputStreamWithFileHandle(
        NFileHandle::fileHandleWithDescriptor(pipes[0], true).get());
    ASSERT_TRUE(stream);
    char buffer[8];
    uint64_t count = 9;
    // Nothing written yet: neither the wait nor the read blocks.
    EXPECT_EQ(stream->waitForDataWithTimeout(0.01), NResultEmpty);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, &count), NResultEmpty);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->poll(1), 0);
    EXPECT_EQ(write(pipes[1], "abc", 3), 3);
    EXPECT_EQ(stream->waitForDataWithTimeout(5), NResultOK);
    EXPECT_EQ(stream->poll(1), 1);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, &count), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "abc");
    MStreamSeeking* seeking = ncast<MStreamSeeking>(stream.get());
    EXPECT_EQ(seeking->position(), -1);
    EXPECT_EQ(seeking->length(), -1);
    EXPECT_LT(seeking->seek(0), 0);
    // The writer goes: what it wrote is still read, then the end is found at once.
    EXPECT_EQ(write(pipes[1], "de", 2), 2);
    close(pipes[1]);
    EXPECT_EQ(stream->waitForDataWithTimeout(5), NResultOK);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, &count), NResultOK);
    EXPECT_EQ(std::string(buffer, count), "de");
    EXPECT_EQ(stream->waitForDataWithTimeout(5), NResultEOF);
    EXPECT_EQ(stream->poll(1), 8);
    EXPECT_EQ(stream->read(buffer, sizeof buffer, &count), NResultEOF);
}

TEST_F(FileTest, CancellingEndsAWaitOnAPipe) {
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    NRef<NFileInputStream> stream = NFileInputStream::inputStreamWithFileHandle(
        NFileHandle::fileHandleWithDescriptor(pipes[0], true).get());
    stream->setTimeout(30);
    NResult result = NResultOK;
    std::thread reader([&] {
        char buffer[4];
        result = stream->readFully(buffer, sizeof buffer, nullptr);
    });
    // Whether the reader is already waiting or not, it ends with the cancel, long before the time-out.
    stream->cancel();
    reader.join();
    EXPECT_EQ(result, NResultCancelled);
    close(pipes[1]);
}

TEST_F(FileTest, OutputStreamToAFileAtAPath) {
    NRef<NOutputStream> stream;
    ASSERT_EQ(NOutputStream::streamToFileAtPath(path("rec.bin").get(), &stream), NResultOK);
    ASSERT_TRUE(ncast<NFileOutputStream>(stream.get()));
    EXPECT_EQ(stream->write("rec", 3), NResultOK);
    stream = nullptr;
    EXPECT_EQ(contents("rec.bin"), "rec");
    EXPECT_EQ(NOutputStream::streamToFileAtPath(path("rec.bin").get(), &stream), NResultOK);
    stream = nullptr;
    EXPECT_EQ(contents("rec.bin"), "");  // truncated
    EXPECT_EQ(NOutputStream::streamToFileAtPath(path("no/such/rec.bin").get(), &stream), NResultFileNotFound);
    EXPECT_FALSE(stream);
}

}  // namespace
