// The icons of files and folders through Qt's file icon provider (the desktop's icon theme, else the
// style's standard icons). It needs the program's QApplication; without one it hands out no icons.
// Icons may be asked for on any thread: the Qt calls of every extractor take turns.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/NFileIconExtractor.h"

class NFileIconExtractorQt : public NFileIconExtractor {
    N_OBJECT(NFileIconExtractorQt)
public:
    NFileIconExtractorQt() = default;
    void* cast(const char* token) override;

    void setIconSize(int32_t width, int32_t height) override;
    NRef<NData> iconForPath(NString* path, int64_t* iconId, bool* seenBefore) override;

protected:
    ~NFileIconExtractorQt() override = default;

private:
    // The id of the image (1 and up, in the order first seen) and its PNG bytes.
    int64_t idForImage(const QImage& image, QByteArray* png, bool* seenBefore);

    std::mutex mutex_;
    int32_t width_ = 32;
    int32_t height_ = 32;
    std::vector<QImage> images_;  // index + 1 is the id
    std::vector<QByteArray> pngs_;
};
