// The memory copies of a program's constant buffers, one per shader stage (vertex, pixel), that a
// back-end program writes its uniform values into and uploads right before a draw when they changed.
// Sizes come from the uniform table of a byte-code effect ("VS_CB0_TOTAL_BYTES",
// "PS_CB0_TOTAL_BYTES"), rounded up to whole 16-byte registers; a stage without a size has no buffer.
//
// Every write is checked against its stage's buffer: a location before the start, or a value that
// would reach past the end, is refused and logged, so a uniform table that does not match its shader
// never writes outside the mirror.
//
// Threading: the program's thread (the GUI thread). Lifetime: a plain member of its program.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/NResult.h"
#include "ngl/NGLProgram.h"

class NDictionary;

class NGLConstantMirror {
public:
    // `tag` names the owner in log lines.
    explicit NGLConstantMirror(const char* tag = "NGLProgram") : tag_(tag) {}

    // The smallest multiple of 16 not below the size; 0 for 0 or less.
    static uint64_t roundedSize(int64_t size);

    // Sizes both stages from the table (zero-filled, clean); a stage whose entry is missing or 0 gets
    // no buffer.
    void initWithUniformTable(NDictionary* uniforms);
    // Sizes one stage (zero-filled, clean); 0 removes its buffer.
    void setStageSize(int32_t stage, int64_t size);
    // Frees both buffers.
    void reset();

    // Copies the bytes to the location's index (byte offset) in the mirror of its stage and marks that
    // stage dirty. Refused (NResultInvalidArguments, logged) for a stage other than vertex and pixel, a
    // negative offset and a write that does not fit into the stage's buffer; nothing is written then.
    NResult write(const NGLUniformLocation& location, const void* bytes, uint64_t length);

    uint64_t stageSize(int32_t stage) const;
    const uint8_t* stageBytes(int32_t stage) const;
    bool isDirty(int32_t stage) const;
    void clearDirty(int32_t stage);

private:
    static bool validStage(int32_t stage) { return stage == kNGLVertexStage || stage == kNGLPixelStage; }

    const char* tag_;
    std::vector<uint8_t> stages_[2];
    bool dirty_[2] = {false, false};
};
