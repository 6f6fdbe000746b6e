// The file icon extractor over Qt's file icon provider, on a QApplication of the offscreen platform:
// icons come as PNG images of the size asked, equal icons share one id, and the worker threads of the
// local file manager may ask for them too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <memory>
#include <thread>

#include "foundation/NFileIconExtractor.h"
#include "foundation/containers/NData.h"
#include "support/TestFiles.h"

namespace {

class Application : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "foundation_qt_gui_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kApplication = testing::AddGlobalTestEnvironment(new Application);

struct Icon {
    NRef<NData> png;
    int64_t id = -1;
    bool seenBefore = false;
};

Icon iconOf(NFileIconExtractor* extractor, const std::string& path) {
    Icon icon;
    icon.png =
        extractor->iconForPath(NString::stringWithUTF8String(path.c_str()).get(), &icon.id, &icon.seenBefore);
    return icon;
}

QImage decoded(NData* png) {
    return png ? QImage::fromData(png->bytes(), static_cast<int>(png->length()), "PNG") : QImage();
}

TEST(FileIconExtractor, EqualIconsShareAnIdAndComeAsImagesOfTheSizeAsked) {
    TempFolder folder("icons");
    writeFile(folder.file("a.txt"), "a");
    writeFile(folder.file("b.txt"), "b");
    std::filesystem::create_directory(folder.file("sub"));
    NRef<NFileIconExtractor> extractor = NFileIconExtractor::create();
    ASSERT_TRUE(extractor);
    extractor->setIconSize(32, 32);

    Icon first = iconOf(extractor.get(), folder.file("a.txt"));
    ASSERT_TRUE(first.png);
    EXPECT_EQ(first.id, 1);
    EXPECT_FALSE(first.seenBefore);
    QImage image = decoded(first.png.get());
    EXPECT_EQ(image.width(), 32);
    EXPECT_EQ(image.height(), 32);

    Icon second = iconOf(extractor.get(), folder.file("b.txt"));
    EXPECT_EQ(second.id, first.id);
    EXPECT_TRUE(second.seenBefore);

    Icon folderIcon = iconOf(extractor.get(), folder.file("sub"));
    ASSERT_TRUE(folderIcon.png);
    EXPECT_NE(folderIcon.id, first.id);
    EXPECT_GT(folderIcon.id, 0);
}

TEST(FileIconExtractor, WorkerThreadsGetIconsToo) {
    TempFolder folder("icons");
    writeFile(folder.file("a.txt"), "a");
    NRef<NFileIconExtractor> extractor = NFileIconExtractor::create();
    ASSERT_TRUE(extractor);
    Icon onGui = iconOf(extractor.get(), folder.file("a.txt"));
    Icon onWorker;
    std::thread worker([&] { onWorker = iconOf(extractor.get(), folder.file("a.txt")); });
    worker.join();
    ASSERT_TRUE(onWorker.png);
    EXPECT_EQ(onWorker.id, onGui.id);
}

}  // namespace
