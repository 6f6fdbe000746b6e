// The shader repository and effect keys: key equality and hashing, variants made once per key, and
// the filling by shader creators, in which a later creator of the chain wins.
#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NClassRegistry.h"
#include "foundation/text/NString.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLEffectKey.h"
#include "ngl/NGLShaderRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"

namespace {

NRef<NDictionary> options(const char* name, const char* value) {
    NRef<NString> key = NString::stringWithUTF8String(name), text = NString::stringWithUTF8String(value);
    return NDictionary::dictionaryWithObjectForKey(text.get(), key.get());
}

NRef<NGLEffect> sourceEffect(uint32_t type, const char* source) {
    NRef<NString> text = NString::stringWithUTF8String(source);
    return NGLEffect::effectWithCode(type, NGLEffectSourceCode::codeWithSource(text.get(), nullptr).get());
}

std::string sourceOf(NGLEffect* effect) {
    auto* code = effect ? ncast<NGLEffectSourceCode>(effect->code()) : nullptr;
    return code ? code->source()->UTF8String() : "(none)";
}

TEST(NGLEffectKeys, MissingAndEmptyOptionsAreTheSameAndEqualKeysHashAlike) {
    NRef<NDictionary> empty = NDictionary::dictionary();
    NRef<NDictionary> a = options("A", "1"), sameA = options("A", "1"), b = options("B", "1");
    NRef<NGLEffectKey> bare = NGLEffectKey::keyWithType(3, nullptr);
    NRef<NGLEffectKey> emptied = NGLEffectKey::keyWithType(3, empty.get());
    NRef<NGLEffectKey> withA = NGLEffectKey::keyWithType(3, a.get());
    NRef<NGLEffectKey> withSameA = NGLEffectKey::keyWithType(3, sameA.get());
    NRef<NGLEffectKey> withB = NGLEffectKey::keyWithType(3, b.get());
    NRef<NGLEffectKey> otherType = NGLEffectKey::keyWithType(4, nullptr);
    struct Case {
        const char* name;
        NGLEffectKey* left;
        MObject* right;
        bool equal;
    };
    const Case cases[] = {
        {"missing and empty", bare.get(), emptied.get(), true},
        {"empty and missing", emptied.get(), bare.get(), true},
        {"equal dictionaries", withA.get(), withSameA.get(), true},
        {"other options", withA.get(), withB.get(), false},
        {"options and none", withA.get(), bare.get(), false},
        {"none and options", bare.get(), withA.get(), false},
        {"other type", bare.get(), otherType.get(), false},
        {"not a key", bare.get(), a.get(), false},
        {"null", bare.get(), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left->isEqual(c.right), c.equal);
        if (c.equal) {
            EXPECT_EQ(c.left->hash(), ncast<NGLEffectKey>(c.right)->hash());
        }
    }
    EXPECT_EQ(bare->hash(), 3u);
    EXPECT_EQ(emptied->hash(), 3u);
    EXPECT_EQ(withA->hash(), a->hash() + 31 * 3 + 22103);
}

TEST(NGLShaderRepos, AVariantIsMadeOnceAndKeptUnderItsKey) {
    NRef<NGLShaderRepo> repo = NGLShaderRepo::repository();
    NRef<NGLEffect> base = sourceEffect(2, "plain");
    repo->registerEffect(base.get());
    EXPECT_EQ(repo->effectForType(2), base);
    EXPECT_EQ(repo->effectForType(3), nullptr);
    NRef<NGLEffectKey> key = NGLEffectKey::keyWithType(2, options("MASK", "1").get());
    NRef<NGLEffectKey> equal = NGLEffectKey::keyWithType(2, options("MASK", "1").get());
    NRef<NGLEffect> variant = repo->effectForKey(key.get());
    ASSERT_NE(variant, nullptr);
    EXPECT_NE(variant, base);
    EXPECT_EQ(repo->effectForKey(equal.get()), variant);
    EXPECT_EQ(repo->count(), 2u);
    auto* code = ncast<NGLEffectSourceCode>(variant->code());
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(options("MASK", "1")->isEqual(code->defines()));
    // No options and nothing kept, no effect of the type, or no key: nothing.
    EXPECT_EQ(repo->effectForKey(NGLEffectKey::keyWithType(2, nullptr).get()), nullptr);
    EXPECT_EQ(repo->effectForKey(NGLEffectKey::keyWithType(9, options("X", "1").get()).get()), nullptr);
    EXPECT_EQ(repo->effectForKey(nullptr), nullptr);
    EXPECT_EQ(repo->count(), 2u);
    repo->removeAllEffects();
    EXPECT_EQ(repo->effectForType(2), nullptr);
}

// Three creators: two for Direct3D 11 (the first registers types 1 and 2, the last type 1 again) and
// one for Direct3D 9 between them.
template <int32_t Backend, int Tag>
class TestCreator : public NGLShaderCreator {
public:
    void registerEffects(NGLShaderRepo* repository) override {
        std::string prefix = "creator " + std::to_string(Tag) + " type ";
        repository->registerEffect(sourceEffect(1, (prefix + "1").c_str()).get());
        if (Tag == 1) repository->registerEffect(sourceEffect(2, (prefix + "2").c_str()).get());
    }
    int32_t backend() override { return Backend; }
};

constexpr char kFirst[] = "TestCreatorFirst";
constexpr char kOther[] = "TestCreatorOther";
constexpr char kLast[] = "TestCreatorLast";

TEST(NGLShaderRepos, CreatorsOfTheBackEndFillTheRepositoryAndALaterOneWins) {
    NRef<NClassRegistry> registry = NClassRegistry::create();
    registry->registerImplementation(kFirst, NGLShaderCreator::kClass,
                                     &nclassFactoryCreate<TestCreator<kNGLBackendDirect3D11, 1>>, 1);
    registry->registerImplementation(kOther, NGLShaderCreator::kClass,
                                     &nclassFactoryCreate<TestCreator<kNGLBackendDirect3D9, 2>>, 2);
    registry->registerImplementation(kLast, NGLShaderCreator::kClass,
                                     &nclassFactoryCreate<TestCreator<kNGLBackendDirect3D11, 3>>, 3);
    NRef<NGLShaderRepo> direct3D11 = NGLShaderRepo::repository();
    EXPECT_EQ(direct3D11->registerEffectsOfCreators(kNGLBackendDirect3D11, registry.get()), 2);
    EXPECT_EQ(sourceOf(direct3D11->effectForType(1).get()), "creator 3 type 1");
    EXPECT_EQ(sourceOf(direct3D11->effectForType(2).get()), "creator 1 type 2");
    NRef<NGLShaderRepo> direct3D9 = NGLShaderRepo::repository();
    EXPECT_EQ(direct3D9->registerEffectsOfCreators(kNGLBackendDirect3D9, registry.get()), 1);
    EXPECT_EQ(sourceOf(direct3D9->effectForType(1).get()), "creator 2 type 1");
    EXPECT_EQ(direct3D9->effectForType(2), nullptr);
    NRef<NGLShaderRepo> openGL = NGLShaderRepo::repository();
    EXPECT_EQ(openGL->registerEffectsOfCreators(kNGLBackendOpenGL, registry.get()), 0);
    EXPECT_EQ(openGL->count(), 0u);
}

}  // namespace
