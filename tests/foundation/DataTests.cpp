#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CollectionTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"

using namespace testsupport;

namespace {

const uint8_t kSample[] = {0x01, 0xAB, 0xFF};

std::vector<uint8_t> dataVectorOf(NData* data) {
    return std::vector<uint8_t>(data->bytes(), data->bytes() + data->length());
}

// A fresh directory under the system's temporary folder, removed with its files afterwards.
class DataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quendal-data-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const std::string& f : created_) ::unlink(f.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string path(const char* name) {
        created_.push_back(dir_ + "/" + name);
        return created_.back();
    }
    std::string dir_;
    std::vector<std::string> created_;
};

TEST(Data, DescriptionsAndHexForms) {
    NRef<NData> d = NData::dataWithBytes(kSample, 3);
    EXPECT_EQ(text(d.get()), "<data: 01ABFF>");
    EXPECT_EQ(text(d->hexString().get()), "01abff");
    EXPECT_EQ(text(NData::dataWithBytes(nullptr, 0).get()), "<data: >");
    EXPECT_EQ(text(NData::dataWithBytes(nullptr, 0)->hexString().get()), "");

    std::vector<uint8_t> big(64, 0x5A);
    EXPECT_EQ(text(NData::dataWithBytes(big.data(), 64).get()),
              "<data: huge amount (64) of uninteresting bytes>");
    std::string d63 = text(NData::dataWithBytes(big.data(), 63).get());
    EXPECT_EQ(d63.size(), 7u + 126u + 1u);
    EXPECT_EQ(d63.substr(7, 4), "5A5A");

    NRef<NData> parsed = NData::dataWithHexCString("01abFF");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(dataVectorOf(parsed.get()), (std::vector<uint8_t>{0x01, 0xAB, 0xFF}));
    EXPECT_TRUE(parsed->isEqual(NData::dataWithHexString(str("01ABff").get()).get()));
    for (const char* bad : {"abc", "0g", "zz", "1 "}) EXPECT_FALSE(NData::dataWithHexCString(bad)) << bad;
    EXPECT_FALSE(NData::dataWithHexCString(nullptr));
    EXPECT_FALSE(NData::dataWithHexString(nullptr));
    EXPECT_FALSE(NData::dataWithHexString(str("0\xC3\xA9").get()));  // a non-ASCII character
    EXPECT_EQ(NData::dataWithHexCString("")->length(), 0u);

    // Round trip through the hex text of every byte value.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    NRef<NData> every = NData::dataWithBytes(all.data(), all.size());
    EXPECT_TRUE(NData::dataWithHexString(every->hexString().get())->isEqual(every.get()));
}

TEST(Data, EqualityAndHash) {
    NRef<NData> a = NData::dataWithBytes(kSample, 3);
    NRef<NMutableData> m = NMutableData::dataWithBytes(kSample, 3);
    EXPECT_TRUE(a->isEqual(m.get()));
    EXPECT_TRUE(m->isEqual(a.get()));
    EXPECT_EQ(a->hash(), m->hash());
    EXPECT_TRUE(NData::dataWithBytes(nullptr, 0)->isEqual(NMutableData::data().get()));
    EXPECT_FALSE(a->isEqual(NData::dataWithBytes(kSample, 2).get()));
    EXPECT_FALSE(a->isEqual(str("x").get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_EQ(NData::dataWithBytes(nullptr, 0)->hash(), 0u);

    const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(NData::dataWithBytes(seven, 7)->hash(), 7u);
    std::vector<uint8_t> big(200);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13);
    uint64_t h1 = NData::dataWithBytes(big.data(), 200)->hash();
    big[150] ^= 0xFF;  // beyond the first 128 bytes: not looked at
    EXPECT_EQ(NData::dataWithBytes(big.data(), 200)->hash(), h1);
    big[3] ^= 0xFF;
    EXPECT_NE(NData::dataWithBytes(big.data(), 200)->hash(), h1);
    uint64_t word = 0x0807060504030201ull;
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(NData::dataWithBytes(eight, 8)->hash(), word ^ 8u);
}

TEST(Data, SearchingBytes) {
    const uint8_t bytes[] = {0x12, 0x34, 0x34};
    NRef<NData> d = NData::dataWithBytes(bytes, 3);
    const uint8_t p = 0x34;
    auto eq = [](NRange a, NRange b) { return NEqualRanges(a, b); };
    EXPECT_TRUE(eq(d->rangeOfBytes(&p, 1, 0), NRange{1, 1}));
    EXPECT_TRUE(eq(d->rangeOfBytes(&p, 1, NDataSearchAnchored), NRange{2, 1}));
    EXPECT_TRUE(eq(d->rangeOfBytesInRange(&p, 1, NDataSearchAnchored, NRange{1, 2}), NRange{1, 1}));
    EXPECT_TRUE(eq(d->rangeOfBytesInRange(&p, 1, NDataSearchAnchored, NRange{0, 2}), NRange{1, 1}));
    EXPECT_TRUE(
        eq(d->rangeOfBytesInRange(&p, 1, 0, NRange{2, 2}), NRange{NNotFound, 0}));  // range past the end
    EXPECT_TRUE(eq(d->rangeOfBytesInRange(bytes, 3, 0, NRange{1, 2}), NRange{NNotFound, 0}));
    EXPECT_TRUE(eq(d->rangeOfBytesInRange(&p, 0, 0, NRange{1, 2}), NRange{1, 0}));
    const uint8_t q = 0x99;
    EXPECT_TRUE(eq(d->rangeOfBytes(&q, 1, 0), NRange{NNotFound, 0}));
    EXPECT_TRUE(eq(d->rangeOfData(NData::dataWithBytes(bytes + 1, 2).get(), 0, NRange{0, 3}), NRange{1, 2}));
    EXPECT_TRUE(eq(d->rangeOfBytesInRange(&p, 1, 0, NRange{NNotFound, 5}), NRange{NNotFound, 0}));
}

TEST(Data, SubdataCopiesAndBytes) {
    NRef<NData> d = NData::dataWithBytes(kSample, 3);
    EXPECT_EQ(dataVectorOf(d->subdataWithRange(NRange{1, 2}).get()), (std::vector<uint8_t>{0xAB, 0xFF}));
    EXPECT_EQ(d->subdataWithRange(NRange{1, 0})->length(), 0u);
    EXPECT_EQ(d->subdataWithRange(NRange{2, 10})->length(), 1u);  // cut to the data
    EXPECT_EQ(d->subdataWithRange(NRange{7, 1})->length(), 0u);

    uint8_t out[5] = {9, 9, 9, 9, 9};
    d->getBytes(out, 5);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 9);
    d->getBytes(nullptr, 3);

    NRef<NObject> copy = d->copy();
    EXPECT_NE(copy.get(), static_cast<NObject*>(d.get()));
    EXPECT_TRUE(copy->isEqual(d.get()));
    NRef<NObject> mutableCopy = d->mutableCopy();
    EXPECT_NE(ncast<NMutableData>(mutableCopy.get()), nullptr);
    EXPECT_EQ(ncast<NConstData>(copy.get())->length(), 3u);
    EXPECT_EQ(d->stdString(), std::string("\x01\xAB\xFF", 3));
    EXPECT_EQ(NMutableData::data()->stdString(), "");
    EXPECT_EQ(NMutableData::data()->bytes(), nullptr);
}

TEST(Data, BorrowedAndOwnedBytes) {
    uint8_t buffer[4] = {1, 2, 3, 4};
    {
        NRef<NData> borrowed = NData::dataWithBytesNoCopy(buffer, 4, false);
        EXPECT_EQ(borrowed->bytes(), buffer);
    }
    EXPECT_EQ(buffer[0], 1);  // not freed (it is on the stack: freeing it would be caught)

    void* block = nmalloc(16);
    std::memset(block, 7, 16);
    NRef<NData> owned = NData::dataWithOwnedBytes(block, 16);
    EXPECT_EQ(owned->bytes(), block);
    owned.reset();  // frees the block; a leak would be reported

    void* handedOver = nmalloc(8);
    NRef<NData> empty = NData::dataWithBytesNoCopy(handedOver, 0, true);  // empty, and the block is gone
    EXPECT_EQ(empty->length(), 0u);
    EXPECT_EQ(empty->bytes(), nullptr);
}

TEST(Data, MutableEditing) {
    NRef<NMutableData> m = NMutableData::dataWithLength(3);
    EXPECT_EQ(dataVectorOf(m.get()), (std::vector<uint8_t>{0, 0, 0}));
    m->setData(NData::dataWithBytes("\x01\x02\x03", 3).get());
    m->removeBytesInRange(NRange{0, 2});
    EXPECT_EQ(dataVectorOf(m.get()), (std::vector<uint8_t>{3}));
    m->removeBytesInRange(NRange{0, 0});
    m->appendByte(4);
    m->appendBytes("\x05\x06", 2);
    m->appendBytes(nullptr, 5);
    m->appendData(nullptr);
    EXPECT_EQ(dataVectorOf(m.get()), (std::vector<uint8_t>{3, 4, 5, 6}));
    m->replaceBytesInRange(NRange{1, 2}, "\xAA", 1);
    EXPECT_EQ(dataVectorOf(m.get()), (std::vector<uint8_t>{3, 0xAA, 6}));
    m->replaceBytesInRange(NRange{2, 9}, "\xBB\xCC", 2);  // range cut to the data
    EXPECT_EQ(dataVectorOf(m.get()), (std::vector<uint8_t>{3, 0xAA, 0xBB, 0xCC}));

    // Appending a data to itself, with growth moving the block under the source.
    for (int i = 0; i < 6; ++i) m->appendData(m.get());
    EXPECT_EQ(m->length(), 4u * 64u);
    EXPECT_EQ(m->bytes()[253], 0xAA);
    m->appendBytes(m->bytes() + 1, 3);
    EXPECT_EQ(m->bytes()[258], 0xCC);

    m->setLength(2);
    EXPECT_EQ(m->length(), 2u);
    m->setData(nullptr);
    EXPECT_EQ(m->length(), 0u);
    m->setData(m.get());
    EXPECT_EQ(m->length(), 0u);
}

TEST(Data, MutableCapacityRules) {
    NRef<NMutableData> reserved = NMutableData::dataWithCapacity(100);
    EXPECT_EQ(reserved->capacity(), 100u);
    EXPECT_EQ(reserved->length(), 0u);
    reserved->resize(10);
    EXPECT_EQ(reserved->capacity(), 16u);
    NRef<NMutableData> grown = NMutableData::data();
    grown->resize(9);
    EXPECT_EQ(grown->capacity(), 16u);
    grown->resize(0);
    EXPECT_EQ(grown->capacity(), 16u);

    // Reserved room stays while the data grows into it and shrinks again, and keeps what it held.
    NRef<NMutableData> kept = NMutableData::dataWithBytes("abc", 3);
    kept->reserveCapacity(1000);
    EXPECT_EQ(kept->capacity(), 1000u);
    kept->appendBytes("defg", 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->bytes()), kept->length()), "abcdefg");
    kept->resize(1);
    EXPECT_EQ(kept->capacity(), 1000u);
    kept->reserveCapacity(10);  // never less room
    EXPECT_EQ(kept->capacity(), 1000u);
    kept->resize(1001);  // past the room: the growth rule again
    EXPECT_EQ(kept->capacity(), 1024u);
    EXPECT_EQ(kept->bytes()[0], 'a');
}

TEST_F(DataFiles, ReadsAndWritesWholeFiles) {
    std::string file = path("five-thousand");
    std::vector<uint8_t> content(5000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 31 + 7);
    NRef<NData> written = NData::dataWithBytes(content.data(), content.size());
    ASSERT_EQ(written->writeToFile(str(file.c_str()).get()), 0);
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(info.st_size, 5000);

    NRef<NData> read = NData::dataWithContentsOfFile(str(file.c_str()).get());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEqual(written.get()));
    EXPECT_NE(ncast<NMutableData>(read.get()), nullptr);

    // Replacing keeps the file whole and takes the requested permissions.
    ASSERT_EQ(NData::dataWithBytes("new", 3)->writeToFile(str(file.c_str()).get(), 0600), 0);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(NData::dataWithContentsOfFile(str(file.c_str()).get())->stdString(), "new");

    std::string empty = path("empty");
    ASSERT_EQ(NMutableData::data()->writeToFile(str(empty.c_str()).get()), 0);
    NRef<NData> nothing = NData::dataWithContentsOfFile(str(empty.c_str()).get());
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->length(), 0u);

    // Only the target files are left: no temporary survives.
    std::vector<std::string> names;
    DIR* listing = ::opendir(dir_.c_str());
    ASSERT_NE(listing, nullptr);
    while (dirent* entry = ::readdir(listing))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "five-thousand"}));
}

TEST_F(DataFiles, FailuresGiveNullOrAnError) {
    EXPECT_FALSE(NData::dataWithContentsOfFile(str((dir_ + "/missing").c_str()).get()));
    EXPECT_FALSE(NData::dataWithContentsOfFile(str(dir_.c_str()).get()));  // a directory is not readable data
    EXPECT_FALSE(NData::dataWithContentsOfFile(nullptr));
    EXPECT_FALSE(NData::dataWithContentsOfFile(str("").get()));
    EXPECT_EQ(NData::dataWithBytes("x", 1)->writeToFile(str((dir_ + "/no/such/dir/file").c_str()).get()), -1);
    EXPECT_EQ(NData::dataWithBytes("x", 1)->writeToFile(nullptr), -1);
    // A zero unit inside a path would cut it short and name another file.
    std::string real = path("real");
    ASSERT_EQ(NData::dataWithBytes("x", 1)->writeToFile(str(real.c_str()).get()), 0);
    std::u16string cut(real.begin(), real.end());
    cut += u'\0';
    cut += u"suffix";
    NRef<NString> withZero = NString::stringWithCharacters(cut.data(), cut.size());
    EXPECT_FALSE(NData::dataWithContentsOfFile(withZero.get()));
    EXPECT_EQ(NData::dataWithBytes("y", 1)->writeToFile(withZero.get()), -1);
    EXPECT_EQ(NData::dataWithContentsOfFile(str(real.c_str()).get())->stdString(), "x");
}

TEST(Data, ReadsNonRegularFiles) {
    // /proc files report no size: the reading loop takes its steps until the end.
    NRef<NData> status = NData::dataWithContentsOfFile(str("/proc/self/status").get());
    ASSERT_TRUE(status);
    EXPECT_GT(status->length(), 0u);
    const char name[] = "Name:";
    EXPECT_EQ(status->rangeOfBytes(name, 5, NDataSearchAnchored).location, 0u);
}

TEST(Data, DictionaryAccessorFindsMutableData) {
    NRef<NMutableData> m = NMutableData::dataWithBytes(kSample, 3);
    NRef<NDictionary> d = NDictionary::dictionaryWithObjectForKey(m.get(), str("payload").get());
    EXPECT_EQ(d->dataForKey(str("payload").get()).get(), static_cast<NData*>(m.get()));
}

}  // namespace
