// The value classes: in-between values in single precision, time offsets, and the plain holders.
#include <gtest/gtest.h>

#include "foundation/containers/NNumber.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLStateTransactionEntry.h"
#include "ngl/scene/NGLValues.h"

namespace {

const NGLTimingFunction kUniform;

TEST(NGLValues, PointsSizesRectsAndBoxesInterpolateComponentByComponent) {
    NRef<NGLNPointValue> from = NGLNPointValue::valueWithPoint(NPoint{0, 0});
    NRef<NObject> mid =
        from->interpolateTo(NGLNPointValue::valueWithPoint(NPoint{10, 20}).get(), 0.25f, kUniform);
    NGLNPointValue* point = ncast<NGLNPointValue>(mid.get());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->point().x, 2.5);
    EXPECT_EQ(point->point().y, 5.0);

    NRef<NObject> size = NGLNSizeValue::valueWithSize(NSize{2, 4})
                             ->interpolateTo(NGLNSizeValue::valueWithSize(NSize{4, 8}).get(), 0.5f, kUniform);
    EXPECT_EQ(ncast<NGLNSizeValue>(size.get())->size().height, 6.0);

    NRef<NObject> rect = NGLRectValue::valueWithRect(NRect{{0, 0}, {10, 10}})
                             ->interpolateTo(NGLRectValue::valueWithRect(NRect{{10, 20}, {30, 50}}).get(),
                                             0.5f, NGLTimingFunction::power(2));
    NRect r = ncast<NGLRectValue>(rect.get())->rect();
    EXPECT_EQ(r.origin.x, 2.5);  // 10 · 0.25: each on its own through the curve
    EXPECT_EQ(r.size.height, 20.0);

    NRef<NObject> box =
        NGLBBoxValue::valueWithBox(NGLBBox(0, 0, 0, 1, 1, 1))
            ->interpolateTo(NGLBBoxValue::valueWithBox(NGLBBox(2, 4, 6, 3, 5, 7)).get(), 0.5f, kUniform);
    NGLBBox b = ncast<NGLBBoxValue>(box.get())->box();
    EXPECT_EQ(b.z, 3.0);
    EXPECT_EQ(b.depth, 4.0);
}

TEST(NGLValues, InBetweenValuesCarrySinglePrecisionOnly) {
    NRef<NGLNPointValue> big = NGLNPointValue::valueWithPoint(NPoint{16777217, 0});
    NRef<NObject> mid =
        big->interpolateTo(NGLNPointValue::valueWithPoint(NPoint{16777217, 0}).get(), 0.5f, kUniform);
    EXPECT_EQ(ncast<NGLNPointValue>(mid.get())->point().x, 16777216.0);
}

TEST(NGLValues, VectorsSetWOneAndTransformsAverageElementWise) {
    NRef<NObject> v = NGLVectorValue::valueWithFloats(0, 0, 0, 0)
                          ->interpolateTo(NGLVectorValue::valueWithFloats(1, 1, 1, 0).get(), 0.5f, kUniform);
    NGLVector4 vector = ncast<NGLVectorValue>(v.get())->vector();
    EXPECT_EQ(vector.x, 0.5f);
    EXPECT_EQ(vector.w, 1.0f);
    NGLMatrix4 half;
    half.initRotationZ(3.14159265f);
    NRef<NObject> t = NGLTransformValue::valueWithMatrix(NGLMatrix4())
                          ->interpolateTo(NGLTransformValue::valueWithMatrix(half).get(), 0.5f, kUniform);
    const NGLMatrix4& m = ncast<NGLTransformValue>(t.get())->matrix();
    EXPECT_NEAR(m.m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[5], 0.0f, 1e-6f);
    EXPECT_EQ(m.m[10], 1.0f);
}

TEST(NGLValues, FloatArraysInterpolateOverTheShorterCount) {
    const float six[6] = {0, 1, 2, 3, 4, 5};
    const float four[4] = {10, 11, 12, 13};
    NRef<NObject> mid = NGLFloatArrayValue::valueWithFloats(six, 6)->interpolateTo(
        NGLFloatArrayValue::valueWithFloats(four, 4).get(), 0.5f, kUniform);
    NGLFloatArrayValue* array = ncast<NGLFloatArrayValue>(mid.get());
    ASSERT_EQ(array->count(), 4u);
    EXPECT_EQ(array->floatAtIndex(3), 8.0f);
    NRef<NObject> empty =
        NGLFloatArrayValue::valueWithFloats(nullptr, 3)
            ->interpolateTo(NGLFloatArrayValue::valueWithFloats(four, 4).get(), 0.5f, kUniform);
    EXPECT_EQ(ncast<NGLFloatArrayValue>(empty.get())->count(), 0u);
}

TEST(NGLValues, ATargetOfAnotherClassIsAnsweredUnchanged) {
    NRef<NGLRectValue> foreign = NGLRectValue::valueWithRect(NRect{{1, 1}, {1, 1}});
    NRef<NObject> answer =
        NGLTransformValue::valueWithMatrix(NGLMatrix4())->interpolateTo(foreign.get(), 0.5f, kUniform);
    EXPECT_EQ(answer.get(), foreign.get());
    EXPECT_EQ(NGLNPointValue::valueWithPoint(NPoint{0, 0})->interpolateTo(nullptr, 0.5f, kUniform), nullptr);
}

TEST(NGLValues, TimeOffsetsAreTheLargestComponentAnswer) {
    NRef<NGLNPointValue> start = NGLNPointValue::valueWithPoint(NPoint{0, 0});
    NRef<NGLNPointValue> target = NGLNPointValue::valueWithPoint(NPoint{10, 10});
    EXPECT_EQ(start->timeOffsetFrom(start.get(), target.get(), 2.0f, kUniform), 0.0f);
    NRef<NGLNPointValue> current = NGLNPointValue::valueWithPoint(NPoint{5, 2});
    EXPECT_EQ(current->timeOffsetFrom(start.get(), target.get(), 2.0f, kUniform), 1.0f);
    // A component that does not move contributes 0.
    NRef<NGLNPointValue> flatTarget = NGLNPointValue::valueWithPoint(NPoint{0, 10});
    NRef<NGLNPointValue> flatCurrent = NGLNPointValue::valueWithPoint(NPoint{0, 5});
    EXPECT_EQ(flatCurrent->timeOffsetFrom(start.get(), flatTarget.get(), 4.0f, kUniform), 2.0f);
    // Foreign or missing ends answer 0.
    EXPECT_EQ(current->timeOffsetFrom(nullptr, target.get(), 2.0f, kUniform), 0.0f);
    EXPECT_EQ(
        current->timeOffsetFrom(NGLRectValue::valueWithRect(NRect{}).get(), target.get(), 2.0f, kUniform),
        0.0f);
    // Vectors include w; float arrays take the shortest count.
    NRef<NGLVectorValue> vs = NGLVectorValue::valueWithFloats(0, 0, 0, 0);
    NRef<NGLVectorValue> ve = NGLVectorValue::valueWithFloats(0, 0, 0, 10);
    EXPECT_EQ(NGLVectorValue::valueWithFloats(0, 0, 0, 5)->timeOffsetFrom(vs.get(), ve.get(), 1.0f, kUniform),
              0.5f);
    const float a[3] = {0, 0, 0}, c[2] = {10, 10}, m[1] = {3};
    NRef<NGLFloatArrayValue> fa = NGLFloatArrayValue::valueWithFloats(a, 3);
    NRef<NGLFloatArrayValue> fc = NGLFloatArrayValue::valueWithFloats(c, 2);
    EXPECT_NEAR(NGLFloatArrayValue::valueWithFloats(m, 1)->timeOffsetFrom(fa.get(), fc.get(), 1.0f, kUniform),
                0.3f, 1e-6f);
    EXPECT_EQ(
        NGLFloatArrayValue::valueWithFloats(nullptr, 0)->timeOffsetFrom(fa.get(), fc.get(), 1.0f, kUniform),
        0.0f);
}

TEST(NGLValues, TheEntryInterpolatesNumbersAndColoursItselfAndHoldsOtherStarts) {
    NRef<NObject> n = NGLStateTransactionEntry::interpolatedValue(
        NNumber::numberWithInt(0).get(), NNumber::numberWithInt(10).get(), 0.5f, kUniform);
    EXPECT_EQ(ncast<NNumber>(n.get())->floatValue(), 5.0f);
    NRef<NNumber> target = NNumber::numberWithInt(10);
    EXPECT_EQ(NGLStateTransactionEntry::interpolatedValue(nullptr, target.get(), 0.5f, kUniform).get(),
              target.get());
    NRef<NColor> colourTarget = NColor::whiteColor();
    EXPECT_EQ(NGLStateTransactionEntry::interpolatedValue(NNumber::numberWithInt(0).get(), colourTarget.get(),
                                                          0.5f, kUniform)
                  .get(),
              colourTarget.get());
    NRef<NGLBoolValue> plain = NGLBoolValue::valueWithBool(true);
    EXPECT_EQ(NGLStateTransactionEntry::interpolatedValue(
                  plain.get(), NGLBoolValue::valueWithBool(false).get(), 0.5f, kUniform)
                  .get(),
              plain.get());
    // The offset of a current colour is the largest channel answer.
    float offset = NGLStateTransactionEntry::timeOffsetOfValue(
        NColor::colorWithRGBA(0, 0, 0, 0).get(), NColor::colorWithRGBA(51, 102, 0, 0).get(),
        NColor::colorWithRGBA(255, 255, 255, 0).get(), 1.0f, kUniform);
    EXPECT_NEAR(offset, 0.4f, 1e-6f);
}

TEST(NGLValues, ValuesAreEqualOnlyToThemselvesAndCastToTheirTokens) {
    NRef<NGLNPointValue> a = NGLNPointValue::valueWithPoint(NPoint{1, 1});
    NRef<NGLNPointValue> b = NGLNPointValue::valueWithPoint(NPoint{1, 1});
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_TRUE(a->isEqual(a.get()));
    EXPECT_NE(ncast<MGLInterpolatable>(a.get()), nullptr);
    EXPECT_EQ(ncast<MGLInterpolatable>(NGLMarginValue::valueWithMargins(1, 2, 3, 4).get()), nullptr);
    NRef<NGLMarginValue> margins = NGLMarginValue::valueWithMargins(1, 2, 3, 4);
    EXPECT_EQ(margins->top(), 3.0);  // left, right, top, bottom
    EXPECT_EQ(margins->bottom(), 4.0);
    NRef<NGLPageButtonsMarginValue> page = NGLPageButtonsMarginValue::valueWithMargins(5, 6, 7);
    EXPECT_EQ(page->verticalOffset(), 7.0);
    EXPECT_EQ(NGLNIntRectValue::valueWithRect(NIntRect{{1, 2}, {3, 4}})->rect().size.height, 4);
    EXPECT_NE(ncast<NObject>(NGLNIntSizeValue::valueWithSize(NIntSize{1, 2}).get()), nullptr);
}

}  // namespace
