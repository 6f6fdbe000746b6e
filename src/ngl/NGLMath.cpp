#include "ngl/NGLMath.h"

#include <cmath>

#include "foundation/core/NDebug.h"
#include "foundation/text/NString.h"

namespace {

float squareRoot(float value) {
    return static_cast<float>(std::sqrt(static_cast<double>(value)));
}

void printFour(const char* prefix, float x, float y, float z, float w) {
    if (prefix)
        ndebugPrint(NSTR("%s{ %f, %f, %f, %f }"), prefix, static_cast<double>(x), static_cast<double>(y),
                    static_cast<double>(z), static_cast<double>(w));
    else
        ndebugPrint(NSTR("{ %f, %f, %f, %f }"), static_cast<double>(x), static_cast<double>(y),
                    static_cast<double>(z), static_cast<double>(w));
}

// The 3×3 determinant of rows (a, b, c) picked from m.
float det3(float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
    return a0 * (b1 * c2 - b2 * c1) - a1 * (b0 * c2 - b2 * c0) + a2 * (b0 * c1 - b1 * c0);
}

// The minor of element (row, column) of the 4×4 matrix read as m[row + 4·column].
float minor4(const float* m, int row, int column) {
    float v[9];
    int n = 0;
    for (int j = 0; j < 4; ++j) {
        if (j == column) continue;
        for (int i = 0; i < 4; ++i) {
            if (i == row) continue;
            v[n++] = m[i + 4 * j];
        }
    }
    // v holds the 3×3 block column by column; the determinant of a matrix equals that of its transpose.
    return det3(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

}  // namespace

// ---- NGLVector4 ----

float NGLVector4::length() const {
    return squareRoot(lengthSquared());
}

void NGLVector4::normalize() {
    float l = length();
    x /= l;
    y /= l;
    z /= l;
}

float NGLVector4::angleTo(const NGLVector4& b) const {
    double lengths =
        std::sqrt(static_cast<double>(lengthSquared())) * std::sqrt(static_cast<double>(b.lengthSquared()));
    return static_cast<float>(std::acos(static_cast<double>(dot(b)) / lengths));
}

NGLVector4 NGLVector4::lerp(const NGLVector4& b, float t) const {
    float u = 1.0f - t;
    return NGLVector4(u * x + t * b.x, u * y + t * b.y, u * z + t * b.z, 1.0f);
}

NGLVector4 NGLVector4::interpolate(const NGLVector4& b, float t, const NGLTimingFunction& timing) const {
    return NGLVector4(timing.evaluate(x, b.x, t), timing.evaluate(y, b.y, t), timing.evaluate(z, b.z, t),
                      1.0f);
}

void NGLVector4::print() const {
    printFour(nullptr, x, y, z, w);
}

void NGLVector4::printWithPrefix(const char* prefix) const {
    printFour(prefix ? prefix : "", x, y, z, w);
}

// ---- NGLQuaternion ----

NGLQuaternion NGLQuaternion::rotationBetween(const NGLVector4& u, const NGLVector4& v) {
    float d = u.dot(v);
    float l = static_cast<float>(std::sqrt(static_cast<double>(u.lengthSquared() * v.lengthSquared())));
    if (d / l + 1.0f < 1e-5f) return NGLQuaternion(0, 0, 1, 0);
    NGLVector4 c = u.cross(v);
    return NGLQuaternion(c.x, c.y, c.z, l + d);
}

float NGLQuaternion::length() const {
    return squareRoot(norm());
}

void NGLQuaternion::normalize() {
    *this = divide(length());
}

NGLQuaternion NGLQuaternion::inverse() const {
    return conjugate().divide(norm());
}

NGLQuaternion NGLQuaternion::multiply(const NGLQuaternion& b) const {
    // vector part a.w·bv + b.w·av + av × bv; scalar part a.w·b.w − av·bv
    return NGLQuaternion(w * b.x + b.w * x + (y * b.z - z * b.y), w * b.y + b.w * y + (z * b.x - x * b.z),
                         w * b.z + b.w * z + (x * b.y - y * b.x), w * b.w - (x * b.x + y * b.y + z * b.z));
}

NGLQuaternion NGLQuaternion::lerp(const NGLQuaternion& b, float t) const {
    float u = 1.0f - t;
    return NGLQuaternion(u * x + t * b.x, u * y + t * b.y, u * z + t * b.z, u * w + t * b.w);
}

void NGLQuaternion::print() const {
    printFour(nullptr, x, y, z, w);
}

void NGLQuaternion::printWithPrefix(const char* prefix) const {
    printFour(prefix ? prefix : "", x, y, z, w);
}

// ---- NGLMatrix4: builders ----

void NGLMatrix4::setIdentity() {
    for (float& e : m) e = 0.0f;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void NGLMatrix4::initWithValues(float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                                float m7, float m8, float m9, float m10, float m11, float m12, float m13,
                                float m14, float m15) {
    const float values[16] = {m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15};
    setValues(values);
}

void NGLMatrix4::setValues(const float values[16]) {
    for (int i = 0; i < 16; ++i) m[i] = values[i];
}

void NGLMatrix4::initTranslation(float tx, float ty, float tz) {
    setIdentity();
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
}

void NGLMatrix4::initScale(float sx, float sy, float sz) {
    initScaleTranslation(sx, sy, sz, 0, 0, 0);
}

void NGLMatrix4::initScaleTranslation(float sx, float sy, float sz, float tx, float ty, float tz) {
    for (float& e : m) e = 0.0f;
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
    m[12] = tx;
    m[13] = ty;
    m[14] = tz;
    m[15] = 1.0f;
}

void NGLMatrix4::initRotation(float angle, float ax, float ay, float az) {
    float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    float t = 1.0f - c;
    for (float& e : m) e = 0.0f;
    m[0] = ax * ax * t + c;
    m[1] = ax * ay * t - az * s;
    m[2] = ax * az * t + ay * s;
    m[4] = ax * ay * t + az * s;
    m[5] = ay * ay * t + c;
    m[6] = ay * az * t - ax * s;
    m[8] = ax * az * t - ay * s;
    m[9] = ay * az * t + ax * s;
    m[10] = az * az * t + c;
    m[15] = 1.0f;
}

void NGLMatrix4::initRotationX(float angle) {
    float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    for (float& e : m) e = 0.0f;
    m[0] = 1.0f;
    m[5] = c;
    m[6] = -s;
    m[9] = s;
    m[10] = c;
    m[15] = 1.0f;
}

void NGLMatrix4::initRotationY(float angle) {
    float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    for (float& e : m) e = 0.0f;
    m[0] = c;
    m[2] = s;
    m[5] = 1.0f;
    m[8] = -s;
    m[10] = c;
    m[15] = 1.0f;
}

void NGLMatrix4::initRotationZ(float angle) {
    float c = static_cast<float>(std::cos(static_cast<double>(angle)));
    float s = static_cast<float>(std::sin(static_cast<double>(angle)));
    for (float& e : m) e = 0.0f;
    m[0] = c;
    m[1] = -s;
    m[4] = s;
    m[5] = c;
    m[10] = 1.0f;
    m[15] = 1.0f;
}

void NGLMatrix4::initEulerRotation(float ax, float ay, float az) {
    float sa = static_cast<float>(std::sin(static_cast<double>(ax)));
    float ca = static_cast<float>(std::cos(static_cast<double>(ax)));
    float sb = static_cast<float>(std::sin(static_cast<double>(ay)));
    float cb = static_cast<float>(std::cos(static_cast<double>(ay)));
    float sc = static_cast<float>(std::sin(static_cast<double>(az)));
    float cc = static_cast<float>(std::cos(static_cast<double>(az)));
    for (float& e : m) e = 0.0f;
    m[0] = cb * cc;
    m[1] = cc * sa * sb + ca * sc;
    m[2] = sa * sc - ca * cc * sb;
    m[4] = -cb * sc;
    m[5] = ca * cc - sa * sb * sc;
    m[6] = ca * sb * sc + cc * sa;
    m[8] = sb;
    m[9] = -cb * sa;
    m[10] = ca * cb;
    m[15] = 1.0f;
}

void NGLMatrix4::initPerspective(float fovy, float aspect, float nearDepth, float farDepth) {
    double half = static_cast<double>(fovy) / 2.0;
    float g = static_cast<float>(std::cos(half) / std::sin(half));
    for (float& e : m) e = 0.0f;
    m[0] = g / aspect;
    m[5] = g;
    m[10] = (nearDepth + farDepth) / (nearDepth - farDepth);
    m[11] = -1.0f;
    m[14] = 2.0f * farDepth * nearDepth / (nearDepth - farDepth);
}

void NGLMatrix4::initFrustum(float left, float right, float bottom, float top, float nearDepth,
                             float farDepth) {
    for (float& e : m) e = 0.0f;
    m[0] = 2.0f * nearDepth / (right - left);
    m[5] = 2.0f * nearDepth / (top - bottom);
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    m[10] = -(farDepth + nearDepth) / (farDepth - nearDepth);
    m[11] = -1.0f;
    m[14] = -2.0f * farDepth * nearDepth / (farDepth - nearDepth);
}

void NGLMatrix4::initOrthographic(float left, float right, float bottom, float top, float nearDepth,
                                  float farDepth) {
    for (float& e : m) e = 0.0f;
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[10] = -2.0f / (farDepth - nearDepth);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[14] = -(farDepth + nearDepth) / (farDepth - nearDepth);
    m[15] = 1.0f;
}

void NGLMatrix4::initWithQuaternion(const NGLQuaternion& q) {
    setIdentity();
    setRotationFromQuaternion(q);
}

// ---- NGLMatrix4: operations ----

void NGLMatrix4::multiply(const NGLMatrix4& b, NGLMatrix4* out) const {
    float r[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            r[i + 4 * j] = m[i] * b.m[4 * j] + m[i + 4] * b.m[1 + 4 * j] + m[i + 8] * b.m[2 + 4 * j] +
                           m[i + 12] * b.m[3 + 4 * j];
    out->setValues(r);
}

void NGLMatrix4::translate(float tx, float ty, float tz) {
    NGLMatrix4 t;
    t.initTranslation(tx, ty, tz);
    multiplyInPlace(t);
}

void NGLMatrix4::scale(float sx, float sy, float sz) {
    NGLMatrix4 t;
    t.initScale(sx, sy, sz);
    multiplyInPlace(t);
}

void NGLMatrix4::rotate(float angle, float ax, float ay, float az) {
    NGLMatrix4 t;
    t.initRotation(angle, ax, ay, az);
    multiplyInPlace(t);
}

void NGLMatrix4::rotateX(float angle) {
    NGLMatrix4 t;
    t.initRotationX(angle);
    multiplyInPlace(t);
}

void NGLMatrix4::rotateY(float angle) {
    NGLMatrix4 t;
    t.initRotationY(angle);
    multiplyInPlace(t);
}

void NGLMatrix4::rotateZ(float angle) {
    NGLMatrix4 t;
    t.initRotationZ(angle);
    multiplyInPlace(t);
}

void NGLMatrix4::lookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ,
                        float upX, float upY, float upZ) {
    NGLVector4 f(centreX - eyeX, centreY - eyeY, centreZ - eyeZ, 1.0f);
    f.normalize();
    NGLVector4 up(upX, upY, upZ, 1.0f);
    up.normalize();
    NGLVector4 s = f.cross(up);
    NGLVector4 u = s.cross(f);
    NGLMatrix4 view;
    for (float& e : view.m) e = 0.0f;
    view.m[0] = s.x;
    view.m[4] = s.y;
    view.m[8] = s.z;
    view.m[1] = u.x;
    view.m[5] = u.y;
    view.m[9] = u.z;
    view.m[2] = -f.x;
    view.m[6] = -f.y;
    view.m[10] = -f.z;
    view.m[15] = 1.0f;
    multiplyInPlace(view);
    translate(-eyeX, -eyeY, -eyeZ);
}

float NGLMatrix4::determinant() const {
    // Expansion along the first row (elements m[4j]).
    float d = 0.0f;
    for (int j = 0; j < 4; ++j) {
        float cofactor = minor4(m, 0, j);
        d += (j % 2 == 0 ? 1.0f : -1.0f) * m[4 * j] * cofactor;
    }
    return d;
}

void NGLMatrix4::inverse(NGLMatrix4* out) const {
    float det = determinant();
    float r[16];
    // inverse(row i, column j) = cofactor(row j, column i) / det
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            float sign = ((i + j) % 2 == 0) ? 1.0f : -1.0f;
            r[i + 4 * j] = sign * minor4(m, j, i) / det;
        }
    out->setValues(r);
}

void NGLMatrix4::transpose(NGLMatrix4* out) const {
    float r[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) r[i + 4 * j] = m[j + 4 * i];
    out->setValues(r);
}

void NGLMatrix4::normalMatrix(float out[9]) const {
    float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[8] * m[6]) +
                m[2] * (m[4] * m[9] - m[8] * m[5]);
    if (det == 0.0f) {
        for (int i = 0; i < 9; ++i) out[i] = 0.0f;
        return;
    }
    float r = 1.0f / det;
    out[0] = (m[5] * m[10] - m[6] * m[9]) * r;
    out[1] = (m[8] * m[6] - m[4] * m[10]) * r;
    out[2] = (m[4] * m[9] - m[8] * m[5]) * r;
    out[3] = (m[2] * m[9] - m[1] * m[10]) * r;
    out[4] = (m[0] * m[10] - m[2] * m[8]) * r;
    out[5] = (m[1] * m[8] - m[0] * m[9]) * r;
    out[6] = (m[1] * m[6] - m[2] * m[5]) * r;
    out[7] = (m[2] * m[4] - m[0] * m[6]) * r;
    out[8] = (m[0] * m[5] - m[1] * m[4]) * r;
}

void NGLMatrix4::normalMatrix(NGLMatrix4* out) const {
    float nine[9];
    normalMatrix(nine);
    float r[16] = {};
    for (int i = 0; i < 9; ++i) r[i] = nine[i];
    r[15] = 1.0f;
    out->setValues(r);
}

bool NGLMatrix4::isEqual(const NGLMatrix4& b) const {
    for (int i = 0; i < 16; ++i)
        if (m[i] != b.m[i]) return false;
    return true;
}

void NGLMatrix4::transformVector(NGLVector4* v) const {
    float x = v->x, y = v->y, z = v->z, w = v->w;
    v->x = m[0] * x + m[4] * y + m[8] * z + m[12] * w;
    v->y = m[1] * x + m[5] * y + m[9] * z + m[13] * w;
    v->z = m[2] * x + m[6] * y + m[10] * z + m[14] * w;
    v->w = m[3] * x + m[7] * y + m[11] * z + m[15] * w;
}

void NGLMatrix4::projectPoint(NGLVector4* v, double width, double height) const {
    transformVector(v);
    v->x /= v->w;
    v->y /= v->w;
    v->z /= v->w;
    v->x = static_cast<float>(width * 0.5 * (static_cast<double>(v->x) + 1.0));
    v->y = static_cast<float>(height * 0.5 * (static_cast<double>(v->y) + 1.0));
    v->z = (v->z + 1.0f) * 0.5f;
}

void NGLMatrix4::unprojectPoint(NGLVector4* v, double width, double height) const {
    v->x = static_cast<float>(2.0 * static_cast<double>(v->x) / width - 1.0);
    v->y = static_cast<float>(2.0 * static_cast<double>(v->y) / height - 1.0);
    v->z = 2.0f * v->z - 1.0f;
    transformVector(v);
}

void NGLMatrix4::lerp(const NGLMatrix4& b, float t, NGLMatrix4* out) const {
    float u = 1.0f - t;
    float r[16];
    for (int k = 0; k < 16; ++k) r[k] = u * m[k] + t * b.m[k];
    out->setValues(r);
}

void NGLMatrix4::interpolate(const NGLMatrix4& b, float t, const NGLTimingFunction& timing,
                             NGLMatrix4* out) const {
    float r[16];
    for (int k = 0; k < 16; ++k) r[k] = timing.evaluate(m[k], b.m[k], t);
    out->setValues(r);
}

void NGLMatrix4::scaleXYZRows(float s) {
    for (int k = 0; k < 16; ++k)
        if (k % 4 != 3) m[k] *= s;
}

void NGLMatrix4::normalizeColumns() {
    for (int g = 0; g < 16; g += 4) {
        float l = squareRoot(m[g] * m[g] + m[g + 1] * m[g + 1] + m[g + 2] * m[g + 2] + m[g + 3] * m[g + 3]);
        for (int k = 0; k < 4; ++k) m[g + k] /= l;
    }
}

void NGLMatrix4::setRotationFromQuaternion(const NGLQuaternion& q) {
    float n = q.norm();
    float s = 2.0f / n;
    float x = q.x, y = q.y, z = q.z, w = q.w;
    m[0] = 1.0f - s * (y * y + z * z);
    m[1] = s * (x * y - w * z);
    m[2] = s * (x * z + w * y);
    m[4] = s * (x * y + w * z);
    m[5] = 1.0f - s * (x * x + z * z);
    m[6] = s * (y * z - w * x);
    m[8] = s * (x * z - w * y);
    m[9] = s * (y * z + w * x);
    m[10] = 1.0f - s * (x * x + y * y);
}

NGLQuaternion NGLMatrix4::toQuaternion() const {
    float tr = m[0] + m[5] + m[10];
    if (tr > 0.0f) return NGLQuaternion(m[9] - m[6], m[2] - m[8], m[4] - m[1], tr + 1.0f);
    if (m[0] > m[5] && m[0] > m[10])
        return NGLQuaternion(m[0] + 1.0f - m[5] - m[10], m[4] + m[1], m[8] + m[2], m[9] - m[6]);
    if (m[5] > m[10]) return NGLQuaternion(m[1] + m[4], m[5] + 1.0f - m[0] - m[10], m[6] + m[9], m[2] - m[8]);
    return NGLQuaternion(m[2] + m[8], m[6] + m[9], m[10] + 1.0f - m[0] - m[5], m[4] - m[1]);
}

float NGLMatrix4::scaleX() const {
    return squareRoot(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
}

float NGLMatrix4::scaleY() const {
    return squareRoot(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
}

float NGLMatrix4::scaleZ() const {
    return squareRoot(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
}

void NGLMatrix4::eulerAngles(float* ax, float* ay, float* az) const {
    if (m[8] >= 1.0f) {
        *ax = static_cast<float>(std::atan2(static_cast<double>(m[1]), static_cast<double>(m[5])));
        *ay = 1.5707964f;
        *az = 0.0f;
    } else if (m[8] <= -1.0f) {
        *ax = -static_cast<float>(std::atan2(static_cast<double>(m[1]), static_cast<double>(m[5])));
        *ay = -1.5707964f;
        *az = 0.0f;
    } else {
        *ax = static_cast<float>(std::atan2(static_cast<double>(-m[9]), static_cast<double>(m[10])));
        *ay = static_cast<float>(std::asin(static_cast<double>(m[8])));
        *az = static_cast<float>(std::atan2(static_cast<double>(-m[4]), static_cast<double>(m[0])));
    }
}

void NGLMatrix4::print() const {
    printWithPrefix(nullptr);
}

void NGLMatrix4::printWithPrefix(const char* prefix) const {
    double d[16];
    for (int i = 0; i < 16; ++i) d[i] = static_cast<double>(m[i]);
    const char* body =
        "{\n    { %f, %f, %f, %f }\n    { %f, %f, %f, %f }\n    { %f, %f, %f, %f }\n    { %f, %f, %f, %f "
        "}\n}";
    if (prefix)
        ndebugPrint(NSTR("%s{\n    { %f, %f, %f, %f }\n    { %f, %f, %f, %f }\n    { %f, %f, %f, %f }\n    { "
                         "%f, %f, %f, %f }\n}"),
                    prefix, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12],
                    d[13], d[14], d[15]);
    else
        ndebugPrint(NString::constantStringNoRetain(body), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7],
                    d[8], d[9], d[10], d[11], d[12], d[13], d[14], d[15]);
}
