// Models: the geometry of polygon objects. A model keeps an array of vertex records (32-bit floats,
// laid out by its NGLVertexFormat) and an array of 32-bit indices in memory for its whole life, and
// uploads them into a back-end vertex buffer through the state manager the first time it is prepared;
// it then joins the state manager's registry, which can release, re-create and reset the buffer at
// any time, since the data stays in memory.
//
// Also here: the generated unit sphere (NGLSphereModel), the two thick-line builders (line lists and
// line strips, whose formats read ahead into the following records), and NGLModelKey, the key of the
// vertex repository's derived models (a model type and a parameter).
//
// Indices are checked against the vertex records when they are set: an index whose record would read
// past the vertex data (with the format's groups and skips) is refused, and the model keeps no
// indices; replacing the vertex data with fewer records drops indices that no longer fit. So a
// model never hands the back end an index outside its data.
//
// Threading: a model has no lock; it is built on one thread and then only read (shared by the objects
// that draw it). Its registration is guarded by the state manager. Lifetime: reference counted; owns
// its arrays and its buffer. The last release takes it out of the registry before any destructor runs.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "ngl/scene/NGLBBox.h"
#include "ngl/scene/NGLVertexFormat.h"

class NDictionary;
class NGLStateManager;
class NGLVertexBuffer;

class NGLModel : public NObject {
    N_OBJECT(NGLModel)
public:
    // The allocator of the arrays a model takes over (modelWithDataNoCopy, setVertexData,
    // setIndexData): the foundation's heap.
    static float* allocateFloats(uint64_t count);
    static uint32_t* allocateIndices(uint64_t count);

    // A model with that format and no data.
    static NRef<NGLModel> modelWithFormat(const NGLVertexFormat& format);
    // Copies of both arrays (a count of 0 leaves that array absent); the box when asked.
    static NRef<NGLModel> modelWithData(const NGLVertexFormat& format, const float* vertices,
                                        uint32_t vertexFloatCount, const uint32_t* indices,
                                        uint32_t indexCount, bool computeBox);
    // Takes over both arrays (made with allocateFloats / allocateIndices).
    static NRef<NGLModel> modelWithDataNoCopy(const NGLVertexFormat& format, float* vertices,
                                              uint32_t vertexFloatCount, uint32_t* indices,
                                              uint32_t indexCount, bool computeBox);
    // Thick lines: for each pair of points five records with the fourth float replaced by a side sign
    // (+1, +1, −1, −1, +1) and six indices; the format gets two groups and no skip. `pointIndices`
    // (optional) pick the points. The stride must be at least 4; fewer than two points, a point index
    // outside the points, or a smaller stride give a model without data. An odd last point is ignored.
    static NRef<NGLModel> lineListModel(const NGLVertexFormat& format, const float* points,
                                        uint32_t floatCount, const int32_t* pointIndices,
                                        uint32_t indexCount);
    // A thick strip: 4 records for the first point, 2 for each inner point, 4 (open) or 6 (closed) for
    // the last, signs alternating from +1; indices 0, 1, 2 … (records − 4 of them); three groups with
    // a skip of one stride. The same guards as lineListModel.
    static NRef<NGLModel> lineStripModel(const NGLVertexFormat& format, const float* points,
                                         uint32_t floatCount, const int32_t* pointIndices,
                                         uint32_t indexCount, bool closed);

    void* cast(const char* token) override;

    // ---- virtual operation ----
    // A new model derived for the parameter: the plain model answers a copy (its box computed when
    // this model's box is not all zero) and ignores the parameter.
    virtual NRef<NGLModel> modelWithParameter(NObject* parameter);
    // The name the render core's vertex repository uses.
    NRef<NGLModel> modelWithOptions(NObject* options) { return modelWithParameter(options); }

    // ---- data (before the model is shared) ----
    // Takes over the array (null with a count of 0 empties it); the box is computed when asked, the
    // stride is at least 3 and the position has a component, else it is all zero. Indices that no
    // longer fit are dropped.
    void setVertexData(float* vertices, uint32_t floatCount, bool computeBox);
    // Copies, then setVertexData; a count of 0 does nothing.
    void setVertexDataCopy(const float* vertices, uint32_t floatCount, bool computeBox);
    // Takes over the array. NResultInvalidArguments (logged) when an index does not fit the vertex
    // data: the array is freed and the model keeps no indices.
    NResult setIndexData(uint32_t* indices, uint32_t count);
    // Copies, then setIndexData; a count of 0 does nothing.
    NResult setIndexDataCopy(const uint32_t* indices, uint32_t count);
    // Widens 16-bit indices into a new array, then setIndexData; a count of 0 leaves no indices.
    NResult setIndexData16(const uint16_t* indices, uint32_t count);

    // ---- the buffer ----
    // True when the model has a buffer; otherwise makes it through the state manager and joins the
    // manager's registry. Without a state manager nothing is made and the answer is false.
    bool prepareWithStateManager(NGLStateManager* stateManager);
    // The buffer's recreate with the model's data; −1 without a buffer.
    NResult recreateBuffer();
    // The buffer releases its device objects; the buffer object stays.
    void releaseBuffer();
    // −1 without a buffer or its state manager. OpenGL and Metal release the buffer (0); Direct3D
    // passes the buffer's own answer on.
    NResult prepareForReset();
    // −1 without a buffer or its state manager. OpenGL and Metal make a new buffer (0, or −1 when none
    // results); Direct3D passes the buffer's own answer on.
    NResult restoreAfterReset();

    const NGLVertexFormat& vertexFormat() const { return format_; }
    const float* vertexData() const { return vertices_; }
    float* mutableVertexData() { return vertices_; }
    uint32_t vertexFloatCount() const { return vertexFloatCount_; }
    const uint32_t* indexData() const { return indices_; }
    uint32_t indexCount() const { return indexCount_; }
    // Whole vertex records in the data.
    uint64_t recordCount() const;
    const NGLBBox& boundingBox() const { return box_; }
    NGLVertexBuffer* vertexBuffer() const { return buffer_; }  // borrowed, may be null

    // Leaves the state manager's registry, then destroys the model.
    void destroy() override;

protected:
    explicit NGLModel(const NGLVertexFormat& format) : format_(format) {}
    // Frees both arrays and releases the buffer.
    ~NGLModel() override;

private:
    // Whether every index's record lies inside the vertex data.
    bool indicesFit(const uint32_t* indices, uint32_t count) const;
    NRef<NGLVertexBuffer> makeBuffer(NGLStateManager* stateManager);
    void setBuffer(NGLVertexBuffer* buffer);

    NGLVertexBuffer* buffer_ = nullptr;  // retained
    uint32_t vertexFloatCount_ = 0;
    uint32_t indexCount_ = 0;
    float* vertices_ = nullptr;    // owned
    uint32_t* indices_ = nullptr;  // owned
    NGLBBox box_;
    NGLVertexFormat format_;
};

// The unit sphere centred on the origin: positions, normals (equal to the positions) and texture
// coordinates, vertex format type 5 with 8 floats per record. Rings run from the north pole down;
// each ring has segments + 1 vertices (the last closes the seam at s = 1), followed by one vertex per
// segment at each pole. No bounding box.
class NGLSphereModel : public NGLModel {
    N_OBJECT(NGLSphereModel)
public:
    // Fewer than 3 rings or no segment give a sphere model without data.
    static NRef<NGLSphereModel> sphereWithSegmentsAndRings(uint32_t segments, uint32_t rings);
    static NRef<NGLSphereModel> sphereWithSegments(int32_t segments);
    void* cast(const char* token) override;
    // sphereWithSegments of the parameter's int value when it is a number, else of 32.
    NRef<NGLModel> modelWithParameter(NObject* parameter) override;

protected:
    NGLSphereModel();
    ~NGLSphereModel() override = default;
};

// The key of a derived model: a model type and a parameter (any object, retained, may be null).
// Immutable.
class NGLModelKey : public NObject {
    N_OBJECT(NGLModelKey)
public:
    NGLModelKey(int32_t type, NObject* parameter);
    static NRef<NGLModelKey> keyWithType(int32_t type, NObject* parameter);
    void* cast(const char* token) override;
    // Another model key of the same type whose parameter equals this one's, or with no parameter on
    // either side.
    bool isEqual(MObject* other) override;
    // Without a parameter the type; with one, parameter hash + 31 × type + 22103 (64-bit, the type
    // sign-extended).
    uint64_t hash() override;

    int32_t type() const { return type_; }
    NObject* parameter() const { return parameter_.get(); }  // borrowed

protected:
    ~NGLModelKey() override;

private:
    const int32_t type_;
    NRef<NObject> parameter_;
};
