// The video output base: what its cast answers, for a renderer's output built on it.
#include <gtest/gtest.h>

#include "media/video/NVideoOut.h"

namespace {

class CountingOut : public NVideoOut {
    N_OBJECT(CountingOut)
public:
    void* cast(const char* token) override {
        N_CAST_AS(CountingOut)
        return NVideoOut::cast(token);
    }
    NResult setSourceType(NMediaType*) override { return NResultOK; }
    NResult writeSample(NMediaSample*, uint32_t) override {
        NLockGuard guard(lock_);
        ++written;
        return NResultOK;
    }
    int written = 0;
};

TEST(VideoOut, CastsToItsInterfaceNamesAsAMediaDest) {
    NRef<CountingOut> out = nnew<CountingOut>();
    MMediaDest* dest = static_cast<MMediaDest*>(out.get());
    EXPECT_EQ(ncast<NVideoOut>(out.get()), static_cast<NVideoOut*>(out.get()));
    EXPECT_EQ(out->cast(kNVideoOutInterface), static_cast<void*>(dest));
    EXPECT_EQ(ncast<MMediaDest>(out.get()), dest);
    EXPECT_EQ(ncast<MObject>(out.get()), static_cast<MObject*>(dest));
    EXPECT_EQ(ncast<CountingOut>(static_cast<MObject*>(dest)), out.get());
    EXPECT_EQ(ncast<MMediaSourcePull>(out.get()), nullptr);
    EXPECT_EQ(dest->writeSample(nullptr, 0), NResultOK);
    EXPECT_EQ(out->written, 1);
}

}  // namespace
