#include "platform/direct3d/ND3D11Api.h"

namespace {
// Our own identifiers for the interfaces no caller spells out: they are known only inside this program.
constexpr NComGUID ours(uint32_t n) {
    return NComGUID{0x3D11C000u + n, 0x51E7, 0x4D11, {0x8A, 0x3D, 0x51, 0xE7, 0x00, 0x00, 0x0D, 0x11}};
}
}  // namespace

const NComGUID MD3D11DeviceChild::kIID = ours(1);
const NComGUID MD3D11Resource::kIID = ours(2);
const NComGUID MD3D11Buffer::kIID = ours(3);
const NComGUID MD3D11Texture2D::kIID = ours(4);
const NComGUID MD3D11View::kIID = ours(5);
const NComGUID MD3D11ShaderResourceView::kIID = ours(6);
const NComGUID MD3D11RenderTargetView::kIID = ours(7);
const NComGUID MD3D11DepthStencilView::kIID = ours(8);
const NComGUID MD3D11BlendState::kIID = ours(9);
const NComGUID MD3D11DepthStencilState::kIID = ours(10);
const NComGUID MD3D11RasterizerState::kIID = ours(11);
const NComGUID MD3D11SamplerState::kIID = ours(12);
const NComGUID MD3D11InputLayout::kIID = ours(13);
const NComGUID MD3D11VertexShader::kIID = ours(14);
const NComGUID MD3D11PixelShader::kIID = ours(15);
const NComGUID MD3D11DeviceContext::kIID = ours(16);
const NComGUID MD3D11Device::kIID = ours(17);
const NComGUID MD3D11VideoDevice::kIID = ours(18);
const NComGUID MD3D11VideoContext::kIID = ours(19);
const NComGUID MDXGIOutput::kIID = ours(20);
const NComGUID MDXGIAdapter::kIID = ours(21);
const NComGUID MDXGIFactory2::kIID = ours(22);
const NComGUID MDXGIDevice::kIID = ours(23);
const NComGUID MDXGIDevice1::kIID = ours(24);
const NComGUID MDXGIResource::kIID = ours(25);
const NComGUID MDXGISurface::kIID = ours(26);
const NComGUID MDXGISwapChain::kIID = ours(27);
const NComGUID MD3D11TextureRowsInPlace::kIID = ours(28);
// The two identifiers the render core passes by their value: the factory it asks for, and the
// multithread switch of a device.
const NComGUID MDXGIFactory::kIID = {
    0x7B7166EC, 0x21C7, 0x44AE, {0xB2, 0x1A, 0xC9, 0xAE, 0x32, 0x1A, 0xE3, 0x69}};
const NComGUID MD3D10Multithread::kIID = {
    0x9B7E4E00, 0x342C, 0x4106, {0xA1, 0x9F, 0x4F, 0x27, 0x04, 0xF6, 0x89, 0xF0}};
