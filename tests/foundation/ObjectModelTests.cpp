#include <gtest/gtest.h>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

namespace {

class MProbeA : public virtual MObject {
    N_INTERFACE(MProbeA)
public:
    virtual int a() = 0;
};

class MProbeB : public virtual MObject {
    N_INTERFACE(MProbeB)
public:
    virtual int b() = 0;
};

// A class with two interfaces; counts its destructions.
class NProbe : public NObject, public MProbeA, public MProbeB {
    N_OBJECT(NProbe)
public:
    explicit NProbe(int* destroyed = nullptr) : destroyed_(destroyed) {}
    void* cast(const char* token) override {
        N_CAST_AS(NProbe)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MProbeA)
        N_CAST_AS(MProbeB)
        return nullptr;
    }
    int a() override { return 1; }
    int b() override { return 2; }

protected:
    ~NProbe() override {
        if (destroyed_) ++*destroyed_;
    }

private:
    int* destroyed_;
};

class NProbeChild : public NProbe {
    N_OBJECT(NProbeChild)
public:
    using NProbe::NProbe;
    void* cast(const char* token) override {
        N_CAST_AS(NProbeChild)
        return NProbe::cast(token);
    }
};

TEST(ObjectModel, NewObjectCountsZeroUntilRetained) {
    int destroyed = 0;
    NProbe* raw = new NProbe(&destroyed);
    EXPECT_EQ(raw->retainCount(), 0u);
    {
        NRef<NProbe> ref = NRef<NProbe>::adoptNew(raw);
        EXPECT_EQ(raw->retainCount(), 1u);
    }
    EXPECT_EQ(destroyed, 1);
}

#ifndef NDEBUG
// Debug builds stop at the first retain of a new object that did not go through nnew or adoptNew: a
// plain pointer that became a reference by accident.
TEST(ObjectModelDeathTest, FirstRetainWithoutAdoptionStops) {
    struct Case {
        const char* what;
        void (*take)(NProbe* fresh);
    } cases[] = {
        {"a reference made from the plain pointer", [](NProbe* fresh) { NRef<NProbe> ref(fresh); }},
        {"a retain by hand", [](NProbe* fresh) { fresh->retain(); }},
        {"through an interface pointer", [](NProbe* fresh) { static_cast<MObject*>(fresh)->retain(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.take(new NProbe(nullptr)), "first retain of an object that was never adopted");
    }
}
#endif

TEST(ObjectModel, AdoptedObjectsMayBeRetainedFromPlainPointers) {
    int destroyed = 0;
    NRef<NProbe> adopted = nadoptNew(new NProbe(&destroyed));
    NProbe* borrowed = adopted.get();
    {
        NRef<NProbe> second(borrowed);  // an existing object: a plain new reference
        EXPECT_EQ(borrowed->retainCount(), 2u);
    }
    adopted.reset();
    EXPECT_EQ(destroyed, 1);
    // Null is adopted as null.
    EXPECT_FALSE(nadoptNew<NProbe>(nullptr));
}

TEST(ObjectModel, CastAnswersByTokenAddress) {
    NRef<NProbeChild> child = nnew<NProbeChild>();
    NObject* header = child.get();
    EXPECT_EQ(ncast<NProbeChild>(header), child.get());
    EXPECT_EQ(ncast<NProbe>(header), static_cast<NProbe*>(child.get()));
    EXPECT_EQ(header->cast(NObject::kClass), static_cast<void*>(header));

    // The same text at another address is another token.
    static const char sameText[] = "NProbeChild";
    EXPECT_EQ(header->cast(sameText), nullptr);
    EXPECT_EQ(header->cast("NString"), nullptr);
    EXPECT_STREQ(header->className(), "NProbeChild");
}

TEST(ObjectModel, InterfaceCastsAnswerSubObjects) {
    NRef<NProbe> probe = nnew<NProbe>();
    MProbeA* a = ncast<MProbeA>(probe.get());
    MProbeB* b = ncast<MProbeB>(probe.get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(static_cast<void*>(a), static_cast<void*>(b));
    EXPECT_NE(static_cast<void*>(b), static_cast<void*>(probe.get()));
    EXPECT_EQ(a->a(), 1);
    EXPECT_EQ(b->b(), 2);

    // Every part maps back to the header; "MObject" answers the same part from anywhere.
    MObject* root = ncast<MObject>(probe.get());
    for (MObject* part : {static_cast<MObject*>(a), static_cast<MObject*>(b), root}) {
        EXPECT_EQ(part->self(), probe.get());
        EXPECT_EQ(ncast<MObject>(part), root);
        EXPECT_EQ(ncast<NProbe>(part), probe.get());
        EXPECT_STREQ(part->className(), "NProbe");
    }
    // A cross cast between interfaces works through the object.
    EXPECT_EQ(ncast<MProbeB>(a), b);
}

TEST(ObjectModel, CountingThroughInterfacePointers) {
    int destroyed = 0;
    NRef<NProbe> probe = nnew<NProbe>(&destroyed);
    {
        NRef<MProbeB> viaInterface(ncast<MProbeB>(probe.get()));
        EXPECT_EQ(probe->retainCount(), 2u);
        EXPECT_EQ(viaInterface->retainCount(), 2u);
    }
    EXPECT_EQ(probe->retainCount(), 1u);
    probe->retain();
    EXPECT_EQ(probe->releaseAndCount(), 1u);
    probe = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, RefCopyMoveAndSelfAssignmentKeepCounts) {
    int destroyed = 0;
    NRef<NProbe> a = nnew<NProbe>(&destroyed);
    NProbe* raw = a.get();

    NRef<NProbe> b(a);
    EXPECT_EQ(raw->retainCount(), 2u);

    // Assigning a reference to itself, or to another reference of the same object, keeps the object.
    NRef<NProbe>& alias = a;
    a = alias;
    EXPECT_EQ(raw->retainCount(), 2u);
    a = b;
    EXPECT_EQ(raw->retainCount(), 2u);

    NRef<NProbe> c(std::move(b));
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(raw->retainCount(), 2u);

    NRef<NProbe> d;
    d = std::move(c);
    EXPECT_EQ(c.get(), nullptr);
    EXPECT_EQ(raw->retainCount(), 2u);

    // Conversion to a base reference retains once more; moving into one does not.
    NRef<NObject> base(d);
    EXPECT_EQ(raw->retainCount(), 3u);
    NRef<NObject> movedBase(std::move(d));
    EXPECT_EQ(raw->retainCount(), 3u);

    a = nullptr;
    base = nullptr;
    EXPECT_EQ(destroyed, 0);
    movedBase.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(ObjectModel, AssigningAnotherObjectReleasesTheOld) {
    int destroyedA = 0, destroyedB = 0;
    NRef<NProbe> ref = nnew<NProbe>(&destroyedA);
    ref = nnew<NProbe>(&destroyedB);
    EXPECT_EQ(destroyedA, 1);
    EXPECT_EQ(destroyedB, 0);
    NProbe* raw = ref.detach();
    EXPECT_EQ(raw->retainCount(), 1u);
    NRef<NProbe> adopted = NRef<NProbe>::adopt(raw);
    EXPECT_EQ(raw->retainCount(), 1u);
}

TEST(ObjectModel, DefaultOperations) {
    NRef<NObject> one = nnew<NObject>();
    NRef<NObject> two = nnew<NObject>();
    EXPECT_EQ(one->hash(), static_cast<uint64_t>(reinterpret_cast<uintptr_t>(one.get())));
    EXPECT_TRUE(one->isEqual(one.get()));
    EXPECT_FALSE(one->isEqual(two.get()));
    EXPECT_FALSE(one->isEqual(nullptr));
    EXPECT_EQ(one->copy().get(), nullptr);
    EXPECT_EQ(one->mutableCopy().get(), nullptr);
    NRef<NString> description = one->description();
    ASSERT_TRUE(description);
    EXPECT_TRUE(description->isEqual(NSTR("NObject")));

    NRef<NProbeChild> child = nnew<NProbeChild>();
    EXPECT_TRUE(child->description()->isEqual(NSTR("NProbeChild")));
}

TEST(ObjectModel, EqualOrBothNull) {
    NRef<NObject> one = nnew<NObject>();
    NRef<NObject> two = nnew<NObject>();
    EXPECT_TRUE(nisEqualObjectsOrBothNull(nullptr, nullptr));
    EXPECT_FALSE(nisEqualObjectsOrBothNull(nullptr, one.get()));
    EXPECT_FALSE(nisEqualObjectsOrBothNull(one.get(), nullptr));
    EXPECT_TRUE(nisEqualObjectsOrBothNull(one.get(), one.get()));
    EXPECT_FALSE(nisEqualObjects(one.get(), two.get()));
}

}  // namespace
