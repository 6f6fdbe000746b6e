// Reads models from the bytes of a model file held in memory and writes a model as N3D bytes.
//
// Three formats, chosen by the first bytes: "N3D" (the scene graph's own format, read and written;
// layout in docs/ngl-models.md), "ply\n" followed by "format ascii 1.0\n" (the ASCII PLY subset: float
// and uchar properties named x y z nx ny nz s t red green blue, triangle faces), and anything else is
// walked as 3DS chunks (the vertex, face and texture-coordinate lists of a triangle mesh).
//
// Every reader works through a bounded cursor with 64-bit sizes: a count, a length or a list that
// reaches past the data, a chunk shorter than its header, an index outside the vertex records or a
// header that does not end makes the data invalid, and the answer is null with one debug line that
// says why ("NGLModelLoader: ..."). Nothing is read past the end of the data and no array is sized by
// a count the data cannot hold.
//
// Threading: stateless; any thread. The models it answers are new and not yet shared.
#pragma once

#include "foundation/core/NObject.h"

class NData;
class NMutableData;
class NGLModel;

class NGLModelLoader {
public:
    // A new model, or null for null, empty or invalid data.
    static NRef<NGLModel> modelWithData(NData* data);
    // The model as N3D bytes (format record, whole vertex records, 32-bit indices); null for a null
    // model or a model with vertex data but no positive stride.
    static NRef<NMutableData> dataWithModel(NGLModel* model);

    // The readers modelWithData chooses from; each takes the whole data.
    static NRef<NGLModel> readN3D(NData* data);
    static NRef<NGLModel> readPLY(NData* data);
    static NRef<NGLModel> read3DS(NData* data);

    // At most this many accepted properties in a PLY header.
    static constexpr int kMaximumPLYProperties = 12;
};
