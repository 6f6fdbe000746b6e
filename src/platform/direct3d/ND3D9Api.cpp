#include "platform/direct3d/ND3D9Api.h"

namespace {
// Our own identifiers: the interfaces are known only inside this program.
constexpr NComGUID ours(uint32_t n) {
    return NComGUID{0x3D09C000u + n, 0x51E7, 0x4D09, {0x8A, 0x3D, 0x51, 0xE7, 0x00, 0x00, 0x0D, 0x09}};
}
}  // namespace

const NComGUID MD3D9Resource::kIID = ours(1);
const NComGUID MD3D9Surface::kIID = ours(2);
const NComGUID MD3D9BaseTexture::kIID = ours(3);
const NComGUID MD3D9Texture::kIID = ours(4);
const NComGUID MD3D9VertexBuffer::kIID = ours(5);
const NComGUID MD3D9IndexBuffer::kIID = ours(6);
const NComGUID MD3D9VertexDeclaration::kIID = ours(7);
const NComGUID MD3D9VertexShader::kIID = ours(8);
const NComGUID MD3D9PixelShader::kIID = ours(9);
const NComGUID MD3D9Device::kIID = ours(10);
const NComGUID MD3D9::kIID = ours(11);
const NComGUID MD3DXBuffer::kIID = ours(12);
const NComGUID MD3DXEffect::kIID = ours(13);
