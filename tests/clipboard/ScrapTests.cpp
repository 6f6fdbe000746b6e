// Apple scrap data: byte vectors written here from the format's rules (big-endian counts and
// lengths), the default tags, the flavours with a meaning of their own, and damaged input.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ClipboardTestSupport.h"
#include "clipboard/QDClipboard.h"
#include "clipboard/QDClipboardScrap.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGUID.h"
#include "media/ImageFiles.h"
#include "media/imaging/NBitmap.h"

namespace {

using Tags = std::vector<std::pair<std::string, std::string>>;

// One flavour as the format lays it out.
std::string flavour(const std::string& identifier, const Tags& tags, const std::string& data) {
    std::string out = scrapString(identifier) + be32(0) + be32(uint32_t(tags.size()));
    for (const auto& tag : tags) out += scrapString(tag.first) + scrapString(tag.second);
    return out + scrapString(data);
}

std::string group(const std::vector<std::string>& flavours) {
    std::string out = be32(uint32_t(flavours.size()));
    for (const std::string& f : flavours) out += f;
    return out;
}

std::string scrapOf(QDClipboard* clipboard) {
    return clipboardBytesOf(clipboard->appleScrapData().get());
}

NRef<QDClipboard> read(const std::string& scrap, NResult* status = nullptr) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    NResult result = clipboard->fillWithAppleScrapData(dataOf(scrap).get());
    if (status) *status = result;
    return clipboard;
}

Tags tagsOf(QDClipboard* clipboard, const char* type) {
    Tags out;
    NFOREACH(NDictionary, tag, clipboard->tagsForType(typeNamed(type)))
    out.emplace_back(textOf(tag->stringForKey(NSTR("tagClass")).get()),
                     textOf(tag->stringForKey(NSTR("tag")).get()));
    return out;
}

std::string png(uint32_t width, uint32_t height) {
    imagefiles::PngPicture picture;
    picture.width = width;
    picture.height = height;
    for (uint32_t y = 0; y < height; ++y) picture.rows.push_back(std::string(width * 3, char(0x40 + y)));
    return imagefiles::makePng(picture);
}

TEST(AppleScrap, EmptyClipboardIsACountOfZero) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    EXPECT_EQ(scrapOf(clipboard.get()), be32(0));
    NResult status;
    EXPECT_TRUE(read(be32(0), &status)->isEmpty());
    EXPECT_EQ(status.code(), 0);
    EXPECT_TRUE(read("")->isEmpty());
}

TEST(AppleScrap, UTF16TextVector) {
    const std::string expected = std::string("\x00\x00\x00\x01", 4) + std::string("\x00\x00\x00\x17", 4) +
                                 "public.utf16-plain-text" + std::string(4, '\0') +
                                 std::string("\x00\x00\x00\x01", 4) + std::string("\x00\x00\x00\x10", 4) +
                                 "com.apple.ostype" + std::string("\x00\x00\x00\x04", 4) + "utxt" +
                                 std::string("\x00\x00\x00\x02", 4) + std::string("A\x00", 2);
    ASSERT_EQ(expected.size(), 73u);
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    (void)clipboard->setDataForType(typeNamed(kQDClipboardTypeUTF16Text),
                                    dataOf(std::string("A\x00", 2)).get());
    EXPECT_EQ(scrapOf(clipboard.get()), expected);

    NRef<QDClipboard> back = read(expected);
    EXPECT_EQ(typesOf(back.get()), "public.utf16-plain-text");
    EXPECT_EQ(clipboardBytesOf(back->dataForType(typeNamed(kQDClipboardTypeUTF16Text)).get()),
              std::string("A\x00", 2));
    EXPECT_EQ(tagsOf(back.get(), kQDClipboardTypeUTF16Text), (Tags{{"com.apple.ostype", "utxt"}}));
}

// What each well-known type is written with when it has no stored tags.
TEST(AppleScrap, DefaultTagsTable) {
    const std::pair<const char*, Tags> cases[] = {
        {kQDClipboardTypeUTF8Text,
         {{"com.apple.ostype", "utf8"}, {"com.apple.nspboard-type", "NSStringPboardType"}}},
        {kQDClipboardTypeUTF16Text, {{"com.apple.ostype", "utxt"}}},
        {kQDClipboardTypeJPEG,
         {{"com.apple.ostype", "JPEG"},
          {"public.filename-extension", "jpeg"},
          {"public.mime-type", "image/jpeg"}}},
        {kQDClipboardTypePNG,
         {{"com.apple.ostype", "PNGf"},
          {"com.apple.nspboard-type", "Apple PNG pasteboard type"},
          {"public.filename-extension", "png"},
          {"public.mime-type", "image/png"}}},
        {kQDClipboardTypeGIF,
         {{"com.apple.ostype", "GIFf"},
          {"public.filename-extension", "gif"},
          {"public.mime-type", "image/gif"}}},
        {kQDClipboardTypeTIFF,
         {{"com.apple.ostype", "TIFF"},
          {"com.apple.nspboard-type", "NeXT TIFF v4.0 pasteboard type"},
          {"public.filename-extension", "tif"},
          {"public.mime-type", "image/tiff"}}},
        {kQDClipboardTypeBMP,
         {{"com.apple.ostype", "BMP "},
          {"public.filename-extension", "bmp"},
          {"public.mime-type", "image/bmp"}}},
        {kQDClipboardTypeRTF,
         {{"com.apple.ostype", "RTF "},
          {"com.apple.nspboard-type", "NeXT Rich Text Format v1.0 pasteboard type"},
          {"public.filename-extension", "rtf"},
          {"public.mime-type", "text/rtf"}}},
        {kQDClipboardTypeFileURL, {{"com.apple.ostype", "furl"}}},
        {kQDClipboardTypeHTML, {}},
        {kQDClipboardTypeUTF16ExternalText, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        NRef<QDClipboard> clipboard = nnew<QDClipboard>();
        (void)clipboard->setDataForType(typeNamed(c.first), dataOf("x").get());
        EXPECT_EQ(scrapOf(clipboard.get()), group({flavour(c.first, c.second, "x")}));
    }
}

TEST(AppleScrap, PromisesEmptyDataAndStoredTags) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    (void)clipboard->setDataForType(NSTR("com.example.promised"), nullptr);
    (void)clipboard->setDataForType(NSTR("com.example.empty"), dataOf("").get());
    NRef<NMutableDictionary> png =
        clipboard->setDataForType(typeNamed(kQDClipboardTypePNG), dataOf("p").get());
    png->setObjectForKey(NArray::array().get(), NSTR("tags"));  // stored, empty: no default tags
    NRef<NMutableDictionary> own = clipboard->setDataForType(NSTR("com.example.tagged"), dataOf("t").get());
    NRef<NDictionary> tag = NDictionary::dictionaryWithObjectsAndKeys(
        NSTR("public.mime-type"), NSTR("tagClass"), NSTR("x/y"), NSTR("tag"));
    own->setObjectForKey(NArray::arrayWithObject(tag.get()).get(), NSTR("tags"));
    std::string expected = group({flavour("com.example.promised", {}, ""),
                                  flavour("com.example.empty", {}, ""), flavour("public.png", {}, "p"),
                                  flavour("com.example.tagged", {{"public.mime-type", "x/y"}}, "t")});
    EXPECT_EQ(scrapOf(clipboard.get()), expected);

    NRef<QDClipboard> back = read(expected);
    EXPECT_EQ(typesOf(back.get()), "com.example.promised com.example.empty public.png com.example.tagged");
    EXPECT_FALSE(back->dataForType(NSTR("com.example.promised")));
    EXPECT_FALSE(back->dataForType(NSTR("com.example.empty")));  // empty data comes back a promise
    EXPECT_FALSE(back->tagsForType(typeNamed(kQDClipboardTypePNG)));
    EXPECT_EQ(tagsOf(back.get(), "com.example.tagged"), (Tags{{"public.mime-type", "x/y"}}));
}

TEST(AppleScrap, UnnamedFlavoursGetDynamicTypes) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    (void)clipboard->setDataForType(NSTR("dyn.ah62d4rv4gu8y"), dataOf("d").get());
    EXPECT_EQ(scrapOf(clipboard.get()), group({flavour("", {}, "d")}));

    // Twice the same unnamed flavour (and one whose name is not UTF-8): three new identifiers.
    NRef<QDClipboard> back =
        read(group({flavour("", {}, "1"), flavour("", {}, "2"), flavour("\xFF\xFE", {{"c", "t"}}, "3")}));
    NRef<NMutableArray> types = back->types();
    ASSERT_EQ(types->count(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        std::string type = textOf(ncast<NString>(types->objectAtIndexNoRetain(i)));
        EXPECT_EQ(type.rfind("dyn.qd-", 0), 0u) << type;
    }
    EXPECT_EQ(tagsOf(back.get(), textOf(ncast<NString>(types->objectAtIndexNoRetain(2))).c_str()),
              (Tags{{"c", "t"}}));
}

TEST(AppleScrap, FileURLsAndDragImagesNeverBecomeTypes) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    EXPECT_TRUE(clipboard->addUUID(NGUID::createRandom().get()));
    ASSERT_TRUE(clipboard->setFileContractProposal(NArray::arrayWithObject(NSTR("/p")).get()).isOK());
    clipboard->setFileURLs(NArray::arrayWithObject(NSTR("/old")).get());
    std::string picture = png(3, 2);
    std::string scrap =
        group({flavour("public.file-url", {{"com.apple.ostype", "furl"}}, "file:///Users/me/a.txt"),
               flavour("public.file-url", {}, "not a url \xFF"),
               flavour("com.apple.remotedesktop.dragimage-png", {}, picture)}) +
        group({flavour("public.utf8-plain-text", {}, "second group")});
    NResult status = clipboard->fillWithAppleScrapData(dataOf(scrap).get());
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(typesOf(clipboard.get()), "public.utf8-plain-text");
    ASSERT_EQ(clipboard->fileURLPaths()->count(), 1u);
    EXPECT_EQ(textOf(ncast<NString>(clipboard->fileURLPaths()->objectAtIndexNoRetain(0))), "/Users/me/a.txt");
    NRef<NBitmap> image = clipboard->dragImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 3);
    EXPECT_EQ(image->size().height, 2);
    EXPECT_EQ(image->pixelFormat(), NBitmapFormatRGBA32);
    EXPECT_EQ(image->rowAddress(1)[0], 0x41);
    EXPECT_EQ(clipboardBytesOf(clipboard->dragImageData().get()), picture);
    // Kept: the parties and the proposal.
    EXPECT_EQ(clipboard->uuids()->count(), 1u);
    EXPECT_EQ(clipboard->fileContractProposal()->count(), 1u);

    // A drag image that does not decode drops the one read before it.
    (void)clipboard->fillWithAppleScrapData(
        dataOf(group({flavour("com.apple.remotedesktop.dragimage-png", {}, picture),
                      flavour("com.apple.remotedesktop.dragimage-png", {}, "\x89PNG\r\n\x1a\n broken")}))
            .get());
    EXPECT_FALSE(clipboard->dragImage());
    EXPECT_FALSE(clipboard->dragImageData());
    EXPECT_EQ(clipboard->fileURLPaths()->count(), 0u);
}

TEST(AppleScrap, WriteReadRoundTrip) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    (void)clipboard->setString(NString::stringWithUTF8String("caf\xC3\xA9 \xF0\x9F\x98\x80").get());
    (void)clipboard->setPNGData(dataOf(png(1, 1)).get());
    (void)clipboard->setDataForType(NSTR("com.example.promise"), nullptr);
    NRef<QDClipboard> back = read(scrapOf(clipboard.get()));
    EXPECT_EQ(typesOf(back.get()), typesOf(clipboard.get()));
    EXPECT_EQ(textOf(back->string().get()), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(clipboardBytesOf(back->pngData().get()), png(1, 1));
    EXPECT_EQ(scrapOf(back.get()), scrapOf(clipboard.get()));
}

// ---- damaged input: every read stays within the data, and what was complete is kept ----

TEST(AppleScrapDamaged, CutAnywhereKeepsTheCompleteFlavours) {
    std::string first = flavour("public.utf8-plain-text", {{"com.apple.ostype", "utf8"}}, "hello");
    std::string scrap = group({first, flavour("public.rtf", {{"a", "b"}}, "{\\rtf1}")});
    size_t firstEnd = 4 + first.size();
    for (size_t length = 1; length < scrap.size(); ++length) {
        SCOPED_TRACE(length);
        NResult status;
        NRef<QDClipboard> clipboard = read(scrap.substr(0, length), &status);
        EXPECT_EQ(status, NResultInsufficientData);
        EXPECT_EQ(typesOf(clipboard.get()), length >= firstEnd ? "public.utf8-plain-text" : "");
    }
    NResult status;
    EXPECT_EQ(typesOf(read(scrap, &status).get()), "public.utf8-plain-text public.rtf");
    EXPECT_EQ(status.code(), 0);
}

TEST(AppleScrapDamaged, HugeCountsAndLengthsAreRefused) {
    const std::string cases[] = {
        be32(0xFFFFFFFF) + flavour("a", {}, "x"),                                    // flavour count
        be32(1) + scrapString("a") + be32(0) + be32(0x7FFFFFFF) + be32(0),           // tag count
        be32(1) + be32(0xFFFFFFF0) + "a" + be32(0) + be32(0) + be32(0),              // identifier length
        be32(1) + scrapString("a") + be32(0) + be32(1) + be32(0xFFFFFFFF) + "cl",    // tag class length
        be32(1) + scrapString("a") + be32(0) + be32(0) + be32(0xFFFFFFFF) + "data",  // data length
    };
    for (const std::string& scrap : cases) {
        NResult status;
        NRef<QDClipboard> clipboard = read(scrap, &status);
        EXPECT_EQ(status, NResultInsufficientData);
        EXPECT_TRUE(clipboard->isEmpty());
    }
}

TEST(AppleScrapDamaged, OversizedDragImagesAreRefusedBeforeDecoding) {
    // Only the header claims the size: the refusal comes before any pixel is allocated.
    std::string header = png(1, 1).substr(0, 16);
    std::string huge = header + be32(4096) + be32(4096) + std::string("\x08\x02\x00\x00\x00", 5);
    std::string tall = header + be32(1) + be32(2049 * 2048) + std::string("\x08\x02\x00\x00\x00", 5);
    for (const std::string& picture : {huge, tall, std::string("GIF89a not a png")}) {
        NRef<QDClipboard> clipboard =
            read(group({flavour("com.apple.remotedesktop.dragimage-png", {}, picture)}));
        EXPECT_FALSE(clipboard->dragImage());
        EXPECT_FALSE(clipboard->dragImageData());
    }
    EXPECT_TRUE(qdScrapPNGSizeAllowed(dataOf(png(2048, 1)).get(), kQDClipboardDragImageMaxPixels));
    EXPECT_FALSE(qdScrapPNGSizeAllowed(dataOf(header + be32(2049) + be32(2048)).get(),
                                       kQDClipboardDragImageMaxPixels));
}

}  // namespace
