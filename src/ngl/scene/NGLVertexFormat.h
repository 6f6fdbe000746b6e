// The layout of a model's vertex records: a plain 64-byte record, copied by value. It is also the
// byte layout the model files store, so its fields and their offsets are fixed (little-endian).
//
// A vertex record holds, for each attribute group in turn, the present attributes in field order
// (position, normal, texture coordinates, second position, second texture coordinates, six colours;
// each a run of float components, 0 components meaning absent), followed by `skip` floats. The buffer
// steps `stride` floats from one record to the next, so with more than one group a record reads
// ahead into the records after it (the thick-line builders rely on that).
#pragma once

#include <cstddef>
#include <cstdint>

struct NGLVertexFormat {
    int32_t type = 1;      // model type: the vertex repository's number of the model
    int32_t stride = 0;    // floats per vertex record
    int32_t position = 0;  // components of each attribute, 0 when absent
    int32_t normal = 0;
    int32_t texCoord = 0;
    int32_t position2 = 0;
    int32_t texCoord2 = 0;
    int32_t color[6] = {0, 0, 0, 0, 0, 0};
    float lodThreshold = 0;  // projected size used by the level-of-detail objects
    uint8_t filler[2] = {0, 0};
    uint8_t groups = 1;  // attribute groups per record
    uint8_t filler2 = 0;
    int32_t skip = 0;  // floats skipped after each group

    // The zeroed record with type 1 (or the type given) and one group.
    NGLVertexFormat() = default;
    explicit NGLVertexFormat(int32_t formatType) : type(formatType) {}
    static NGLVertexFormat initWithType(int32_t formatType) { return NGLVertexFormat(formatType); }

    // Floats of one group's attributes.
    int64_t attributeFloats() const {
        int64_t sum = int64_t(position) + normal + texCoord + position2 + texCoord2;
        for (int32_t c : color) sum += c;
        return sum;
    }
    // Floats one record reads from its start: every group's attributes, and the skips between
    // groups (not the one after the last group).
    int64_t recordSpan() const {
        int64_t g = groups == 0 ? 1 : groups;
        return g * attributeFloats() + (g - 1) * int64_t(skip);
    }
};

static_assert(sizeof(NGLVertexFormat) == 64, "the record's layout is fixed");
static_assert(offsetof(NGLVertexFormat, lodThreshold) == 52 && offsetof(NGLVertexFormat, groups) == 58 &&
                  offsetof(NGLVertexFormat, skip) == 60,
              "the record's layout is fixed");
