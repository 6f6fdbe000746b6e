// The shader table of the Direct3D 11 stand-in: the GLSL programs its devices can make shaders of,
// and the "byte code" that names them. Where the platform takes compiled shader byte code, this
// stand-in takes a small tagged record naming a stage and a program of the table; a record that is
// malformed or names no program of that stage is refused as invalid byte code.
//
// A program is the GLSL 3.30 core text of one stage, without its #version line, and how it meets
// the Direct3D side: the vertex inputs by semantic, the constant buffers by slot, the textures by
// resource and sampler slot. It is written with Direct3D's conventions (texture row 0 at the top,
// clip-space depth 0 to 1, y up in clip space); the stand-in turns them into the GL's own.
//
// A program may also carry a twin of its text in C++ that the stand-in's processor device runs
// (ND3D11CpuStages.h).
//
// The table is process-wide and takes registrations from any thread; devices look a program up when
// they make a shader from its record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/direct3d/ND3D11CpuStages.h"

enum ND3D11ShaderStage : uint8_t { kND3D11ShaderStageVertex = 1, kND3D11ShaderStagePixel = 2 };

// A vertex input: the GLSL `in` variable fed by the layout element of that semantic name (compared
// without case) and index.
struct ND3D11ShaderInput {
    std::string semanticName;
    uint32_t semanticIndex = 0;
    std::string attribute;
};

// A uniform block (std140) of the program, fed by the stage's constant buffer at `slot` (0 to 13).
struct ND3D11ShaderConstantBuffer {
    std::string block;
    uint32_t slot = 0;
};

// A sampler2D uniform of the pixel stage: the view at `textureSlot`, filtered by the sampler at
// `samplerSlot`; -1 for a texture only read with texelFetch (Direct3D's Load).
struct ND3D11ShaderTexture {
    std::string uniform;
    uint32_t textureSlot = 0;
    int32_t samplerSlot = -1;
};

struct ND3D11ShaderProgram {
    std::string name;
    ND3D11ShaderStage stage = kND3D11ShaderStageVertex;
    std::string glsl;
    std::vector<ND3D11ShaderInput> inputs;  // vertex stage only
    std::vector<ND3D11ShaderConstantBuffer> constantBuffers;
    std::vector<ND3D11ShaderTexture> textures;  // pixel stage only
    // The twin the processor device runs (ND3D11CpuStages.h); a program without one cannot be made
    // into a shader of that device.
    ND3D11CpuProgram cpu;
};

// Adds the program, replacing one of the same name and stage. False (and nothing changes) for an
// empty name or text, or a name longer than a record holds (255 bytes).
bool nd3d11ShaderTableRegister(const ND3D11ShaderProgram& program);
void nd3d11ShaderTableRemove(const std::string& name, ND3D11ShaderStage stage);
// The program of that name and stage, or null.
std::shared_ptr<const ND3D11ShaderProgram> nd3d11ShaderTableFind(const std::string& name,
                                                                 ND3D11ShaderStage stage);

// The byte code naming the program: "GLSL", a format byte (1), the stage, the length of the name and
// the name's bytes.
std::vector<uint8_t> nd3d11ShaderByteCode(ND3D11ShaderStage stage, const std::string& name);
// Reads a record: false when it is not exactly one well-formed record.
bool nd3d11ShaderByteCodeRead(const void* bytes, uint64_t length, ND3D11ShaderStage* stage,
                              std::string* name);
