// The FILE channel's hand-coded messages against bytes written out by hand from the wire layout:
// each message encodes to its bytes and decodes back to the same bytes; then the listings, shares and
// attribute blocks read field by field, the failures (too few bytes, out-of-range varints, counts
// larger than the message), and the wire status conversions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QDPTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "qdp/messages/QDPFileMessages.h"

namespace {

Bytes encodeFileMessage(QDPFileMessage* message, NResult expected = NResultOK) {
    NWriteByteBuffer buffer;
    EXPECT_EQ(qdpEncodeFileMessage(message, &buffer), expected);
    return Bytes(buffer.bytes(), buffer.bytes() + buffer.length());
}

NResult decode(const char* hex, NRef<QDPFileMessage>* message, uint8_t* type = nullptr) {
    Bytes bytes = hexBytes(hex);
    uint8_t t = 0;
    return qdpDecodeFileMessage(bytes.data(), bytes.size(), type ? type : &t, message);
}

template <class T>
NRef<T> decodeFileAs(const char* hex) {
    NRef<QDPFileMessage> message;
    EXPECT_EQ(decode(hex, &message), NResultOK) << hex;
    return NRef<T>(ncast<T>(message.get()));
}

struct FileRow {
    const char* name;
    std::function<NRef<QDPFileMessage>()> make;
    const char* hex;
};

template <class T>
std::function<NRef<QDPFileMessage>()> with(int64_t jobId, std::function<void(T*)> fill) {
    return [jobId, fill] {
        NRef<T> message = nnew<T>();
        message->jobId = jobId;
        fill(message.get());
        return NRef<QDPFileMessage>(message);
    };
}

template <class T>
std::function<NRef<QDPFileMessage>()> typed(uint8_t type, int64_t jobId, std::function<void(T*)> fill) {
    return [type, jobId, fill] {
        NRef<T> message = nnew<T>(type);
        message->jobId = jobId;
        fill(message.get());
        return NRef<QDPFileMessage>(message);
    };
}

const QDPFileStatistics kStatistics{2, 1, 0, 300};

TEST(QDPFileMessages, EveryMessageMatchesItsHandWrittenBytes) {
    auto none = [](auto*) {};
    std::vector<FileRow> rows = {
        {"FileHello", with<QDPFileMessageHello>(0, none), "01 00 01 00 00 00"},
        {"FileServerCaps",
         with<QDPFileMessageServerCaps>(0,
                                        [](auto* m) {
                                            m->version = 2;
                                            m->capabilities = {1, 3};
                                            m->value = '/';
                                        }),
         "02 00 02 00 00 00 04 02 06 5e"},
        {"FileStatus as the client sends it", with<QDPFileMessageStatus>(5, [](auto* m) { m->status = -9; }),
         "03 0a 11 00"},
        {"FileStatus with the second text",
         with<QDPFileMessageStatus>(5,
                                    [](auto* m) {
                                        m->status = kQDPFileWireEOF;
                                        m->secondText = str("no");
                                    }),
         "03 0a 03 04 04 6e 6f"},
        {"FileOpen", with<QDPFileMessageOpen>(1, [](auto* m) { m->path = str("/a"); }),
         "0a 02 00 01 04 2f 61"},
        {"FileOpenReply",
         with<QDPFileMessageOpenReply>(1,
                                       [](auto* m) {
                                           m->handle = 9;
                                           m->fileSize = 300;
                                       }),
         "0b 02 00 00 00 00 09 00 00 00 d8 04"},
        {"FileRead",
         with<QDPFileMessageRead>(1,
                                  [](auto* m) {
                                      m->handle = 9;
                                      m->length = 64;
                                  }),
         "0c 02 09 00 00 00 00 80 01"},
        {"FileReadReply with a failure and no data",
         with<QDPFileMessageReadReply>(1, [](auto* m) { m->status = -1; }), "0d 02 ff ff ff ff 00"},
        {"FileWrite",
         with<QDPFileMessageWrite>(1,
                                   [](auto* m) {
                                       m->handle = 9;
                                       m->offset = 2;
                                       m->data = NData::dataWithBytes("hi", 2);
                                   }),
         "0e 02 09 00 00 00 04 04 68 69"},
        {"FileWriteReply", with<QDPFileMessageWriteReply>(1, [](auto* m) { m->bytesWritten = 2; }),
         "0f 02 00 00 00 00 04"},
        {"FileClose", typed<QDPFileMessageHandle>(kQDPFileClose, 1, [](auto* m) { m->handle = 9; }),
         "12 02 09 00 00 00"},
        {"FileGetIcon", typed<QDPFileMessagePath>(kQDPFileGetIcon, 1, [](auto* m) { m->path = str("/a"); }),
         "13 02 04 2f 61"},
        {"FileIcon with id and image",
         with<QDPFileMessageIcon>(1,
                                  [](auto* m) {
                                      m->flags = kQDPFileIconHasId | kQDPFileIconHasImage;
                                      m->iconId = 4;
                                      m->image = NData::dataWithBytes("\xff", 1);
                                  }),
         "14 02 06 08 02 ff"},
        {"FileOpenDir", typed<QDPFileMessagePath>(kQDPFileOpenDir, 1, [](auto* m) { m->path = str("/"); }),
         "1e 02 02 2f"},
        {"FileReadDir",
         with<QDPFileMessageReadDir>(1,
                                     [](auto* m) {
                                         m->handle = 3;
                                         m->count = 1000;
                                     }),
         "20 02 03 00 00 00 d0 0f"},
        {"FileCloseDir", typed<QDPFileMessageHandle>(kQDPFileCloseDir, 1, [](auto* m) { m->handle = 3; }),
         "22 02 03 00 00 00"},
        {"FileCreateDir",
         with<QDPFileMessageCreateDir>(1,
                                       [](auto* m) {
                                           m->path = str("/d");
                                           m->createParents = true;
                                       }),
         "24 02 04 2f 64 01"},
        {"FileDelete", typed<QDPFileMessagePath>(kQDPFileDelete, 1, [](auto* m) { m->path = str("/d"); }),
         "28 02 04 2f 64"},
        {"FileMove",
         with<QDPFileMessageMove>(1,
                                  [](auto* m) {
                                      m->source = str("/a");
                                      m->destination = str("/b");
                                  }),
         "2a 02 04 2f 61 04 2f 62"},
        {"FilePathStats",
         typed<QDPFileMessagePath>(kQDPFilePathStats, 1, [](auto* m) { m->path = str("/"); }), "2b 02 02 2f"},
        {"FilePathStatsReply, the last one",
         typed<QDPFileMessageStatistics>(kQDPFilePathStatsReply, 1,
                                         [](auto* m) {
                                             m->statistics = kStatistics;
                                             m->final = 1;
                                         }),
         "2c 02 d8 04 04 00 02 00 02"},
        {"FileShares", typed<QDPFileMessageEmpty>(kQDPFileShares, 1, [](auto*) {}), "32 02"},
        {"FileSharesReply",
         with<QDPFileMessageSharesReply>(1,
                                         [](auto* m) {
                                             NRef<QDPFileClientShare> share = nnew<QDPFileClientShare>();
                                             share->name = str("C");
                                             share->path = str("/c");
                                             share->flags = kQDPFileShareReadable | kQDPFileShareWritable;
                                             share->nativePath = str("C:");
                                             m->shares = NArray::arrayWithObject(share.get());
                                         }),
         "33 02 02 18 02 43 04 2f 63 03 00 00 00 04 43 3a"},
        {"SessionSendStart",
         typed<QDPFileMessagePath>(kQDPFileSessionSendStart, 7, [](auto* m) { m->path = str("/dst"); }),
         "3c 0e 08 2f 64 73 74"},
        {"SessionReceiveStart",
         with<QDPFileMessageReceiveStart>(
             7, [](auto* m) { m->paths = NArray::arrayWithTwoObjects(str("/a").get(), str("/b").get()); }),
         "3d 0e 04 04 2f 61 04 2f 62"},
        {"SessionFinish", typed<QDPFileMessageEmpty>(kQDPFileSessionFinish, 7, [](auto*) {}), "3e 0e"},
        {"SessionCancel", typed<QDPFileMessageEmpty>(kQDPFileSessionCancel, 7, [](auto*) {}), "40 0e"},
        {"SessionStatistics",
         typed<QDPFileMessageStatistics>(kQDPFileSessionStatistics, 7,
                                         [](auto* m) { m->statistics = kStatistics; }),
         "41 0e d8 04 04 00 02 00"},
        {"SessionCreateItem, a file with a date and permissions",
         with<QDPFileMessageCreateItem>(7,
                                        [](auto* m) {
                                            m->name = str("f");
                                            m->size = 5;
                                            NRef<NMutableDictionary> attributes = nnew<NMutableDictionary>();
                                            attributes->setObjectForKey(
                                                NDate::dateWithTimeIntervalSinceReferenceDate(1.5).get(),
                                                str("kNFileManagerFileModificationDate").get());
                                            attributes->setObjectForKey(NNumber::numberWithInt(0644).get(),
                                                                        str("kNFilePosixPermissions").get());
                                            m->attributes = NRef<NDictionary>(attributes.get());
                                        }),
         "42 0e 00 02 66 0a 0a 44 b8 17 c8 06"},
        {"SessionCreateItem, a link without attributes",
         with<QDPFileMessageCreateItem>(7,
                                        [](auto* m) {
                                            m->kind = kQDPFileItemLink;
                                            m->name = str("l");
                                            m->linkTarget = str("t");
                                        }),
         "42 0e 01 02 6c 02 74 02 00"},
        {"SessionFileData",
         with<QDPFileMessageFileData>(7, [](auto* m) { m->data = NData::dataWithBytes("abc", 3); }),
         "43 0e 06 61 62 63"},
        {"SessionLevelUp", typed<QDPFileMessageEmpty>(kQDPFileSessionLevelUp, 7, [](auto*) {}), "44 0e"},
    };
    for (const FileRow& row : rows) {
        SCOPED_TRACE(row.name);
        NRef<QDPFileMessage> message = row.make();
        Bytes expected = hexBytes(row.hex);
        EXPECT_EQ(encodeFileMessage(message.get()), expected);
        NRef<QDPFileMessage> decoded;
        uint8_t type = 0;
        ASSERT_EQ(qdpDecodeFileMessage(expected.data(), expected.size(), &type, &decoded), NResultOK);
        EXPECT_EQ(type, message->type());
        EXPECT_EQ(decoded->jobId, message->jobId);
        EXPECT_STREQ(decoded->className(), message->className());
        EXPECT_EQ(encodeFileMessage(decoded.get()), expected);
    }
}

TEST(QDPFileMessages, TheTableHoldsThirtyOneTypesAndNotThirtyOne) {
    std::vector<uint8_t> types;
    for (const QDPFileMessageDescriptor& d : QDPFileMessageTable) {
        types.push_back(d.type);
        EXPECT_EQ(d.make()->type(), d.type);
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{1,  2,  10, 11, 12, 13, 14, 15, 18, 3,  19, 20, 30, 32, 33, 34,
                                           36, 40, 42, 43, 44, 50, 51, 61, 60, 64, 62, 68, 65, 66, 67}));
    NRef<QDPFileMessage> message;
    uint8_t type = 0;
    EXPECT_EQ(decode("1f 02 00 00 00 00 03 00 00 00", &message, &type), NResultNotFound);
    EXPECT_EQ(type, kQDPFileOpenDirReply);
    // The client reads an OpenDirReply's two fields itself.
    Bytes reply = hexBytes("fe ff ff ff 03 00 00 00");
    NByteReader reader{reply.data(), reply.size(), 0};
    int32_t status = 0;
    uint32_t handle = 0;
    ASSERT_EQ(qdpDecodeFileOpenDirReply(&reader, &status, &handle), NResultOK);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(handle, 3u);
}

TEST(QDPFileMessages, ListingsAreReadEntryByEntry) {
    // One entry: size 5 and a creation time; no modification time.
    NRef<QDPFileMessageDirEntries> listing =
        decodeFileAs<QDPFileMessageDirEntries>("21 02 00 00 00 00 01 00 00 00 12 42 01 02 66 0a 00 ca 9a 3b");
    ASSERT_TRUE(listing && listing->entries);
    ASSERT_EQ(listing->entries->count(), 1u);
    QDPFileDirEntry* entry = ncast<QDPFileDirEntry>(listing->entries->objectAtIndexNoRetain(0));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, 1);
    EXPECT_EQ(text(entry->name.get()), "f");
    EXPECT_EQ(entry->size, 5);
    ASSERT_TRUE(entry->creationDate);
    EXPECT_EQ(entry->creationDate->timeIntervalSince1970(), 1000000000.0);
    EXPECT_FALSE(entry->modificationDate);
    EXPECT_FALSE(entry->hidden);
    // A listing that ends after its status is empty; the client never encodes one.
    listing = decodeFileAs<QDPFileMessageDirEntries>("21 02 00 00 00 00");
    ASSERT_TRUE(listing && listing->entries);
    EXPECT_EQ(listing->entries->count(), 0u);
    encodeFileMessage(listing.get(), NResultNotImplemented);
    // Hidden, a link target type, creation time 0 (no date), no size.
    listing =
        decodeFileAs<QDPFileMessageDirEntries>("21 02 00 00 00 00 01 00 00 00 12 4c 03 02 6c 01 00 00 00 00");
    ASSERT_TRUE(listing && listing->entries && listing->entries->count() == 1);
    entry = ncast<QDPFileDirEntry>(listing->entries->objectAtIndexNoRetain(0));
    EXPECT_TRUE(entry->hidden && entry->hasLinkTargetType);
    EXPECT_EQ(entry->linkTargetType, 1);
    EXPECT_EQ(entry->size, -1);
    EXPECT_FALSE(entry->creationDate);
    EXPECT_EQ(text(entry->description().get()),
              "<FileDirEntry: type 0x03, size -1, [l], c: (null), m: (null)>\n");
}

TEST(QDPFileMessages, StatusTextsCapsAndAttributes) {
    NRef<QDPFileMessageStatus> status = decodeFileAs<QDPFileMessageStatus>("03 0a 03 02 02 61");
    ASSERT_TRUE(status);
    EXPECT_EQ(text(status->firstText.get()), "a");
    EXPECT_FALSE(status->secondText);
    status = decodeFileAs<QDPFileMessageStatus>("03 0a 03 04 04 6e 6f");
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->firstText);
    EXPECT_EQ(text(status->secondText.get()), "no");
    // Without the trailing value the capability value stays 0.
    NRef<QDPFileMessageServerCaps> caps = decodeFileAs<QDPFileMessageServerCaps>("02 00 02 00 00 00 02 06");
    ASSERT_TRUE(caps);
    EXPECT_EQ(caps->value, 0);
    EXPECT_EQ(caps->capabilities, std::vector<uint8_t>{3});
    // An attribute block back into a dictionary; permissions 0 are not written.
    NRef<QDPFileMessageCreateItem> item =
        decodeFileAs<QDPFileMessageCreateItem>("42 0e 00 02 66 0a 0a 44 b8 17 c8 06");
    ASSERT_TRUE(item && item->attributes);
    NRef<NDate> modified = item->attributes->dateForKey(str("kNFileManagerFileModificationDate").get());
    ASSERT_TRUE(modified);
    EXPECT_DOUBLE_EQ(modified->secondsSinceReferenceDate(), 1.5);
    EXPECT_EQ(item->attributes->intForKey(str("kNFilePosixPermissions").get()), 0644);
    item->attributes = NDictionary::dictionaryWithObjectForKey(NNumber::numberWithInt(0).get(),
                                                               str("kNFilePosixPermissions").get());
    EXPECT_EQ(encodeFileMessage(item.get()), hexBytes("42 0e 00 02 66 0a 02 00"));
    // A date from a peer far beyond what the block's microseconds hold saturates instead of overflowing.
    item = decodeFileAs<QDPFileMessageCreateItem>("42 0e 00 02 66 0a 16 04 80 80 80 80 80 80 80 80 80 01");
    ASSERT_TRUE(item);
    EXPECT_EQ(encodeFileMessage(item.get()), hexBytes("42 0e 00 02 66 0a 12 04 80 80 f8 be bd d6 d7 20"));
}

TEST(QDPFileMessages, ShortOrOutOfRangeMessagesFail) {
    struct Case {
        const char* name;
        const char* hex;
        NResult expected;
    } cases[] = {
        {"an empty message", "", NResultInsufficientData},
        {"a job id cut short", "0c 82", NResultInsufficientData},
        {"a u32 cut short", "0c 02 09 00", NResultInsufficientData},
        {"a string longer than the message", "13 02 10 2f", NResultInsufficientData},
        {"bytes longer than the message", "43 0e 0a 61", NResultInsufficientData},
        {"a negative entry count wanted", "20 02 03 00 00 00 01", NResultOverflow},
        {"an entry count above 32 bits", "20 02 03 00 00 00 80 80 80 80 20", NResultOverflow},
        {"a negative file size", "0b 02 00 00 00 00 09 00 00 00 01", NResultOverflow},
        {"a negative data length", "43 0e 01", NResultOverflow},
        {"a listing announcing 4 billion entries", "21 02 00 00 00 00 ff ff ff ff", NResultInsufficientData},
        {"an entry longer than the listing", "21 02 00 00 00 00 01 00 00 00 40 42", NResultInsufficientData},
        {"a share count far beyond the bytes", "33 02 fe ff ff ff 0f", NResultInsufficientData},
        {"a path count far beyond the bytes", "3d 0e fe ff ff ff ff ff ff ff ff 01", NResultInsufficientData},
        {"capabilities far beyond the bytes", "02 00 02 00 00 00 fe ff ff ff 0f", NResultInsufficientData},
        {"an attribute block cut short", "42 0e 00 02 66 0a 06 02", NResultInsufficientData},
        {"a type without a descriptor", "63 00", NResultNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<QDPFileMessage> message;
        EXPECT_EQ(decode(c.hex, &message), c.expected);
        EXPECT_FALSE(message);
    }
    // A string length of 0 or less is no string, not a failure.
    NRef<QDPFileMessagePath> path = decodeFileAs<QDPFileMessagePath>("13 02 01");
    ASSERT_TRUE(path);
    EXPECT_FALSE(path->path);
}

TEST(QDPFileMessages, WireStatusesConvertBothWays) {
    struct Received {
        int64_t wire;
        NResult result;
    } received[] = {{0, NResultOK},
                    {-1, NResultFail},
                    {-2, NResultEOF},
                    {-3, NResultFail},
                    {-4, NResultNoPermission},
                    {-5, NResultInvalidArguments},
                    {-6, NResultFail},
                    {-7, NResultNotImplemented},
                    {-8, NResultFileExists},
                    {-9, NResultFileNoSuchFile},
                    {-10, NResult(-507)},
                    {-11, NResult(-509)},
                    {-12, NResultFail},
                    {-13, NResultFail},
                    {-14, NResultFail},
                    {-99, NResultFail},
                    {5, NResultFail}};
    for (const Received& r : received) EXPECT_EQ(QDPFTUtils::resultForWireStatus(r.wire), r.result) << r.wire;
    struct Sent {
        NResult result;
        int64_t wire;
    } sent[] = {{NResultOK, 0},
                {NResultEOF, -2},
                {NResult(-14), -3},
                {NResultFileAccessDenied, -4},
                {NResultNoPermission, -4},
                {NResultInvalidArguments, -5},
                {NResultNotImplemented, -7},
                {NResultFileExists, -8},
                {NResultFileNoSuchFile, -9},
                {NResult(-507), -10},
                {NResult(-509), -11},
                {NResultNotFound, -12},
                {NResult(-15), -13},
                {NResultCancelled, -14},
                {NResultTimeout, -1},
                {NResultFail, -1}};
    for (const Sent& s : sent)
        EXPECT_EQ(QDPFTUtils::wireStatusForResult(s.result), s.wire) << s.result.code();
}

}  // namespace
