// The clipboard helper on the private Xvfb's real CLIPBOARD selection, with xclip and xsel as the other
// programs that own it and read it: line ends of texts and of the UUID list, RTF, pictures as DIB and
// PNG, file lists in both forms other programs use, files written from names and contents (hostile
// names, collisions, a planted link), the types that fit a size limit, and the local-change notice that
// a file contract of this program does not cause.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "ClipboardTestSupport.h"
#include "app/NClipboardHelperForms.h"
#include "app/NClipboardHelperPosix.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "peers/PeerProcess.h"
#include "platform/clipboard/NOleClipboard.h"
#include "platform/clipboard/NSystemClipboard.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace {

std::string clipHelperBytes(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), size_t(data->length()))
                : "(null)";
}

NRef<NData> clipHelperData(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

NRef<NString> clipHelperText(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::string clipHelperUTF16LE(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
}

// A program that reads the selection; the event loop turns while it asks this process: its output.
std::string clipHelperRead(TempFolder& dir, const std::vector<std::string>& arguments) {
    peers::PeerProcess reader;
    if (!reader.start(arguments, dir.file("read.out"))) return "(not started)";
    if (!pumpUntil([&] { return !reader.running(); })) return "(still running)";
    return reader.log();
}

std::string clipHelperXclipRead(TempFolder& dir, const char* target) {
    return clipHelperRead(dir, {"xclip", "-selection", "clipboard", "-t", target, "-o"});
}

// xclip owning the selection with the bytes under one target, until stopped.
bool clipHelperXclipOwns(peers::PeerProcess& xclip, TempFolder& dir, const std::string& target,
                         const std::string& bytes) {
    std::string file = dir.file("owned-" + std::to_string(getpid()) + "-" + std::to_string(bytes.size()));
    return writeFile(file, bytes) &&
           xclip.start({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file},
                       dir.file("xclip.log"));
}

// xsel owning the selection with a text, in the foreground, until stopped.
bool clipHelperXselOwns(peers::PeerProcess& xsel, TempFolder& dir, const std::string& text) {
    std::string file = dir.file("xsel-text");
    return writeFile(file, text) &&
           xsel.start({"sh", "-c", "exec xsel --nodetach --clipboard --input < \"$0\"", file},
                      dir.file("xsel.log"));
}

std::vector<int32_t> clipHelperTypes(NArray* types) {
    std::vector<int32_t> out;
    for (uint64_t i = 0; types && i < types->count(); ++i) {
        NRef<NObject> item = types->objectAtIndex(i);
        out.push_back(ncast<NNumber>(item.get()) ? ncast<NNumber>(item.get())->intValue() : -100);
    }
    return out;
}

NRef<NArray> clipHelperTypeList(const std::vector<int32_t>& types) {
    NRef<NMutableArray> list = NMutableArray::array();
    for (int32_t type : types) list->addObject(NNumber::numberWithInt(type).get());
    return NRef<NArray>(list.get());
}

// A file list entry's path, and whether it is a folder dictionary.
std::string clipHelperEntry(NArray* list, uint64_t i, bool* folder) {
    NRef<NObject> item = list->objectAtIndex(i);
    *folder = false;
    if (NString* path = ncast<NString>(item.get())) return path->UTF8String();
    NDictionary* entry = ncast<NDictionary>(item.get());
    if (!entry) return "(neither)";
    *folder = entry->boolForKey(NSTR("is_dir"));
    NRef<NString> path = entry->stringForKey(NSTR("path"));
    return path ? path->UTF8String() : "(no path)";
}

// Counts the local-change notices, those posted while a file contract was on the clipboard, and
// those posted while the clipboard offered no text.
class ClipHelperObserver : public NObject {
public:
    void onNotification(NRef<NNotification>) {
        ++calls;
        if (!helper) return;
        if (helper->holdsFileContract()) ++duringContract;
        if (!helper->systemClipboard()->isFormatAvailable(clipHelperText("text/plain").get())) ++withoutText;
    }
    NClipboardHelperPosix* helper = nullptr;
    std::atomic<int> calls{0};
    std::atomic<int> duringContract{0};
    std::atomic<int> withoutText{0};
};

// A helper over the display's clipboard whose temporary folder lies in a folder of the test's own.
class ClipboardHelperX11 : public testing::Test {
protected:
    void SetUp() override {
        NRef<NSystemClipboard> system = NSystemClipboard::create();
        ASSERT_TRUE(system);
        helper_ = nnew<NClipboardHelperPosix>(system.get(), base_.path());
    }
    // Waits until the clipboard offers the format.
    bool offers(const char* format) {
        NRef<NString> name = clipHelperText(format);
        return pumpUntil([&] { return helper_->systemClipboard()->isFormatAvailable(name.get()); });
    }
    // Starts the other program as the owner and waits until this process has seen the change to it
    // (the format it offers on the clipboard, after a change counted from now).
    bool ownedBy(const std::function<bool()>& start, const char* format) {
        uint32_t before = helper_->systemClipboard()->sequenceNumber();
        NRef<NString> name = clipHelperText(format);
        // A change this program's own earlier content reported late also moves the number: the other
        // program must be the owner.
        return start() && pumpUntil([&] {
                   NSystemClipboard* system = helper_->systemClipboard();
                   return system->sequenceNumber() > before && !system->ownsContent() &&
                          system->isFormatAvailable(name.get());
               });
    }
    // Opens, writes and closes, and waits until the clipboard offers `format`.
    bool write(NObject* value, int32_t type, const char* format) {
        if (helper_->openClipboard(true).failed()) return false;
        NResult written = helper_->setDataOfType(value, type);
        return helper_->closeClipboard().isOK() && written.isOK() && offers(format);
    }
    std::string textOf(int32_t type) {
        NRef<NObject> value = helper_->dataOfType(type);
        NString* text = ncast<NString>(value.get());
        return text ? text->UTF8String() : "(null)";
    }

    TempFolder base_{"clip helper"};
    TempFolder dir_{"clip helper io"};
    NRef<NClipboardHelperPosix> helper_;
};

TEST_F(ClipboardHelperX11, LineEndsOfTextsAndOfTheUUIDList) {
    struct Case {
        std::string in, out;
    };
    const Case reads[] = {{std::string("a\r\nb\n\0\0", 7), "a\nb\n"},
                          {"a\rb\r", "a\rb\r"},
                          {"\r\n\r\n", "\n\n"},
                          {std::string("x\0y\0", 4), std::string("x\0y", 3)}};
    for (const Case& c : reads) EXPECT_EQ(nclipboardTextWithLF(c.in), c.out);
    const Case writes[] = {{"a\nb\r\nc", "a\r\nb\r\nc"}, {"\n\n", "\r\n\r\n"}, {"a\rb", "a\rb"}};
    for (const Case& c : writes) EXPECT_EQ(nclipboardTextWithCRLF(c.in), c.out);

    // Texts of other programs.
    {
        peers::PeerProcess xsel;
        ASSERT_TRUE(
            ownedBy([&] { return clipHelperXselOwns(xsel, dir_, "one\r\ntwo\n\xC3\xA9\r"); }, "text/plain"));
        EXPECT_EQ(textOf(kNClipboardTypeText), "one\ntwo\n\xC3\xA9\r");
        xsel.stop();
    }
    {
        peers::PeerProcess xclip;
        ASSERT_TRUE(ownedBy(
            [&] {
                return clipHelperXclipOwns(xclip, dir_, kNClipboardUUIDFormat,
                                           clipHelperUTF16LE("u-1\r\nu-2") + std::string(4, '\0'));
            },
            kNClipboardUUIDFormat));
        NRef<NString> uuids = helper_->string(true);
        ASSERT_TRUE(uuids);
        EXPECT_STREQ(uuids->UTF8String(), "u-1\nu-2");
        xclip.stop();
    }

    // What this program writes, as the other programs read it.
    ASSERT_TRUE(helper_->openClipboard(true).isOK());
    EXPECT_TRUE(helper_->setStringOrUUIDs(clipHelperText("a\nb\r\nc \xC3\xA9").get(), false).isOK());
    EXPECT_TRUE(helper_->setStringOrUUIDs(clipHelperText("u-1\nu-2\r\nu-3").get(), true).isOK());
    EXPECT_EQ(helper_->setStringOrUUIDs(nullptr, true), NResultFail);
    ASSERT_TRUE(helper_->closeClipboard().isOK());
    ASSERT_TRUE(offers(kNClipboardUUIDFormat));
    EXPECT_EQ(clipHelperRead(dir_, {"xsel", "--clipboard", "--output"}), "a\nb\nc \xC3\xA9");
    EXPECT_EQ(clipHelperXclipRead(dir_, kNClipboardUUIDFormat),
              clipHelperUTF16LE("u-1\r\nu-2\r\nu-3") + std::string(2, '\0'));
    NRef<NString> uuids = helper_->string(true);
    ASSERT_TRUE(uuids);
    EXPECT_STREQ(uuids->UTF8String(), "u-1\nu-2\nu-3");
    // Outside open and close nothing is written.
    EXPECT_EQ(helper_->setStringOrUUIDs(clipHelperText("late").get(), false).code(), kNClipboardNotOwned);
}

TEST_F(ClipboardHelperX11, RTFTravelsUnderBothTypesAndSpecificDataStandsInForIt) {
    const std::string rtf = "{\\rtf1\\ansi caf\\'e9 \xC3\xA9}";
    ASSERT_TRUE(write(clipHelperText(rtf).get(), kNClipboardTypeRTF, "text/rtf"));
    EXPECT_EQ(clipHelperXclipRead(dir_, "text/rtf"), rtf);
    EXPECT_EQ(clipHelperXclipRead(dir_, "application/rtf"), rtf);
    EXPECT_TRUE(helper_->isClipboardOwner());
    EXPECT_TRUE(helper_->hasType(kNClipboardTypeRTF));
    uint64_t size = 0;
    ASSERT_TRUE(helper_->sizeOfType(kNClipboardTypeRTF, false, &size).isOK());
    EXPECT_EQ(size, rtf.size());

    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const Case owned[] = {
        {"with a terminating zero byte", rtf + std::string(1, '\0'), rtf},
        {"not UTF-8", "{\\rtf1 \xff\xfe}", "(null)"},
    };
    for (const Case& c : owned) {
        SCOPED_TRACE(c.name);
        peers::PeerProcess xclip;
        ASSERT_TRUE(ownedBy([&] { return clipHelperXclipOwns(xclip, dir_, "application/rtf", c.bytes); },
                            "application/rtf"));
        EXPECT_TRUE(helper_->hasType(kNClipboardTypeRTF));
        EXPECT_FALSE(helper_->isClipboardOwner());
        EXPECT_EQ(textOf(kNClipboardTypeRTF), c.expected);
        xclip.stop();
    }

    // Fixed data answers for RTF (twice its characters) until the next emptying open.
    NRef<NMutableDictionary> fixed = NMutableDictionary::dictionary();
    fixed->setObjectForKey(NSTR("fixed"), NNumber::numberWithInt(kNClipboardTypeRTF).get());
    helper_->setSpecificDataTypes(fixed.get());
    EXPECT_EQ(textOf(kNClipboardTypeRTF), "fixed");
    ASSERT_TRUE(helper_->sizeOfType(kNClipboardTypeRTF, false, &size).isOK());
    EXPECT_EQ(size, 10u);
    EXPECT_FALSE(helper_->hasType(kNClipboardTypeFiles));
    ASSERT_TRUE(helper_->openClipboard(true).isOK());
    ASSERT_TRUE(helper_->closeClipboard().isOK());
    EXPECT_EQ(textOf(kNClipboardTypeRTF), "(null)");
}

TEST_F(ClipboardHelperX11, PicturesTravelAsDIBAndPNG) {
    // A 3 × 2 24-bit DIB, bottom row first, rows padded to 12 bytes.
    std::string dib(40, '\0');
    auto put32 = [](std::string* to, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) (*to)[at + i] = char((value >> (8 * i)) & 0xff);
    };
    put32(&dib, 0, 40);
    put32(&dib, 4, 3);
    put32(&dib, 8, 2);
    dib[12] = 1;
    dib[14] = 24;
    auto colour = [](int x, int y) { return qRgb(20 + 70 * x, 200 - 90 * y, 33 * (x + y)); };
    for (int y = 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < 3; ++x)
            row += {char(qBlue(colour(x, y))), char(qGreen(colour(x, y))), char(qRed(colour(x, y)))};
        dib += row + std::string(3, '\0');
    }
    ASSERT_TRUE(write(clipHelperData(dib).get(), kNClipboardTypeDIB, "image/png"));
    std::string png = clipHelperXclipRead(dir_, "image/png");
    QImage image = QImage::fromData(QByteArray(png.data(), int(png.size())), "PNG");
    ASSERT_EQ(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(image.pixel(x, y), colour(x, y)) << x << "," << y;
    NRef<NObject> back = helper_->dataOfType(kNClipboardTypeDIB);
    EXPECT_EQ(clipHelperBytes(ncast<NData>(back.get())), dib);

    // A PNG of another program: the DIB decoded from it, the PNG as it is, and its size as the image's.
    QImage source(4, 3, QImage::Format_RGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) source.setPixel(x, y, colour(x % 3, y % 2));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && source.save(&buffer, "PNG"));
    peers::PeerProcess xclip;
    ASSERT_TRUE(ownedBy([&] { return clipHelperXclipOwns(xclip, dir_, "image/png", encoded.toStdString()); },
                        "image/png"));
    ASSERT_TRUE(helper_->hasType(kNClipboardTypeDIB));
    EXPECT_FALSE(helper_->hasType(kNClipboardTypeBitmap));  // no format of its own
    NRef<NObject> pngValue = helper_->dataOfType(kNClipboardTypeBitmap);
    EXPECT_EQ(clipHelperBytes(ncast<NData>(pngValue.get())), encoded.toStdString());
    NRef<NObject> decoded = helper_->dataOfType(kNClipboardTypeDIB);
    std::string fromPNG = clipHelperBytes(ncast<NData>(decoded.get()));
    ASSERT_EQ(fromPNG.size(), 40u + 4 * 4 * 3);
    EXPECT_EQ(fromPNG[14], 32);
    // Bottom-up: the first pixel stored is the bottom-left one, B, G, R, A.
    QRgb bottomLeft = source.pixel(0, 2);
    EXPECT_EQ(fromPNG.substr(40, 4), std::string({char(qBlue(bottomLeft)), char(qGreen(bottomLeft)),
                                                  char(qRed(bottomLeft)), char(0xff)}));
    uint64_t size = 0;
    ASSERT_TRUE(helper_->sizeOfType(kNClipboardTypeDIB, true, &size).isOK());
    EXPECT_EQ(size, uint64_t(encoded.size()));
    ASSERT_TRUE(helper_->sizeOfType(kNClipboardTypeDIB, false, &size).isOK());
    EXPECT_EQ(size, fromPNG.size());
    xclip.stop();
}

TEST_F(ClipboardHelperX11, FileListsOfOtherProgramsInBothForms) {
    std::string folder = dir_.file("a folder \xC3\xA9");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string file = dir_.file("x#y%z.txt");
    ASSERT_TRUE(writeFile(file, std::string(1234, 'f')));
    std::string uris =
        QUrl::fromLocalFile(QString::fromStdString(folder)).toEncoded().toStdString() + "\r\n" +
        "# a comment\r\n" + "http://example.invalid/x\r\n" +
        QUrl::fromLocalFile(QString::fromStdString(dir_.file("gone.txt"))).toEncoded().toStdString() +
        "\r\n" + QUrl::fromLocalFile(QString::fromStdString(file)).toEncoded().toStdString() + "\r\n";
    std::string lines = uris;
    for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.replace(at, 2, "\n");
    struct Case {
        const char* target;
        std::string bytes;
        bool listed;
    };
    const Case cases[] = {
        {"text/uri-list", uris, true},
        {kNClipboardFormatCopiedFiles, "copy\n" + lines, true},
        {kNClipboardFormatCopiedFiles, "cut\n" + lines, true},
        {kNClipboardFormatCopiedFiles, "move\n" + lines, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 5));
        peers::PeerProcess xclip;
        ASSERT_TRUE(ownedBy([&] { return clipHelperXclipOwns(xclip, dir_, c.target, c.bytes); }, c.target));
        ASSERT_EQ(helper_->hasType(kNClipboardTypeFiles), true);
        NRef<NObject> value = helper_->dataOfType(kNClipboardTypeFiles);
        NArray* list = ncast<NArray>(value.get());
        uint64_t size = 0;
        if (!c.listed) {
            EXPECT_FALSE(list);
            EXPECT_FALSE(helper_->sizeOfType(kNClipboardTypeFiles, false, &size).isOK());
            xclip.stop();
            continue;
        }
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), 2u);  // the missing file and the other scheme are left out
        bool isFolder = false;
        EXPECT_EQ(clipHelperEntry(list, 0, &isFolder), folder);
        EXPECT_TRUE(isFolder);
        EXPECT_EQ(clipHelperEntry(list, 1, &isFolder), file);
        EXPECT_FALSE(isFolder);
        ASSERT_TRUE(helper_->sizeOfType(kNClipboardTypeFiles, false, &size).isOK());
        EXPECT_EQ(size, 1234u);  // the folder counts 0
        ASSERT_TRUE(helper_->sizeOfType(kNClipboardTypeFileContract, false, &size).isOK());
        EXPECT_EQ(size, 0u);
        xclip.stop();
    }
}

TEST_F(ClipboardHelperX11, FilesWrittenFromNamesAndContentsAreMadeSafelyInAPrivateFolder) {
    ASSERT_TRUE(helper_->hasTemporaryFolder());
    std::string folder = helper_->temporaryFolder();
    std::string folderName = folder.substr(folder.rfind('/') + 1);
    EXPECT_EQ(folderName.compare(0, 3, "qd."), 0);
    EXPECT_TRUE(NGUID::guidWithString(clipHelperText(folderName.substr(3)).get())) << folderName;
    struct stat attributes;
    ASSERT_EQ(stat(folder.c_str(), &attributes), 0);
    EXPECT_EQ(attributes.st_mode & 0777, 0700u);
    // A link planted where a pasted file would go must not be written through.
    std::string outside = dir_.file("outside.txt");
    ASSERT_TRUE(writeFile(outside, "untouched"));
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/victim.txt").c_str()), 0);

    struct Case {
        const char* name;
        const char* contents;  // null: no "contents"
        const char* stored;    // the file's name in the folder, null when refused
    };
    const Case cases[] = {
        {"report.txt", "first", "report.txt"},
        {"../../escape.txt", "up", "escape.txt"},
        {"dir/sub\\inner.bin", "inner", "inner.bin"},
        {"report.txt", "second", "report (2).txt"},
        {"victim.txt", "through the link?", "victim (2).txt"},
        {"no contents", nullptr, "no contents"},
        {"..", "x", nullptr},
        {".", "x", nullptr},
        {"", "x", nullptr},
        {"trailing/", "x", nullptr},
        {"bell\x07.txt", "x", nullptr},
        {"tab\t.txt", "x", nullptr},
    };
    NRef<NMutableArray> files = NMutableArray::array();
    std::string expectedList, expectedCopied = "copy";
    for (const Case& c : cases) {
        NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
        entry->setObjectForKey(clipHelperText(c.name).get(), NSTR("name"));
        if (c.contents) entry->setObjectForKey(clipHelperData(c.contents).get(), NSTR("contents"));
        files->addObject(entry.get());
        if (!c.stored) continue;
        std::string uri =
            QUrl::fromLocalFile(QString::fromStdString(folder + "/" + c.stored)).toEncoded().toStdString();
        expectedList += uri + "\r\n";
        expectedCopied += "\n" + uri;
    }
    NRef<NMutableDictionary> nameless = NMutableDictionary::dictionary();  // neither name nor path
    nameless->setObjectForKey(clipHelperData("x").get(), NSTR("contents"));
    files->addObject(nameless.get());
    ASSERT_TRUE(write(files.get(), kNClipboardTypeFiles, "text/uri-list"));

    EXPECT_EQ(clipHelperXclipRead(dir_, "text/uri-list"), expectedList);
    EXPECT_EQ(clipHelperXclipRead(dir_, kNClipboardFormatCopiedFiles), expectedCopied);
    for (const Case& c : cases)
        if (c.stored) {
            EXPECT_EQ(readFile(folder + "/" + c.stored), c.contents ? c.contents : "") << c.stored;
        }
    EXPECT_EQ(readFile(outside), "untouched");
    NRef<NObject> value = helper_->dataOfType(kNClipboardTypeFiles);
    NArray* list = ncast<NArray>(value.get());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 6u);
    bool isFolder = true;
    EXPECT_EQ(clipHelperEntry(list, 0, &isFolder), folder + "/report.txt");
    EXPECT_FALSE(isFolder);

    // Nothing that can be stored: refused, the clipboard keeps its files.
    NRef<NMutableArray> refused = NMutableArray::array();
    NRef<NMutableDictionary> bad = NMutableDictionary::dictionary();
    bad->setObjectForKey(NSTR(".."), NSTR("name"));
    refused->addObject(bad.get());
    ASSERT_TRUE(helper_->openClipboard(true).isOK());
    EXPECT_EQ(helper_->setDataOfType(refused.get(), kNClipboardTypeFiles), NResultFail);
    ASSERT_TRUE(helper_->closeClipboard().isOK());
    EXPECT_EQ(helper_->setDataOfType(files.get(), kNClipboardTypeFiles).code(), kNClipboardNotOwned);

    // The folder goes with the helper.
    helper_ = nullptr;
    EXPECT_NE(access(folder.c_str(), F_OK), 0);
}

TEST_F(ClipboardHelperX11, TypesThatFitTheLimitAndTheirDescription) {
    struct Described {
        std::vector<int32_t> types;
        const char* text;
    };
    const Described described[] = {
        {{0, 4, 5}, "[Text, unknown format [4], Files]"},
        {{}, "[]"},
        {{1, 2, 3, 6, 7, 8, -1},
         "[RTF, HTML, DIB, unknown format [6], UUIDs, unknown format [8], unknown format [-1]]"},
    };
    for (const Described& d : described)
        EXPECT_STREQ(NClipboardHelperPosix::typesDescription(clipHelperTypeList(d.types).get())->UTF8String(),
                     d.text);

    const std::pair<const char*, bool> supported[] = {
        {"text/plain", true},    {"text/rtf", true},   {"application/rtf", true},     {"image/bmp", true},
        {"text/uri-list", true}, {"image/png", false}, {kNClipboardFormatSkip, false}};
    for (const auto& format : supported)
        EXPECT_EQ(NClipboardHelperPosix::isSupportedFormat(clipHelperText(format.first).get()), format.second)
            << format.first;

    // Text of 1,000 bytes, HTML of 8,000,000 bytes and a file: the HTML does not fit 7 MiB; a file too
    // big to fit leaves the file list out but the file contract (size 0) in.
    struct Case {
        uint64_t fileSize;
        std::vector<int32_t> fitting;
    };
    const Case cases[] = {{100, {0, 5, 6}}, {7340032, {0, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSize);
        std::string path = dir_.file("file-" + std::to_string(c.fileSize));
        ASSERT_TRUE(writeFile(path, std::string(c.fileSize, 'z')));
        auto* mime = new QMimeData;
        mime->setText(QString(1000, QLatin1Char('t')));
        mime->setHtml(QString(8000000, QLatin1Char('h')));
        mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        appGuiSetClipboard(mime);  // the clipboard owns it
        ASSERT_TRUE(offers("text/uri-list"));
        EXPECT_EQ(clipHelperTypes(helper_->typesFittingSize(7340032, true).get()), c.fitting);
    }
    EXPECT_EQ(clipHelperTypes(helper_->typesFittingSize(500, true).get()), std::vector<int32_t>({6}));
}

TEST_F(ClipboardHelperX11, AFileContractOnTheClipboardPostsNoLocalChange) {
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    NRef<ClipHelperObserver> observer = nnew<ClipHelperObserver>();
    observer->helper = helper_.get();
    center->addObserver(observer.get(), &ClipHelperObserver::onNotification,
                        NSTR("QDLocalPasteboardModified"), nullptr);
    NSystemClipboard* system = helper_->systemClipboard();
    {
        peers::PeerProcess xclip;
        ASSERT_TRUE(
            ownedBy([&] { return clipHelperXclipOwns(xclip, dir_, "UTF8_STRING", "copied"); }, "text/plain"));
        EXPECT_TRUE(pumpUntil([&] { return observer->calls >= 1; }));
        const int emptyBefore = observer->withoutText;
        xclip.stop();
        // The clipboard its owner left empty is a local change too: its own notice (posted with no
        // text on the clipboard) is seen before the contract comes, so that it is not taken for one
        // about the contract. A count of notices, or the clipboard read empty, could be met while
        // that change still waited to be handled.
        EXPECT_TRUE(pumpUntil([&] { return observer->withoutText > emptyBefore; }));
    }
    {
        uint32_t sequence = system->sequenceNumber();
        peers::PeerProcess xclip;
        ASSERT_TRUE(ownedBy(
            [&] {
                return clipHelperXclipOwns(xclip, dir_, kNClipboardFormatSkip, std::string("\x01\0\0\0", 4));
            },
            kNClipboardFormatSkip));
        ASSERT_TRUE(
            pumpUntil([&] { return system->sequenceNumber() > sequence && helper_->holdsFileContract(); }));
        EXPECT_FALSE(helper_->hasType(kNClipboardTypeFiles));
        xclip.stop();
    }
    {
        int before = observer->calls;
        peers::PeerProcess xsel;
        ASSERT_TRUE(
            ownedBy([&] { return clipHelperXselOwns(xsel, dir_, "after the contract"); }, "text/plain"));
        EXPECT_TRUE(pumpUntil([&] { return observer->calls > before; }));
        xsel.stop();
    }
    EXPECT_EQ(observer->duringContract, 0);
    center->removeObserver(observer.get(), nullptr, nullptr);
}

}  // namespace
