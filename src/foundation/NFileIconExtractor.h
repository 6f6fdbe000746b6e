// The icons the desktop shows for files and folders. A user-interface layer registers its
// implementation with the class factory under "NFileIconExtractor" (the Qt layer's is
// NFileIconExtractorQt); a program without one gets none from `create`.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NData;
class NString;

class NFileIconExtractor : public NObject {
    N_OBJECT(NFileIconExtractor)
public:
    void* cast(const char* token) override;

    // A new extractor of the registered kind, or null when this program registers none.
    static NRef<NFileIconExtractor> create();

    // The size of the images handed out, in pixels.
    virtual void setIconSize(int32_t width, int32_t height) = 0;
    // The icon of the item at the path as a PNG image, or null when there is none. `iconId` receives
    // a small number that is the same for every path with the same icon (0 when there is none), and
    // `seenBefore` whether that icon was handed out before by this extractor.
    virtual NRef<NData> iconForPath(NString* path, int64_t* iconId, bool* seenBefore) = 0;

protected:
    NFileIconExtractor() = default;
    ~NFileIconExtractor() override = default;
};
