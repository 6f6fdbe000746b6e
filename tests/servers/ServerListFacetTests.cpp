// The server list's facets on their own: the quick-connect history over a settings file (what an
// added entry leaves, what a hand-edited setting reads as) and the thumbnail files of a screenshots
// folder (the size cap, the bytes read back, the PNG made of a picture).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ServersTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NFileStorage.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "servers/QDQuickConnectHistory.h"
#include "servers/QDServerStorage.h"
#include "servers/QDThumbnailFiles.h"

using namespace serverstest;

namespace {

NRef<NArray> facetArrayOf(const std::vector<std::string>& texts) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const std::string& t : texts) array->addObject(str(t).get());
    return NRef<NArray>(array.get());
}

TEST(QuickConnectHistoryFacet, AnEntryGoesToTheFrontOnceAndTheFileKeepsTheLimit) {
    TempFolder folder("quick-history-facet");
    const std::string path = folder.file("appsettings.plist");
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    (void)settings->loadFromPath(str(path).get());
    QDQuickConnectHistory history(nullptr);
    history.setAppSettings(settings.get());

    std::vector<std::string> eleven;
    for (int i = 0; i < 11; ++i) eleven.push_back("host" + std::to_string(i));
    NRef<NMutableArray> mixed = NMutableArray::array();
    mixed->addObject(NSTR("a"));
    mixed->addObject(NNumber::numberWithInt(7).get());
    mixed->addObject(NSTR("new"));
    mixed->addObject(NSTR("b"));
    mixed->addObject(NSTR("new"));
    const struct {
        const char* name;
        NRef<NObject> stored;  // null: no setting
        const char* added;
        bool changed;
        std::vector<std::string> expected;
    } cases[] = {
        {"first entry", nullptr, "new", true, {"new"}},
        {"no text is left alone", NRef<NObject>(facetArrayOf({"a"}).get()), nullptr, false, {"a"}},
        {"an empty text is left alone", NRef<NObject>(facetArrayOf({"a"}).get()), "", false, {"a"}},
        {"a repeat moves to the front",
         NRef<NObject>(facetArrayOf({"a", "new", "b"}).get()),
         "new",
         true,
         {"new", "a", "b"}},
        {"a number and every repeat of the entry leave",
         NRef<NObject>(mixed.get()),
         "new",
         true,
         {"new", "a", "b"}},
        {"a damaged setting starts over", NRef<NObject>(str("damaged").get()), "new", true, {"new"}},
        {"the oldest entries leave past the limit", NRef<NObject>(facetArrayOf(eleven).get()), "new", true,
         [&] {
             std::vector<std::string> v{"new"};
             v.insert(v.end(), eleven.begin(), eleven.begin() + 9);
             return v;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            settings->setObjectForKey(c.stored.get(), kQDServerListQuickConnectHistoryKey);
        else
            settings->removeObjectForKey(kQDServerListQuickConnectHistoryKey);
        EXPECT_EQ(history.add(c.added ? str(c.added).get() : nullptr), c.changed);
        EXPECT_EQ(strings(history.entries().get()), c.expected);
        if (!c.changed) continue;
        // What was added is in the file at once.
        NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
        (void)reread->loadFromPath(str(path).get());
        NRef<NObject> value = reread->objectForKey(kQDServerListQuickConnectHistoryKey);
        EXPECT_EQ(strings(ncast<NArray>(value.get())), c.expected);
    }
}

TEST(ThumbnailFilesFacet, FilesAreCappedReadBackAndMadeFromPictures) {
    TempFolder folder("thumbnails-facet");
    NResult opened;
    NRef<NFileStorage> screenshots = NFileStorage::storageWithPath(str(folder.path()).get(), &opened);
    ASSERT_TRUE(screenshots) << opened.code();
    QDThumbnailFiles thumbnails(nullptr);

    // Nothing yet, and nothing without a folder or a uid.
    EXPECT_FALSE(thumbnails.pathForUid(screenshots.get(), str("one").get()));
    EXPECT_FALSE(thumbnails.pathForUid(nullptr, str("one").get()));
    EXPECT_FALSE(thumbnails.pathForUid(screenshots.get(), nullptr));
    EXPECT_EQ(thumbnails.store(nullptr, str("one").get(), NData::dataWithBytes("x", 1).get()).code(),
              NResultInvalidArguments.code());

    const std::string image = "\x89PNG image bytes";
    ASSERT_EQ(thumbnails
                  .store(screenshots.get(), str("one").get(),
                         NData::dataWithBytes(image.data(), image.size()).get())
                  .code(),
              0);
    NRef<NString> path = thumbnails.pathForUid(screenshots.get(), str("one").get());
    ASSERT_TRUE(path);
    EXPECT_EQ(std::filesystem::path(text(path)).parent_path(), std::filesystem::path(folder.path()));
    NRef<NData> back = thumbnails.dataForUid(screenshots.get(), str("one").get());
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->bytes()), back->length()), image);

    // A file past the cap is not handed out.
    NRef<NString> bigKey = QDServerStorage::thumbnailKeyForUid(str("big").get());
    ASSERT_EQ(screenshots->setDataForKey(NData::dataWithBytes("x", 1).get(), bigKey.get()).code(), 0);
    NRef<NString> bigPath = screenshots->existingPathForKey(bigKey.get());
    ASSERT_TRUE(bigPath);
    {
        std::ofstream big(text(bigPath), std::ios::binary | std::ios::trunc);
        big.seekp(static_cast<std::streamoff>(kQDServerListThumbnailMaxBytes));
        big.put('x');
    }
    EXPECT_FALSE(thumbnails.pathForUid(screenshots.get(), str("big").get()));
    EXPECT_FALSE(thumbnails.dataForUid(screenshots.get(), str("big").get()));

    // A picture becomes a PNG; an empty one makes none and stores nothing.
    NRef<NBitmapGeneric> bitmap = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    bitmap->setSize(NIntSize{640, 400});
    for (int64_t y = 0; y < 400; ++y) {
        uint8_t* row = bitmap->rowAddress(y);
        for (int64_t x = 0; x < 640 * 4; ++x) row[x] = uint8_t(x + y);
    }
    ASSERT_EQ(thumbnails.storeBitmap(screenshots.get(), str("pic").get(), bitmap.get()).code(), 0);
    NRef<NData> png = thumbnails.dataForUid(screenshots.get(), str("pic").get());
    ASSERT_TRUE(png);
    ASSERT_GT(png->length(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png->bytes()), 4), "\x89PNG");
    NRef<NBitmapGeneric> empty = NBitmapGeneric::bitmapWithFormat(NBitmapFormatRGBA32);
    EXPECT_EQ(thumbnails.storeBitmap(screenshots.get(), str("none").get(), empty.get()).code(),
              NResultFail.code());
    EXPECT_FALSE(thumbnails.pathForUid(screenshots.get(), str("none").get()));
    EXPECT_EQ(thumbnails.storeBitmap(screenshots.get(), str("none").get(), nullptr).code(),
              NResultInvalidArguments.code());
}

}  // namespace
