#include "media/screencodecs/NVSZeroedArray.h"

NZeroedBlock::Options nvsZeroedArrayOptions() {
    NZeroedBlock::Options options;
    options.mappedFrom = size_t(4) << 20;
    options.hugePages = true;
    return options;
}
