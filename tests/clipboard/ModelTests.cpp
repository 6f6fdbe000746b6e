// The clipboard model: the content operations, text types, CF_HTML, DIB conversion, UUID lists,
// rebuilding from a property list, file URLs and proposals, and the file-contract walk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ClipboardTestSupport.h"
#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NPropertyList.h"
#include "media/ImageFiles.h"
#include "support/TestFiles.h"

namespace {

NRef<QDClipboard> newClipboard() {
    return nnew<QDClipboard>();
}

TEST(ClipboardModel, NewClipboardIsEmptyAndPromiseOnly) {
    NRef<QDClipboard> clipboard = newClipboard();
    EXPECT_TRUE(clipboard->isEmpty());
    EXPECT_TRUE(clipboard->isPromiseOnly());
    EXPECT_EQ(clipboard->totalDataLength(), 0u);
    EXPECT_FALSE(clipboard->largestRepresentationType());
    EXPECT_FALSE(clipboard->fileContractProposal());
    EXPECT_EQ(textOf(clipboard->description().get()).rfind("QDClipboard\ntypes: ", 0), 0u);
}

TEST(ClipboardModel, SetDataForTypeKeepsThePlaceAndDropsTheOldRepresentation) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setDataForType(NSTR("a"), dataOf("1").get());
    NRef<NMutableDictionary> b = clipboard->setDataForType(NSTR("b"), dataOf("2").get());
    b->setObjectForKey(NArray::array().get(), NSTR("tags"));
    (void)clipboard->setDataForType(NSTR("c"), nullptr);
    EXPECT_EQ(typesOf(clipboard.get()), "a b c");
    EXPECT_TRUE(clipboard->tagsForType(NSTR("b")));

    (void)clipboard->setDataForType(NSTR("b"), dataOf("22").get());
    EXPECT_EQ(typesOf(clipboard.get()), "a b c");
    EXPECT_FALSE(clipboard->tagsForType(NSTR("b")));
    EXPECT_EQ(clipboardBytesOf(clipboard->contentsForType(NSTR("b")).get()), "22");
    EXPECT_FALSE(clipboard->dataForType(NSTR("c")));  // promised
    EXPECT_FALSE(clipboard->isPromiseOnly());
    EXPECT_EQ(clipboard->totalDataLength(), 3u);

    clipboard->removeType(NSTR("a"));
    EXPECT_EQ(typesOf(clipboard.get()), "b c");
    clipboard->removeType(NSTR("absent"));
    EXPECT_EQ(typesOf(clipboard.get()), "b c");
}

TEST(ClipboardModel, ClearedDataIsDataNotAPromise) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setDataForType(NSTR("x"), nullptr);
    EXPECT_TRUE(clipboard->isPromiseOnly());
    clipboard->clearDataForType(NSTR("x"));
    ASSERT_TRUE(clipboard->dataForType(NSTR("x")));
    EXPECT_EQ(clipboard->dataForType(NSTR("x"))->length(), 0u);
    EXPECT_FALSE(clipboard->isPromiseOnly());
    EXPECT_FALSE(clipboard->largestRepresentationType());  // empty data does not count
}

TEST(ClipboardModel, LargestRepresentationIsTheFirstOfTheLongest) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setDataForType(NSTR("short"), dataOf("ab").get());
    (void)clipboard->setDataForType(NSTR("first"), dataOf("abcd").get());
    (void)clipboard->setDataForType(NSTR("second"), dataOf("wxyz").get());
    (void)clipboard->setDataForType(NSTR("promise"), nullptr);
    EXPECT_EQ(textOf(clipboard->largestRepresentationType().get()), "first");
    EXPECT_EQ(clipboard->totalDataLength(), 10u);
}

TEST(ClipboardModel, SetPromisedTypesReplacesTheContent) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setPNGData(dataOf("png").get());
    clipboard->setPromisedTypes(NArray::arrayWithObjects(NSTR("public.html"), NSTR("public.rtf")).get());
    EXPECT_EQ(typesOf(clipboard.get()), "public.html public.rtf");
    EXPECT_TRUE(clipboard->isPromiseOnly());
    EXPECT_TRUE(clipboard->hasHTML());
    EXPECT_TRUE(clipboard->hasRTF());
    EXPECT_FALSE(clipboard->hasPNG());
}

// ---- text ----

TEST(ClipboardText, SetStringWritesTheThreeTypesInOrder) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setPNGData(dataOf("p").get());
    ASSERT_TRUE(clipboard->setString(NString::stringWithUTF8String("A\xC3\xA9").get()).isOK());
    EXPECT_EQ(typesOf(clipboard.get()),
              "public.png public.utf8-plain-text public.utf16-external-plain-text public.utf16-plain-text");
    EXPECT_EQ(clipboardBytesOf(clipboard->dataForType(typeNamed(kQDClipboardTypeUTF8Text)).get()),
              "A\xC3\xA9");
    EXPECT_EQ(clipboardBytesOf(clipboard->dataForType(typeNamed(kQDClipboardTypeUTF16ExternalText)).get()),
              std::string("\x00"
                          "A"
                          "\x00\xE9",
                          4));
    EXPECT_EQ(clipboardBytesOf(clipboard->dataForType(typeNamed(kQDClipboardTypeUTF16Text)).get()),
              std::string("A\x00\xE9\x00", 4));
    EXPECT_TRUE(clipboard->hasString());
    EXPECT_EQ(textOf(clipboard->string().get()), "A\xC3\xA9");
}

TEST(ClipboardText, NullAndEmptyAndUnpairedTexts) {
    NRef<QDClipboard> clipboard = newClipboard();
    ASSERT_TRUE(clipboard->setString(nullptr).isOK());
    EXPECT_EQ(typesOf(clipboard.get()),
              "public.utf8-plain-text public.utf16-external-plain-text public.utf16-plain-text");
    EXPECT_TRUE(clipboard->isPromiseOnly());
    EXPECT_FALSE(clipboard->string());

    ASSERT_TRUE(clipboard->setString(NString::string().get()).isOK());
    EXPECT_EQ(clipboard->totalDataLength(), 0u);
    EXPECT_FALSE(clipboard->isPromiseOnly());
    EXPECT_EQ(textOf(clipboard->string().get()), "");

    // An unpaired surrogate has no UTF-8 form: that type stays a promise, the UTF-16 ones hold it.
    const char16_t unpaired[] = {u'x', 0xD800};
    ASSERT_TRUE(clipboard->setString(NString::stringWithCharacters(unpaired, 2).get()).isOK());
    EXPECT_FALSE(clipboard->dataForType(typeNamed(kQDClipboardTypeUTF8Text)));
    EXPECT_EQ(clipboard->dataForType(typeNamed(kQDClipboardTypeUTF16Text))->length(), 4u);
    NRef<NString> back = clipboard->string();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->length(), 2u);
    EXPECT_EQ(back->characterAtIndex(1), 0xD800);
}

// The first text type with data decides; its bytes decode or the answer is null.
TEST(ClipboardText, DecodingTable) {
    struct Case {
        const char* type;
        std::string bytes;
        const char16_t* expected;  // null: no text
    };
    const Case cases[] = {
        {kQDClipboardTypeUTF16ExternalText, std::string("\xFF\xFE\x41\x00", 4),
         u"\xFEFF"
         u"A"},
        {kQDClipboardTypeUTF16ExternalText, std::string("\x00\x41", 2), u"A"},
        {kQDClipboardTypeUTF16ExternalText, std::string("\x00\x41\x00", 3), u"A"},  // odd byte ignored
        {kQDClipboardTypeUTF16Text, std::string("\x41\x00\x42\x00", 4), u"AB"},
        {kQDClipboardTypeUTF16Text, std::string("\xFF\xFE\x41\x00", 4),
         u"\xFEFF"
         u"A"},
        {kQDClipboardTypeUTF8Text, "plain", u"plain"},
        {kQDClipboardTypeUTF8Text, "\xC3", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bytes.size()));
        NRef<QDClipboard> clipboard = newClipboard();
        (void)clipboard->setDataForType(typeNamed(c.type), dataOf(c.bytes).get());
        NRef<NString> text = clipboard->string();
        if (!c.expected) {
            EXPECT_FALSE(text);
            continue;
        }
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->isEqual(NString::stringWithWideString(c.expected).get()));
    }
}

TEST(ClipboardText, BadUTF8DecidesEvenWhenUTF16HoldsText) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setDataForType(typeNamed(kQDClipboardTypeUTF16Text),
                                    dataOf(std::string("A\x00", 2)).get());
    (void)clipboard->setDataForType(typeNamed(kQDClipboardTypeUTF8Text), dataOf("\xFF").get());
    EXPECT_FALSE(clipboard->string());
    // A promised UTF-8 type does not decide.
    (void)clipboard->setDataForType(typeNamed(kQDClipboardTypeUTF8Text), nullptr);
    EXPECT_EQ(textOf(clipboard->string().get()), "A");
}

TEST(ClipboardText, RTFAndURLTexts) {
    NRef<QDClipboard> clipboard = newClipboard();
    ASSERT_TRUE(clipboard->setRTFString(NSTR("{\\rtf1 x}")).isOK());
    EXPECT_EQ(textOf(clipboard->rtfString().get()), "{\\rtf1 x}");
    const char16_t unpaired[] = {0xDC00};
    ASSERT_TRUE(clipboard->setRTFString(NString::stringWithCharacters(unpaired, 1).get()).isOK());
    EXPECT_EQ(textOf(clipboard->rtfString().get()), "{\\rtf1 x}");  // nothing stored
    (void)clipboard->setDataForType(typeNamed(kQDClipboardTypeURL), dataOf("https://example.org/").get());
    EXPECT_TRUE(clipboard->hasURL());
    EXPECT_EQ(textOf(clipboard->urlString().get()), "https://example.org/");
}

// ---- CF_HTML ----

std::string cfhtml(const std::string& startHTML, const std::string& endHTML, bool withFragment = true) {
    std::string block = "Version:0.9\r\nStartHTML:" + startHTML + "\r\nEndHTML:" + endHTML + "\r\n";
    if (withFragment) block += "StartFragment:0000000000\r\nEndFragment:0000000000\r\n";
    return block;
}

TEST(ClipboardCFHTML, TheDocumentBetweenStartAndEndWithLineFeeds) {
    // The header has a fixed length, so the offsets can be written into it.
    std::string header = cfhtml("0000000000", "0000000000");
    std::string document = "<html>\r\n<body>caf\xC3\xA9</body>\r\n</html>";
    std::string start = std::to_string(header.size());
    std::string end = std::to_string(header.size() + document.size());
    std::string block =
        cfhtml(std::string(10 - start.size(), '0') + start, std::string(10 - end.size(), '0') + end) +
        document + "\r\ntrailing";
    NRef<QDClipboard> clipboard = newClipboard();
    ASSERT_EQ(clipboard->setCFHTMLData(dataOf(block).get()).code(), 0);
    EXPECT_EQ(clipboardBytesOf(clipboard->htmlData().get()),
              "\xEF\xBB\xBF<html>\n<body>caf\xC3\xA9</body>\n</html>");
    EXPECT_EQ(typesOf(clipboard.get()), "public.html");
}

TEST(ClipboardCFHTML, RefusedBlocksStoreNothing) {
    struct Case {
        const char* name;
        std::string block;
    };
    // A document that is not UTF-8, its offsets right after the header.
    std::string header = cfhtml("0000000000", "0000000000");
    auto tenDigits = [](size_t n) {
        return std::string(10 - std::to_string(n).size(), '0') + std::to_string(n);
    };
    std::string notUTF8 = cfhtml(tenDigits(header.size()), tenDigits(header.size() + 2)) + "\xFF\xFE";
    const Case cases[] = {
        {"no StartFragment", cfhtml("10", "20", false) + std::string(40, 'x')},
        {"no EndHTML", "StartHTML:1\r\nStartFragment:2\r\n"},
        {"no StartHTML", "EndHTML:1\r\nStartFragment:2\r\n"},
        {"end beyond the block", cfhtml("10", "99999")},
        {"end before start", cfhtml("50", "40") + std::string(40, 'x')},
        {"negative start", cfhtml("-5", "10")},
        {"document not UTF-8", notUTF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<QDClipboard> clipboard = newClipboard();
        EXPECT_EQ(clipboard->setCFHTMLData(dataOf(c.block).get()).code(), -1);
        EXPECT_TRUE(clipboard->isEmpty());
    }
    NRef<QDClipboard> clipboard = newClipboard();
    EXPECT_EQ(clipboard->setCFHTMLData(nullptr).code(), -1);
}

TEST(ClipboardCFHTML, UnreadableNumbersCountAsZero) {
    // Start and end read as 0: an empty document, within the block.
    NRef<QDClipboard> clipboard = newClipboard();
    ASSERT_EQ(clipboard->setCFHTMLData(dataOf(cfhtml(" x ", "99999999999")).get()).code(), 0);
    EXPECT_EQ(clipboardBytesOf(clipboard->htmlData().get()), "\xEF\xBB\xBF");
}

// ---- DIB ----

std::string pngOfSize(uint32_t width, uint32_t height) {
    imagefiles::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colourType = 6;  // RGBA
    for (uint32_t y = 0; y < height; ++y) {
        std::string row;
        for (uint32_t x = 0; x < width; ++x)
            row += std::string{char(10 * x), char(10 * y), char(100), char(0xFF)};
        picture.rows.push_back(row);
    }
    return imagefiles::makePng(picture);
}

uint32_t le32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

TEST(ClipboardDIB, PNGBecomesABottomUp32BitDIB) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setPNGData(dataOf(pngOfSize(2, 3)).get());
    std::string dib = clipboardBytesOf(clipboard->dibData().get());
    ASSERT_EQ(dib.size(), 64u);
    EXPECT_EQ(le32At(dib, 0), 40u);
    EXPECT_EQ(le32At(dib, 4), 2u);
    EXPECT_EQ(le32At(dib, 8), 3u);
    EXPECT_EQ(le32At(dib, 12), 1u | (32u << 16));  // planes, bit count
    for (size_t at = 16; at < 40; at += 4) EXPECT_EQ(le32At(dib, at), 0u) << at;
    // The first row of the DIB is the picture's last (y = 2): blue, green, red, alpha.
    EXPECT_EQ(dib.substr(40, 8), (std::string{100, 20, 0, char(0xFF), 100, 20, 10, char(0xFF)}));
    EXPECT_EQ(dib.substr(56, 8), (std::string{100, 0, 0, char(0xFF), 100, 0, 10, char(0xFF)}));
    EXPECT_TRUE(clipboard->hasDIB());
    EXPECT_EQ(typesOf(clipboard.get()), "public.png com.microsoft.dib");
}

TEST(ClipboardDIB, SourcesAndTheirAbsence) {
    NRef<QDClipboard> gifOnly = newClipboard();
    (void)gifOnly->setGIFData(dataOf("GIF89a").get());
    EXPECT_FALSE(gifOnly->dibData());
    EXPECT_FALSE(gifOnly->hasDIB());

    NRef<QDClipboard> broken = newClipboard();
    (void)broken->setPNGData(dataOf("\x89PNG broken").get());
    (void)broken->setJPEGData(dataOf("not looked at: PNG decides").get());
    EXPECT_FALSE(broken->dibData());
    EXPECT_FALSE(broken->hasDIB());

    NRef<QDClipboard> stored = newClipboard();
    (void)stored->setDIBData(dataOf("as it is").get());
    (void)stored->setPNGData(dataOf(pngOfSize(1, 1)).get());
    EXPECT_EQ(clipboardBytesOf(stored->dibData().get()), "as it is");

    // TIFF is tried before JPEG (the Qt-backed decoder reads it).
    NRef<QDClipboard> tiff = newClipboard();
    std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
    (void)tiff->setTIFFData(dataOf(imagefiles::makeTiff(2, 1, rgb)).get());
    std::string dib = clipboardBytesOf(tiff->dibData().get());
    ASSERT_EQ(dib.size(), 48u);
    EXPECT_EQ(dib.substr(40), (std::string{3, 2, 1, char(0xFF), 6, 5, 4, char(0xFF)}));
}

// ---- UUIDs ----

TEST(ClipboardUUIDs, TextFormRoundTrip) {
    NString* text =
        NSTR("00112233-4455-6677-8899-AABBCCDDEEFF\nnot a uuid\n0a0b0c0d-0e0f-1011-1213-141516171819");
    NRef<NArray> uuids = QDClipboard::uuidsFromString(text);
    ASSERT_EQ(uuids->count(), 2u);
    EXPECT_EQ(textOf(QDClipboard::uuidsString(uuids.get()).get()),
              "00112233-4455-6677-8899-AABBCCDDEEFF\n0A0B0C0D-0E0F-1011-1213-141516171819");
    EXPECT_EQ(QDClipboard::uuidsFromString(NSTR(""))->count(), 0u);
    EXPECT_EQ(QDClipboard::uuidsFromString(nullptr)->count(), 0u);
    EXPECT_EQ(textOf(QDClipboard::uuidsString(nullptr).get()), "");
}

TEST(ClipboardUUIDs, AddUUIDOnlyOnce) {
    NRef<QDClipboard> clipboard = newClipboard();
    NRef<NGUID> mine = NGUID::createRandom();
    EXPECT_TRUE(clipboard->addUUID(mine.get()));
    NRef<NGUID> same = NGUID::guidWithBytes(mine->bytes());
    EXPECT_TRUE(clipboard->containsUUID(same.get()));
    EXPECT_FALSE(clipboard->addUUID(same.get()));
    EXPECT_EQ(clipboard->uuids()->count(), 1u);
    EXPECT_EQ(textOf(clipboard->uuidsString().get()), textOf(mine->UUIDString().get()));
    clipboard->setUUIDs(NArray::array().get());
    EXPECT_FALSE(clipboard->containsUUID(mine.get()));
}

TEST(ClipboardUUIDs, RemoveAllKeepsUUIDsAndProposal) {
    NRef<QDClipboard> clipboard = newClipboard();
    EXPECT_TRUE(clipboard->addUUID(NGUID::createRandom().get()));
    ASSERT_TRUE(clipboard->setFileContractProposal(NArray::arrayWithObject(NSTR("/tmp/a")).get()).isOK());
    (void)clipboard->setString(NSTR("x"));
    clipboard->setFileURLs(NArray::arrayWithObject(NSTR("/tmp/b")).get());
    clipboard->removeAll();
    EXPECT_TRUE(clipboard->isEmpty());
    EXPECT_EQ(clipboard->fileURLPaths()->count(), 0u);
    EXPECT_EQ(clipboard->uuids()->count(), 1u);
    EXPECT_EQ(clipboard->fileContractProposal()->count(), 1u);
}

// ---- dynamic types ----

// A random source that gives zero bytes for its first `zeroCalls` calls, then the real ones.
int gZeroCalls = 0;
ssize_t zeroesFirst(void* buffer, size_t length, unsigned int) {
    if (gZeroCalls > 0) {
        --gZeroCalls;
        std::memset(buffer, 0, length);
    } else {
        for (size_t i = 0; i < length; ++i) static_cast<uint8_t*>(buffer)[i] = uint8_t(0x5A + i);
    }
    return static_cast<ssize_t>(length);
}

TEST(ClipboardDynamicType, NeverATypeThatIsPresent) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setDataForType(NSTR("dyn.qd-000000000000"), nullptr);
    gZeroCalls = 3;  // the first identifier drawn is the one present
    NRandomSource previous = nrandomSetSourceForTesting(&zeroesFirst);
    NRef<NString> type = clipboard->uniqueDynamicType();
    nrandomSetSourceForTesting(previous);
    ASSERT_TRUE(type);
    EXPECT_NE(textOf(type.get()), "dyn.qd-000000000000");
    EXPECT_EQ(textOf(type.get()).rfind("dyn.qd-", 0), 0u);
    EXPECT_EQ(type->length(), 7u + 24u);  // three 32-bit values, eight digits each here
}

// ---- property lists ----

NRef<NMutableDictionary> representation(const std::string& data) {
    return NMutableDictionary::dictionaryWithObjectForKey(dataOf(data).get(), NSTR("data"));
}

TEST(ClipboardPropertyList, RepresentationsAreTakenOver) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setString(NSTR("old"));
    NRef<NMutableDictionary> html = representation("<p>");
    NRef<NDictionary> list = NDictionary::dictionaryWithObjectsAndKeys(
        html, NSTR("public.html"), NMutableDictionary::dictionary(), NSTR("public.png"),
        NArray::arrayWithObject(representation("/x").get()), NSTR("public.file-url"));
    clipboard->setFromPropertyList(list.get(), false);
    // A value that is no dictionary is no representation.
    EXPECT_EQ(typesOf(clipboard.get()).size(), std::string("public.html public.png").size());
    EXPECT_FALSE(clipboard->hasFileURL());
    EXPECT_FALSE(clipboard->hasString());
    EXPECT_EQ(clipboard->representationForType(NSTR("public.html")).get(), html.get());  // not a copy
    EXPECT_FALSE(clipboard->dataForType(NSTR("public.png")));                            // a promise
    EXPECT_EQ(clipboard->fileURLPaths()->count(), 0u);
    clipboard->setFromPropertyList(nullptr, false);
    EXPECT_TRUE(clipboard->isEmpty());
}

TEST(ClipboardPropertyList, SkipFilesFeedsOnlyTheFilePaths) {
    NRef<QDClipboard> clipboard = newClipboard();
    NRef<NArray> files = NArray::arrayWithObjects(representation("file:///home/me/a%20b.txt"),
                                                  representation("/plain/path"), representation("\xFF"));
    NRef<NDictionary> list = NDictionary::dictionaryWithObjectsAndKeys(
        files, NSTR("public.file-url"), representation("t"), NSTR("public.utf8-plain-text"),
        NDictionary::dictionaryWithObjectForKey(dataOf("<b>").get(), NSTR("data")), NSTR("public.html"));
    clipboard->setFromPropertyList(list.get(), true);
    EXPECT_FALSE(clipboard->hasFileURL());
    EXPECT_TRUE(clipboard->hasString());
    EXPECT_EQ(clipboardBytesOf(clipboard->htmlData().get()), "<b>");  // an immutable representation is copied
    NRef<NMutableArray> paths = clipboard->fileURLPaths();
    ASSERT_EQ(paths->count(), 2u);
    EXPECT_EQ(textOf(ncast<NString>(paths->objectAtIndexNoRetain(0))),
              "/home/me/a b.txt");  // the URL's path, unescaped
    EXPECT_EQ(textOf(ncast<NString>(paths->objectAtIndexNoRetain(1))), "/plain/path");
}

// ---- file URLs, proposals, file lists ----

TEST(ClipboardFiles, FileURLsKeepEveryPathAndTheLastOneAsData) {
    NRef<QDClipboard> clipboard = newClipboard();
    clipboard->setFileURLs(NArray::arrayWithObjects(NSTR("/a/one"), NSTR("/b/two")).get());
    EXPECT_EQ(clipboard->fileURLPaths()->count(), 2u);
    EXPECT_EQ(clipboardBytesOf(clipboard->dataForType(NSTR("public.file-url")).get()), "/b/two");
    clipboard->setFileURLs(NArray::array().get());
    EXPECT_EQ(clipboard->fileURLPaths()->count(), 0u);
    EXPECT_EQ(clipboardBytesOf(clipboard->dataForType(NSTR("public.file-url")).get()), "/b/two");
}

TEST(ClipboardFiles, ProposalBecomesTheOnlyType) {
    NRef<QDClipboard> clipboard = newClipboard();
    (void)clipboard->setString(NSTR("kept on failure"));
    EXPECT_EQ(clipboard->setFileContractProposal(NArray::array().get()).code(), -1);
    EXPECT_TRUE(clipboard->hasString());
    ASSERT_TRUE(clipboard->fileContractProposal());
    EXPECT_EQ(clipboard->fileContractProposal()->count(), 0u);

    NRef<NArray> proposal = NArray::arrayWithObjects(
        NSTR("/home/me/a.txt"), NDictionary::dictionaryWithObjectForKey(NSTR("/home/me/dir"), NSTR("path")));
    ASSERT_EQ(clipboard->setFileContractProposal(proposal.get()).code(), 0);
    EXPECT_EQ(typesOf(clipboard.get()), "com.vostrel.file-contract-proposal");
    NRef<NObject> written = NPropertyList::propertyListWithData(
        clipboard->dataForType(NSTR("com.vostrel.file-contract-proposal")).get());
    EXPECT_TRUE(proposal->isEqual(written.get()));
}

TEST(ClipboardFiles, PropertyListGettersRefuseTheWrongKind) {
    NRef<QDClipboard> clipboard = newClipboard();
    NRef<NData> array = NPropertyList::dataWithPropertyList(NArray::arrayWithObject(NSTR("f")).get());
    NRef<NData> dictionary = NPropertyList::dataWithPropertyList(NDictionary::dictionary().get());
    (void)clipboard->setDataForType(NSTR("com.vostrel.files"), dictionary.get());
    (void)clipboard->setFileContractData(array.get());
    EXPECT_FALSE(clipboard->filePaths());
    EXPECT_FALSE(clipboard->fileContract());
    (void)clipboard->setDataForType(NSTR("com.vostrel.files"), array.get());
    (void)clipboard->setFileContractData(dictionary.get());
    EXPECT_EQ(clipboard->filePaths()->count(), 1u);
    EXPECT_TRUE(clipboard->fileContract());
    (void)clipboard->setFileContractData(dataOf("not a property list").get());
    EXPECT_FALSE(clipboard->fileContract());
}

// ---- the file contract of a path list ----

class ClipboardFileContract : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        root_ = dir_.path() + "/copied";
        ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
        ASSERT_TRUE(writeFile(root_ + "/a.txt", "hello"));
        ASSERT_EQ(mkdir((root_ + "/photos").c_str(), 0755), 0);
        ASSERT_TRUE(writeFile(root_ + "/photos/b.jpg", "12345678"));
        ASSERT_EQ(mkdir((root_ + "/photos/raw").c_str(), 0755), 0);
        ASSERT_TRUE(writeFile(root_ + "/photos/raw/c.jpg", ""));
        // A link back to the top of the copied tree: walked once, not endlessly.
        ASSERT_EQ(symlink(root_.c_str(), (root_ + "/photos/raw/loop").c_str()), 0);
    }
    NRef<NString> path(const std::string& p) { return NString::stringWithUTF8String(p.c_str()); }
    NRef<NDictionary> contractFor(NArray* items, NString* rootText) {
        NRef<NData> data = QDClipboard::fileContractDataForPaths(items, rootText);
        if (!data) return nullptr;
        NRef<NObject> contract = NPropertyList::propertyListWithData(data.get());
        return NRef<NDictionary>(ncast<NDictionary>(contract.get()));
    }

    TempFolder dir_{"clipboard"};
    std::string root_;
};

TEST_F(ClipboardFileContract, EntriesRelativeToTheShallowestParent) {
    NRef<NArray> items = NArray::arrayWithObjects(
        path(root_ + "/a.txt"),
        NDictionary::dictionaryWithObjectForKey(path(root_ + "/photos").get(), NSTR("path")),
        path(root_ + "/vanished"));
    NRef<NDictionary> contract = contractFor(items.get(), NSTR("C:\\Users\\me"));
    ASSERT_TRUE(contract);
    EXPECT_EQ(textOf(contract->stringForKey(NSTR("native_root")).get()), root_);
    EXPECT_EQ(textOf(contract->stringForKey(NSTR("root")).get()), "C:/Users/me");
    NRef<NArray> paths = contract->arrayForKey(NSTR("paths"));
    ASSERT_TRUE(paths);
    std::vector<std::string> seen;
    for (uint64_t i = 0; i < paths->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(paths->objectAtIndexNoRetain(i));
        ASSERT_TRUE(entry);
        std::string kind = entry->boolForKey(NSTR("is_dir"))   ? "dir"
                           : entry->boolForKey(NSTR("is_sym")) ? "sym"
                                                               : "file";
        seen.push_back(kind + " " + textOf(entry->stringForKey(NSTR("path")).get()));
        if (kind == "file" && seen.back() == "file /photos/b.jpg") {
            EXPECT_EQ(entry->intForKey(NSTR("size")), 8);
            EXPECT_TRUE(entry->objectForKey(NSTR("kNFileManagerFileModificationDate")));
        }
    }
    // The link to the top is a link entry: links are never walked into.
    std::vector<std::string> expected = {"file /a.txt",
                                         "dir /photos",
                                         "file /photos/b.jpg",
                                         "dir /photos/raw",
                                         "file /photos/raw/c.jpg",
                                         "sym /photos/raw/loop"};
    // The listing order of a folder is the file system's: compare the sets.
    EXPECT_EQ(seen.front(), "file /a.txt");
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
}

TEST_F(ClipboardFileContract, NothingResultsGivesNull) {
    EXPECT_FALSE(QDClipboard::fileContractDataForPaths(nullptr, nullptr));
    EXPECT_FALSE(QDClipboard::fileContractDataForPaths(NArray::array().get(), nullptr));
    EXPECT_FALSE(QDClipboard::fileContractDataForPaths(
        NArray::arrayWithObject(path(root_ + "/gone").get()).get(), nullptr));
}

TEST_F(ClipboardFileContract, FileBundleHoldsTheFilesOnly) {
    NRef<NArray> items = NArray::arrayWithObjects(path(root_ + "/a.txt"), path(root_ + "/photos"));
    NRef<NData> data = QDClipboard::fileBundleDataForPaths(items.get());
    ASSERT_TRUE(data);
    NRef<NObject> bundle = NPropertyList::propertyListWithData(data.get());
    NArray* list = ncast<NArray>(bundle.get());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 1u);
    NDictionary* entry = ncast<NDictionary>(list->objectAtIndexNoRetain(0));
    EXPECT_EQ(textOf(entry->stringForKey(NSTR("name")).get()), "a.txt");
    EXPECT_EQ(clipboardBytesOf(entry->dataForKey(NSTR("contents")).get()), "hello");
    EXPECT_FALSE(QDClipboard::fileBundleDataForPaths(NArray::arrayWithObject(path(root_).get()).get()));
    EXPECT_EQ(textOf(QDClipboard::slashedPath(NSTR("C:\\a\\b")).get()), "C:/a/b");
}

}  // namespace
