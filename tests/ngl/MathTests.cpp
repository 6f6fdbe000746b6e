// Vectors, quaternions and matrices against matrices worked out by hand (in the comments).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "ngl/NGLMath.h"
#include "support/DebugCapture.h"

namespace {

constexpr float kPi = 3.14159265358979f;

void expectMatrix(const NGLMatrix4& m, const std::array<float, 16>& expected, float tolerance = 1e-6f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected[i], tolerance) << "element " << i;
}

void expectVector(const NGLVector4& v, float x, float y, float z, float w, float tolerance = 1e-6f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
    EXPECT_NEAR(v.w, w, tolerance);
}

TEST(NGLVector, PointOperationsSetWOneWhileScaleKeepsIt) {
    NGLVector4 a(1, 2, 3, 7), b(4, 5, 6, 9);
    expectVector(a.add(b), 5, 7, 9, 1);
    expectVector(a.subtract(b), -3, -3, -3, 1);
    // (2·6 − 3·5, 3·4 − 1·6, 1·5 − 2·4) = (−3, 6, −3)
    expectVector(a.cross(b), -3, 6, -3, 1);
    expectVector(a.lerp(b, 0.5f), 2.5f, 3.5f, 4.5f, 1);
    expectVector(a.scale(2), 2, 4, 6, 7);
    EXPECT_EQ(a.dot(b), 32.0f);
    EXPECT_EQ(NGLVector4(3, 4, 0, 1).length(), 5.0f);
    EXPECT_NEAR(NGLVector4(1, 0, 0, 1).angleTo(NGLVector4(0, 2, 0, 1)), kPi / 2, 1e-6f);
    NGLVector4 c = a;
    c.addInPlace(b);
    expectVector(c, 5, 7, 9, 7);
    EXPECT_EQ(NGLVector4().w, 1.0f);
}

TEST(NGLVector, ZeroLengthAndNaNAreNotGuarded) {
    NGLVector4 zero(0, 0, 0, 1);
    zero.normalize();
    EXPECT_FALSE(std::isfinite(zero.x));
    NGLVector4 withNaN(NAN, 0, 0, 1);
    EXPECT_FALSE(withNaN.isEqual(withNaN));
    EXPECT_TRUE(withNaN.isNotEqual(withNaN));
}

TEST(NGLVector, InterpolateRunsXYZThroughTheCurveAndSetsWOne) {
    NGLVector4 v = NGLVector4(0, 0, 0, 0).interpolate(NGLVector4(1, 1, 1, 0), 0.5f, NGLTimingFunction());
    expectVector(v, 0.5f, 0.5f, 0.5f, 1.0f);
}

TEST(NGLQuaternion, RotationBetweenOppositeAndEqualVectors) {
    NGLQuaternion opposite = NGLQuaternion::rotationBetween(NGLVector4(1, 0, 0, 1), NGLVector4(-1, 0, 0, 1));
    EXPECT_EQ(opposite.x, 0.0f);
    EXPECT_EQ(opposite.z, 1.0f);
    EXPECT_EQ(opposite.w, 0.0f);
    NGLQuaternion same = NGLQuaternion::rotationBetween(NGLVector4(0, 1, 0, 1), NGLVector4(0, 1, 0, 1));
    EXPECT_EQ(same.x, 0.0f);
    EXPECT_EQ(same.y, 0.0f);
    EXPECT_EQ(same.z, 0.0f);
    EXPECT_EQ(same.w, 2.0f);
}

TEST(NGLQuaternion, HamiltonProductInverseAndLerp) {
    // i·j = k; (1,2,3,4)⁻¹ = (−1,−2,−3,4)/30.
    NGLQuaternion k = NGLQuaternion(1, 0, 0, 0).multiply(NGLQuaternion(0, 1, 0, 0));
    EXPECT_EQ(k.z, 1.0f);
    EXPECT_EQ(k.w, 0.0f);
    NGLQuaternion inverse = NGLQuaternion(1, 2, 3, 4).inverse();
    EXPECT_NEAR(inverse.x, -1.0f / 30, 1e-7f);
    EXPECT_NEAR(inverse.w, 4.0f / 30, 1e-7f);
    NGLQuaternion product = NGLQuaternion(1, 2, 3, 4).multiply(inverse);
    EXPECT_NEAR(product.w, 1.0f, 1e-6f);
    EXPECT_NEAR(product.x, 0.0f, 1e-6f);
    NGLQuaternion mid = NGLQuaternion(0, 0, 0, 1).lerp(NGLQuaternion(0, 0, 1, 0), 0.5f);
    EXPECT_EQ(mid.z, 0.5f);
    EXPECT_EQ(mid.w, 0.5f);
}

TEST(NGLMatrix, BuildersWriteTheElementsWorkedOutByHand) {
    NGLMatrix4 m;
    m.initScaleTranslation(2, 3, 4, 5, 6, 7);
    expectMatrix(m, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1});
    m.initRotationZ(kPi / 2);  // c = 0, s = 1: m[1] = −1, m[4] = 1
    expectMatrix(m, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    m.initRotationX(kPi / 2);  // m[6] = −1, m[9] = 1
    expectMatrix(m, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1});
    m.initRotationY(kPi / 2);  // m[2] = 1, m[8] = −1
    expectMatrix(m, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1});
    // About z through the general builder: the same as initRotationZ.
    m.initRotation(kPi / 2, 0, 0, 1);
    expectMatrix(m, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // Orthographic (0, 800, 0, 600, −1, 1): 2/800, 2/600, −1, translation (−1, −1, 0).
    m.initOrthographic(0, 800, 0, 600, -1, 1);
    expectMatrix(m, {0.0025f, 0, 0, 0, 0, 1.0f / 300, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1});
    // Perspective 90°, aspect 2, n 1, f 3: g = 1; g/2, g, (1+3)/(1−3) = −2, −1, 2·3·1/(1−3) = −3.
    m.initPerspective(kPi / 2, 2, 1, 3);
    expectMatrix(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0});
    // Frustum (−1, 1, −1, 1, 1, 3): 2n/(r−l) = 1, 1, (r+l)/(r−l) = 0, 0, −(f+n)/(f−n) = −2, −1, −2fn/(f−n) =
    // −3.
    m.initFrustum(-1, 1, -1, 1, 1, 3);
    expectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0});
}

TEST(NGLMatrix, ProductsComposeSoThatTheFoldedInTransformActsFirst) {
    // Scale by 2 then translate by (1, 0, 0): T·S applied to (1, 0, 0, 1) gives (3, 0, 0, 1).
    NGLMatrix4 m;
    m.initTranslation(1, 0, 0);
    m.scale(2, 2, 2);
    expectMatrix(m, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 0, 0, 1});
    NGLVector4 p(1, 0, 0, 1);
    m.transformVector(&p);
    expectVector(p, 3, 0, 0, 1);
    // A general product by hand: A = rows read as memory (1..16), B = a translation (10, 20, 30).
    NGLMatrix4 a, b, out;
    a.initWithValues(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    b.initTranslation(10, 20, 30);
    a.multiply(b, &out);
    // out[12 + i] = a[i]·10 + a[4 + i]·20 + a[8 + i]·30 + a[12 + i]
    expectMatrix(out, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 393, 454, 515, 576});
    // Rotating (1, 0, 0, 1) by +90° about z gives (0, −1, 0, 1) in this layout.
    NGLMatrix4 r;
    r.initRotationZ(kPi / 2);
    NGLVector4 x(1, 0, 0, 1);
    r.transformVector(&x);
    expectVector(x, 0, -1, 0, 1);
}

TEST(NGLMatrix, InverseDeterminantTransposeAndNormalMatrix) {
    NGLMatrix4 m;
    m.initScaleTranslation(2, 4, 8, 1, 2, 3);
    EXPECT_EQ(m.determinant(), 64.0f);
    NGLMatrix4 inverse = m.inverse();
    // diag(1/2, 1/4, 1/8) and translation −(1/2, 2/4, 3/8)
    expectMatrix(inverse, {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1});
    expectMatrix(m.multiply(inverse), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);
    NGLMatrix4 t;
    NGLMatrix4 values;
    values.initWithValues(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    values.transpose(&t);
    expectMatrix(t, {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16});
    EXPECT_EQ(values.determinant(), 0.0f);
    NGLMatrix4 singular = values.inverse();  // unguarded division by zero
    EXPECT_FALSE(std::isfinite(singular.m[0]));
    // Normal matrix of the scale block: inverse-transpose diag(1/2, 1/4, 1/8) packed in nine floats.
    NGLMatrix4 normal;
    m.normalMatrix(&normal);
    expectMatrix(normal, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f, 0, 0, 0, 0, 0, 0, 1});
    NGLMatrix4 flat;
    flat.initScale(1, 0, 1);
    flat.normalMatrix(&normal);
    expectMatrix(normal, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
}

TEST(NGLMatrix, ProjectAndUnprojectMapToTheViewportWithoutFlippingY) {
    NGLMatrix4 identity;
    NGLVector4 origin(0, 0, 0, 1);
    identity.projectPoint(&origin, 800, 600);
    expectVector(origin, 400, 300, 0.5f, 1);
    identity.unprojectPoint(&origin, 800, 600);
    expectVector(origin, 0, 0, 0, 1);
    NGLVector4 corner(1, 1, 1, 1);
    identity.projectPoint(&corner, 800, 600);
    expectVector(corner, 800, 600, 1, 1);
}

TEST(NGLMatrix, QuaternionRoundTripAndEulerAngles) {
    NGLMatrix4 r;
    r.initRotationZ(kPi / 3);
    NGLQuaternion q = r.toQuaternion();  // unnormalised
    NGLMatrix4 back;
    back.initWithQuaternion(q);
    expectMatrix(
        back, {r.m[0], r.m[1], r.m[2], 0, r.m[4], r.m[5], r.m[6], 0, r.m[8], r.m[9], r.m[10], 0, 0, 0, 0, 1},
        1e-6f);
    // A 180° rotation about x (trace −1) takes a later branch of the trace method.
    r.initRotationX(kPi);
    back.initWithQuaternion(r.toQuaternion());
    for (int i : {0, 5, 10}) EXPECT_NEAR(back.m[i], r.m[i], 1e-6f);
    NGLMatrix4 e;
    e.initEulerRotation(0.3f, 0.2f, 0.1f);
    float ax, ay, az;
    e.eulerAngles(&ax, &ay, &az);
    EXPECT_NEAR(ax, 0.3f, 1e-6f);
    EXPECT_NEAR(ay, 0.2f, 1e-6f);
    EXPECT_NEAR(az, 0.1f, 1e-6f);
    // m[8] exactly 1 takes the first branch: az is 0.
    NGLMatrix4 gimbal;
    gimbal.m[8] = 1.0f;
    gimbal.eulerAngles(&ax, &ay, &az);
    EXPECT_EQ(ay, 1.5707964f);
    EXPECT_EQ(az, 0.0f);
}

TEST(NGLMatrix, InterpolationIsElementWiseWithoutDecomposition) {
    NGLMatrix4 half;
    NGLMatrix4 turned;
    turned.initRotationZ(kPi);
    NGLMatrix4::identityMatrix().interpolate(turned, 0.5f, NGLTimingFunction(), &half);
    // The mean of the identity and a half turn: the upper-left 2×2 block is zero, not a quarter turn.
    EXPECT_NEAR(half.m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(half.m[1], 0.0f, 1e-6f);
    EXPECT_NEAR(half.m[4], 0.0f, 1e-6f);
    EXPECT_NEAR(half.m[5], 0.0f, 1e-6f);
    NGLMatrix4 a, b, lerped;
    a.initTranslation(0, 0, 0);
    b.initTranslation(4, 8, 12);
    a.lerp(b, 0.25f, &lerped);
    EXPECT_EQ(lerped.translationX(), 1.0f);
    EXPECT_EQ(lerped.translationZ(), 3.0f);
}

TEST(NGLMatrix, LookAtFromTheZAxisTowardsTheOrigin) {
    // Eye (0, 0, 5), centre 0, up y: f = (0, 0, −1), s = f × up = (1, 0, 0), u = (0, 1, 0);
    // the view matrix is the identity followed by the translation (0, 0, −5).
    NGLMatrix4 m;
    m.lookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    expectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1});
}

TEST(NGLMatrix, ScaleColumnsAndPrinting) {
    NGLMatrix4 m;
    m.initScaleTranslation(3, 4, 5, 6, 7, 8);
    EXPECT_EQ(m.scaleX(), 3.0f);
    EXPECT_EQ(m.scaleZ(), 5.0f);
    m.scaleXYZRows(2);
    EXPECT_EQ(m.m[0], 6.0f);
    EXPECT_EQ(m.m[12], 12.0f);
    EXPECT_EQ(m.m[15], 1.0f);
    NGLMatrix4 c;
    c.initWithValues(3, 4, 0, 0, 0, 0, 0, 2, 1, 1, 1, 1, 0, 0, 0, 1);
    c.normalizeColumns();
    expectMatrix(c, {0.6f, 0.8f, 0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 1});
    DebugCapture capture;
    NGLVector4(1, 2, 3, 4).printWithPrefix("v=");
    NGLMatrix4().print();
    std::string text = capture.text();
    EXPECT_NE(text.find("v={ 1.000000, 2.000000, 3.000000, 4.000000 }"), std::string::npos);
    EXPECT_NE(text.find("    { 1.000000, 0.000000, 0.000000, 0.000000 }"), std::string::npos);
}

}  // namespace
