#include "platform/direct3d/ND3D9Api.h"

namespace {
// Our own identifiers: the interfaces are known only inside this program.
constexpr NComGUID ourD3D9Interface(uint32_t n) {
    return NComGUID{0x3D09C000u + n, 0x51E7, 0x4D09, {0x8A, 0x3D, 0x51, 0xE7, 0x00, 0x00, 0x0D, 0x09}};
}
}  // namespace

const NComGUID MD3D9Resource::kIID = ourD3D9Interface(1);
const NComGUID MD3D9Surface::kIID = ourD3D9Interface(2);
const NComGUID MD3D9BaseTexture::kIID = ourD3D9Interface(3);
const NComGUID MD3D9Texture::kIID = ourD3D9Interface(4);
const NComGUID MD3D9VertexBuffer::kIID = ourD3D9Interface(5);
const NComGUID MD3D9IndexBuffer::kIID = ourD3D9Interface(6);
const NComGUID MD3D9VertexDeclaration::kIID = ourD3D9Interface(7);
const NComGUID MD3D9VertexShader::kIID = ourD3D9Interface(8);
const NComGUID MD3D9PixelShader::kIID = ourD3D9Interface(9);
const NComGUID MD3D9Device::kIID = ourD3D9Interface(10);
const NComGUID MD3D9::kIID = ourD3D9Interface(11);
const NComGUID MD3DXBuffer::kIID = ourD3D9Interface(12);
const NComGUID MD3DXEffect::kIID = ourD3D9Interface(13);
