// The platform helper's clipboard bridge on the private Xvfb's real CLIPBOARD selection: reads within
// the size limit, a picture of another program arriving as PNG, promises filled on request, writes
// other programs read, a model with nothing writable leaving the clipboard alone, and the promise
// filter.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <string>
#include <vector>

#include "ClipboardTestSupport.h"
#include "app/NClipboardHelperPosix.h"
#include "app/QDPlatformHelper.h"
#include "clipboard/QDClipboard.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "peers/PeerProcess.h"
#include "platform/clipboard/NSystemClipboard.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace {

NRef<NString> bridgeText(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::vector<std::string> bridgeTypes(QDClipboard* model) {
    std::vector<std::string> out;
    NRef<NMutableArray> types = model->types();
    for (uint64_t i = 0; types && i < types->count(); ++i) {
        NString* type = ncast<NString>(types->objectAtIndex(i).get());
        out.push_back(type ? type->UTF8String() : "(not a string)");
    }
    return out;
}

class ClipboardBridgeX11 : public testing::Test {
protected:
    void SetUp() override {
        NRef<NSystemClipboard> system = NSystemClipboard::create();
        ASSERT_TRUE(system);
        helper_ = nnew<NClipboardHelperPosix>(system.get(), base_.path());
    }
    bool offers(const char* format) {
        NRef<NString> name = bridgeText(format);
        return pumpUntil([&] { return helper_->systemClipboard()->isFormatAvailable(name.get()); });
    }
    // What another program reads from the clipboard under the target.
    std::string xclipRead(const char* target) {
        peers::PeerProcess reader;
        if (!reader.start({"xclip", "-selection", "clipboard", "-t", target, "-o"}, dir_.file("read.out")))
            return "(not started)";
        if (!pumpUntil([&] { return !reader.running(); })) return "(still running)";
        return reader.log();
    }

    TempFolder base_{"clip bridge"};
    TempFolder dir_{"clip bridge io"};
    NRef<NClipboardHelperPosix> helper_;
};

TEST_F(ClipboardBridgeX11, AnOversizedTextIsSkippedAndASmallRTFKeptWithDataAndAsPromises) {
    const std::string rtf = "{\\rtf1\\ansi " + std::string(1000, 'r') + "}";
    auto* content = new QMimeData;
    content->setData("text/plain;charset=utf-8", QByteArray(8 * 1024 * 1024, 'a'));
    content->setData("text/rtf", QByteArray(rtf.data(), int(rtf.size())));
    appGuiSetClipboard(content);
    ASSERT_TRUE(offers("text/rtf"));

    NRef<QDClipboard> withData = nnew<QDClipboard>();
    ASSERT_EQ(QDPlatformHelper::readSystemClipboard(helper_.get(), withData.get(), true).code(), 0);
    EXPECT_EQ(bridgeTypes(withData.get()), std::vector<std::string>{kQDClipboardTypeRTF});
    NRef<NString> read = withData->rtfString();
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->UTF8String()), rtf);

    // As promises: the type without data, filled when the session asks for it.
    NRef<QDClipboard> promises = nnew<QDClipboard>();
    ASSERT_EQ(QDPlatformHelper::readSystemClipboard(helper_.get(), promises.get(), false).code(), 0);
    EXPECT_TRUE(promises->isPromiseOnly());
    NRef<QDClipboard> answer = nnew<QDClipboard>();
    EXPECT_EQ(QDPlatformHelper::clipboardDataForType(helper_.get(), bridgeText(kQDClipboardTypeRTF).get(),
                                                     answer.get())
                  .code(),
              0);
    EXPECT_TRUE(answer->rtfString());
    // A type the bridge does not read, and missing arguments.
    EXPECT_EQ(QDPlatformHelper::clipboardDataForType(helper_.get(), bridgeText(kQDClipboardTypeGIF).get(),
                                                     answer.get())
                  .code(),
              -1);
    EXPECT_EQ(QDPlatformHelper::clipboardDataForType(helper_.get(), nullptr, answer.get()).code(), -5);
    EXPECT_EQ(QDPlatformHelper::readSystemClipboard(helper_.get(), nullptr, true).code(), -5);
}

TEST_F(ClipboardBridgeX11, APictureOfAnotherProgramArrivesAsPNGAndAPromiseIsFilledOnRequest) {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    const std::string file = dir_.file("picture.png");
    ASSERT_TRUE(writeFile(file, std::string(png.constData(), size_t(png.size()))));
    peers::PeerProcess xclip;
    ASSERT_TRUE(xclip.start({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file},
                            dir_.file("xclip.log")));
    ASSERT_TRUE(offers("image/png"));

    NRef<QDClipboard> promises = nnew<QDClipboard>();
    ASSERT_EQ(QDPlatformHelper::readSystemClipboard(helper_.get(), promises.get(), false).code(), 0);
    EXPECT_EQ(bridgeTypes(promises.get()), std::vector<std::string>{kQDClipboardTypePNG});
    EXPECT_FALSE(promises->pngData());
    ASSERT_EQ(QDPlatformHelper::clipboardDataForType(helper_.get(), bridgeText(kQDClipboardTypePNG).get(),
                                                     promises.get())
                  .code(),
              0);
    NRef<NData> data = promises->pngData();
    ASSERT_TRUE(data);
    QImage decoded;
    ASSERT_TRUE(
        decoded.loadFromData(reinterpret_cast<const uchar*>(data->bytes()), int(data->length()), "PNG"));
    EXPECT_EQ(decoded.size(), image.size());
    EXPECT_EQ(decoded.pixel(3, 2), image.pixel(3, 2));
    xclip.stop();
}

TEST_F(ClipboardBridgeX11, AWrittenTextReachesOtherProgramsAndANonWritableModelChangesNothing) {
    NRef<QDClipboard> model = nnew<QDClipboard>();
    ASSERT_EQ(model->setString(bridgeText("from the remote side").get()).code(), 0);
    ASSERT_EQ(QDPlatformHelper::fillSystemClipboard(helper_.get(), model.get()).code(), 0);
    ASSERT_TRUE(offers("text/plain;charset=utf-8"));
    EXPECT_EQ(xclipRead("UTF8_STRING"), "from the remote side");

    NRef<QDClipboard> htmlOnly = nnew<QDClipboard>();
    const std::string html = "<b>x</b>";
    ASSERT_EQ(htmlOnly->setHTMLData(NData::dataWithBytes(html.data(), html.size()).get()).code(), 0);
    EXPECT_EQ(QDPlatformHelper::fillSystemClipboard(helper_.get(), htmlOnly.get()).code(), -1);
    EXPECT_EQ(xclipRead("UTF8_STRING"), "from the remote side");
    EXPECT_EQ(QDPlatformHelper::fillSystemClipboard(helper_.get(), nullptr).code(), -5);
}

TEST(ClipboardBridge, PromisesKeepTheTextPictureAndRTFTypesInTheServersOrder) {
    struct Case {
        std::vector<const char*> given;
        std::vector<std::string> promised;
    };
    const std::vector<std::string> text = {kQDClipboardTypeUTF8Text, kQDClipboardTypeUTF16ExternalText,
                                           kQDClipboardTypeUTF16Text};
    std::vector<std::string> pngThenText = {kQDClipboardTypePNG};
    pngThenText.insert(pngThenText.end(), text.begin(), text.end());
    const Case cases[] = {
        {{kQDClipboardTypeHTML}, {}},
        {{kQDClipboardTypeGIF, kQDClipboardTypeFiles, kQDClipboardTypeFileContract}, {}},
        {{kQDClipboardTypePNG, kQDClipboardTypeUTF16Text, kQDClipboardTypeHTML}, pngThenText},
        {{kQDClipboardTypeRTF, kQDClipboardTypeDIB, kQDClipboardTypeTIFF, kQDClipboardTypeJPEG},
         {kQDClipboardTypeRTF, kQDClipboardTypeDIB, kQDClipboardTypeTIFF, kQDClipboardTypeJPEG}},
    };
    for (const Case& c : cases) {
        NRef<QDClipboard> given = nnew<QDClipboard>();
        NRef<NMutableArray> types = NMutableArray::array();
        for (const char* type : c.given) types->addObject(bridgeText(type).get());
        given->setPromisedTypes(types.get());
        NRef<QDClipboard> promised = QDPlatformHelper::promisesFor(given.get());
        EXPECT_EQ(bridgeTypes(promised.get()), c.promised) << c.given.front();
        EXPECT_TRUE(promised->isEmpty() || promised->isPromiseOnly());
    }
}

}  // namespace
