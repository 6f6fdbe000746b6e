// The geometry of the render core and the scene graph: a four-float vector (points, colours, shader
// constants), a rotation quaternion and a 4×4 float matrix (world, view, projection and texture
// transforms). Plain values: no count, no token, copied by value, aligned to 16 bytes.
//
// Matrix layout. Sixteen floats m[0]..m[15] in memory order. Read as row-major, the translation is the
// last row (m[12], m[13], m[14]) and a row vector v transforms as v·M, so in A·B the matrix A acts
// first; read as column-major, the same memory is M with vectors as columns (v' = M·v) and the
// translation in the last column. Both readings give the same formula on the array:
//   v'[i] = m[i]·v[0] + m[i+4]·v[1] + m[i+8]·v[2] + m[i+12]·v[3]
//   (A multiply B)[i + 4j] = Σk A[i + 4k]·B[k + 4j]
// and `translate`, `scale` and the rotations fold the new transform in so that it acts on a point
// before the matrix it is folded into. In either reading `a.multiply(b)` transforms a point by b
// first and then by a (in the row-major reading the array product above is B·A).
//
// Arithmetic is single precision; square roots and trigonometry are taken in double and rounded.
// Nothing guards against zero lengths or singular matrices: those give non-finite results.
#pragma once

#include <cstdint>

#include "ngl/NGLTimingFunction.h"

constexpr double kNGLPi = 3.14159265358979323846;

struct alignas(16) NGLVector4 {
    float x, y, z, w;

    NGLVector4() : x(0), y(0), z(0), w(1) {}
    NGLVector4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}

    // Results of the x, y, z operations are points (w = 1) unless said otherwise.
    NGLVector4 add(const NGLVector4& b) const { return NGLVector4(x + b.x, y + b.y, z + b.z, 1.0f); }
    void addInPlace(const NGLVector4& b) {
        x += b.x;
        y += b.y;
        z += b.z;
    }
    NGLVector4 subtract(const NGLVector4& b) const { return NGLVector4(x - b.x, y - b.y, z - b.z, 1.0f); }
    void subtractInPlace(const NGLVector4& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
    }
    // Keeps w.
    NGLVector4 scale(float s) const { return NGLVector4(s * x, s * y, s * z, w); }
    void scaleInPlace(float s) {
        x *= s;
        y *= s;
        z *= s;
    }
    // All four components, exactly; a NaN never compares equal.
    bool isEqual(const NGLVector4& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    bool isNotEqual(const NGLVector4& b) const { return !isEqual(b); }
    float dot(const NGLVector4& b) const { return x * b.x + y * b.y + z * b.z; }
    NGLVector4 cross(const NGLVector4& b) const {
        return NGLVector4(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x, 1.0f);
    }
    float length() const;
    float lengthSquared() const { return x * x + y * y + z * z; }
    // x, y, z divided by the length in place; w unchanged.
    void normalize();
    // Radians.
    float angleTo(const NGLVector4& b) const;
    NGLVector4 lerp(const NGLVector4& b, float t) const;
    // x, y, z each through the timing curve; w = 1.
    NGLVector4 interpolate(const NGLVector4& b, float t, const NGLTimingFunction& timing) const;
    // "{ %f, %f, %f, %f }" through the debug printer.
    void print() const;
    void printWithPrefix(const char* prefix) const;

    // The scene graph's two-operand forms.
    static NGLVector4 interpolate(const NGLVector4& start, const NGLVector4& target, float t,
                                  const NGLTimingFunction& timing) {
        return start.interpolate(target, t, timing);
    }
    static NGLVector4 subtract(const NGLVector4& a, const NGLVector4& b) { return a.subtract(b); }
    static NGLVector4 cross(const NGLVector4& a, const NGLVector4& b) { return a.cross(b); }
    static float angleTo(const NGLVector4& a, const NGLVector4& b) { return a.angleTo(b); }
};

struct alignas(16) NGLQuaternion {
    float x, y, z, w;

    NGLQuaternion() : x(0), y(0), z(0), w(1) {}
    NGLQuaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

    static NGLQuaternion quaternionWithVector(const NGLVector4& v, float w) {
        return NGLQuaternion(v.x, v.y, v.z, w);
    }
    // The (unnormalised) rotation taking u to v; (0, 0, 1, 0) for opposite directions.
    static NGLQuaternion rotationBetween(const NGLVector4& u, const NGLVector4& v);

    float norm() const { return x * x + y * y + z * z + w * w; }
    float length() const;
    void normalize();
    NGLQuaternion conjugate() const { return NGLQuaternion(-x, -y, -z, w); }
    NGLQuaternion inverse() const;
    float dot(const NGLQuaternion& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    NGLQuaternion add(const NGLQuaternion& b) const {
        return NGLQuaternion(x + b.x, y + b.y, z + b.z, w + b.w);
    }
    void addInPlace(const NGLQuaternion& b) { *this = add(b); }
    NGLQuaternion subtract(const NGLQuaternion& b) const {
        return NGLQuaternion(x - b.x, y - b.y, z - b.z, w - b.w);
    }
    void subtractInPlace(const NGLQuaternion& b) { *this = subtract(b); }
    // The Hamilton product this·b.
    NGLQuaternion multiply(const NGLQuaternion& b) const;
    void multiplyInPlace(const NGLQuaternion& b) { *this = multiply(b); }
    NGLQuaternion scale(float s) const { return NGLQuaternion(x * s, y * s, z * s, w * s); }
    void scaleInPlace(float s) { *this = scale(s); }
    NGLQuaternion divide(float s) const { return NGLQuaternion(x / s, y / s, z / s, w / s); }
    void divideInPlace(float s) { *this = divide(s); }
    // (1 − t)·a + t·b on all four components, not normalised.
    NGLQuaternion lerp(const NGLQuaternion& b, float t) const;
    void print() const;
    void printWithPrefix(const char* prefix) const;
};

struct alignas(16) NGLMatrix4 {
    float m[16];

    // The identity.
    NGLMatrix4() { setIdentity(); }

    static NGLMatrix4 identityMatrix() { return NGLMatrix4(); }
    void setIdentity();
    void initWithMatrix(const NGLMatrix4& other) { *this = other; }
    void initWithMatrix(const float values[16]) { setValues(values); }
    void initWithValues(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                        float m8, float m9, float m10, float m11, float m12, float m13, float m14, float m15);
    void initTranslation(float tx, float ty, float tz);
    void initScale(float sx, float sy, float sz);
    void initScaleTranslation(float sx, float sy, float sz, float tx, float ty, float tz);
    // About the axis (x, y, z), not normalised; radians.
    void initRotation(float angle, float ax, float ay, float az);
    void initRotationX(float angle);
    void initRotationY(float angle);
    void initRotationZ(float angle);
    // The three rotations with the opposite sine pattern (see eulerAngles, its inverse).
    void initEulerRotation(float ax, float ay, float az);
    void initPerspective(float fovy, float aspect, float nearDepth, float farDepth);
    void initFrustum(float left, float right, float bottom, float top, float nearDepth, float farDepth);
    void initOrthographic(float left, float right, float bottom, float top, float nearDepth, float farDepth);
    void initWithQuaternion(const NGLQuaternion& q);
    // The sprite camera's projection: the same matrix as initScaleTranslation.
    void initProjection(float sx, float sy, float sz, float tx, float ty, float tz) {
        initScaleTranslation(sx, sy, sz, tx, ty, tz);
    }

    // The array product of the layout note: b acts on a point first, then this. `out` may be this or b.
    void multiply(const NGLMatrix4& b, NGLMatrix4* out) const;
    NGLMatrix4 multiply(const NGLMatrix4& b) const {
        NGLMatrix4 out;
        multiply(b, &out);
        return out;
    }
    void multiplyInPlace(const NGLMatrix4& b) { multiply(b, this); }
    void translate(float tx, float ty, float tz);
    void scale(float sx, float sy, float sz);
    void rotate(float angle, float ax, float ay, float az);
    void rotateX(float angle);
    void rotateY(float angle);
    void rotateZ(float angle);
    void lookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX,
                float upY, float upZ);
    void assign(const NGLMatrix4& b) { *this = b; }
    void setValues(const float values[16]);
    void copyTo(NGLMatrix4* out) const { *out = *this; }

    float determinant() const;
    // Adjugate divided by the determinant, unguarded.
    void inverse(NGLMatrix4* out) const;
    NGLMatrix4 inverse() const {
        NGLMatrix4 out;
        inverse(&out);
        return out;
    }
    void transpose(NGLMatrix4* out) const;
    // The inverse-transpose of the upper-left 3×3 block packed into out[0..8] (column order), out[15] = 1,
    // the rest 0; all zero but out[15] when that block is singular.
    void normalMatrix(NGLMatrix4* out) const;
    // The same nine floats only.
    void normalMatrix(float out[9]) const;
    bool isEqual(const NGLMatrix4& b) const;
    bool isNotEqual(const NGLMatrix4& b) const { return !isEqual(b); }
    // v becomes v transformed by the matrix, all four components, no division by w.
    void transformVector(NGLVector4* v) const;
    // Transformed, divided by w (x, y, z), then mapped to a viewport of that size (y not flipped).
    void projectPoint(NGLVector4* v, double width, double height) const;
    // The inverse mapping; pass the inverse of the projecting matrix.
    void unprojectPoint(NGLVector4* v, double width, double height) const;
    void lerp(const NGLMatrix4& b, float t, NGLMatrix4* out) const;
    // Element by element through the timing curve; no decomposition.
    void interpolate(const NGLMatrix4& b, float t, const NGLTimingFunction& timing, NGLMatrix4* out) const;
    static NGLMatrix4 interpolate(const NGLMatrix4& start, const NGLMatrix4& target, float t,
                                  const NGLTimingFunction& timing) {
        NGLMatrix4 out;
        start.interpolate(target, t, timing, &out);
        return out;
    }
    // Every element but the projective ones (m[3], m[7], m[11], m[15]) times s.
    void scaleXYZRows(float s);
    // Each group of four consecutive elements divided by its four-component length.
    void normalizeColumns();
    // Writes the rotation block (m[0..2], m[4..6], m[8..10]) only; any non-zero length.
    void setRotationFromQuaternion(const NGLQuaternion& q);
    // The unnormalised trace method: a scalar multiple of the rotation's quaternion.
    NGLQuaternion toQuaternion() const;
    float scaleX() const;
    float scaleY() const;
    float scaleZ() const;
    float translationX() const { return m[12]; }
    float translationY() const { return m[13]; }
    float translationZ() const { return m[14]; }
    void eulerAngles(float* ax, float* ay, float* az) const;
    void print() const;
    void printWithPrefix(const char* prefix) const;
};
