// The model loader's readers of model files (N3D, ASCII PLY, 3DS chunks): whatever the bytes, no read
// past them and no crash; a model that comes out has only indices inside its vertex records, and
// written as N3D and read back it is the same model.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "ngl/models/NGLModelLoader.h"
#include "ngl/scene/NGLModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzzStartup();
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes, size, false);
    NRef<NGLModel> model = NGLModelLoader::modelWithData(data.get());
    if (!model) return 0;
    const NGLVertexFormat& format = model->vertexFormat();
    const uint64_t records = model->recordCount();
    for (uint32_t i = 0; i < model->indexCount(); ++i) FUZZ_CHECK(model->indexData()[i] < records);
    NRef<NMutableData> written = NGLModelLoader::dataWithModel(model.get());
    if (!written) {
        FUZZ_CHECK(format.stride <= 0);
        return 0;
    }
    NRef<NGLModel> back = NGLModelLoader::modelWithData(written.get());
    FUZZ_CHECK(back);
    FUZZ_CHECK(std::memcmp(&back->vertexFormat(), &format, sizeof(format)) == 0);
    FUZZ_CHECK(back->indexCount() == model->indexCount());
    FUZZ_CHECK(back->vertexFloatCount() == records * uint64_t(format.stride > 0 ? format.stride : 0));
    FUZZ_CHECK(back->vertexFloatCount() == 0 || std::memcmp(back->vertexData(), model->vertexData(),
                                                            back->vertexFloatCount() * sizeof(float)) == 0);
    FUZZ_CHECK(back->indexCount() == 0 || std::memcmp(back->indexData(), model->indexData(),
                                                      back->indexCount() * sizeof(uint32_t)) == 0);
    return 0;
}
