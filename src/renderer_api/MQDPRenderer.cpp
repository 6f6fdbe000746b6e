#include "renderer_api/MQDPRenderer.h"

#include "foundation/containers/NArray.h"

NRef<NArray> MQDPRenderer::layers() {
    return NArray::array();
}
