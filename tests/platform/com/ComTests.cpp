// The COM-style base: reference counts and interface queries, the holder, the class registry, GUID
// text, task memory and automatic-reset events.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/NCom.h"
#include "support/Waiting.h"

namespace {

class MFirst : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual int first() = 0;
};
class MSecond : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual int second() = 0;
};
const NComGUID MFirst::kIID = {0x1, 0x2, 0x3, {1, 2, 3, 4, 5, 6, 7, 8}};
const NComGUID MSecond::kIID = {0x1, 0x2, 0x3, {1, 2, 3, 4, 5, 6, 7, 9}};
const NComGUID kTestClass = {0xDEADBEEF, 0xABCD, 0x0123, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

std::atomic<int> gLive{0};

class Both final : public NComObject<MFirst, MSecond> {
public:
    Both() { ++gLive; }
    int first() override { return 1; }
    int second() override { return 2; }

protected:
    ~Both() override { --gLive; }
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MFirst::kIID) return static_cast<MFirst*>(this);
        if (iid == MSecond::kIID) return static_cast<MSecond*>(this);
        return nullptr;
    }
};

NComResult createBoth(const NComGUID& iid, void** out) {
    auto* made = new Both;
    NComResult result = made->queryInterface(iid, out);
    made->release();
    return result;
}

TEST(ComObjects, CountsQueriesAndHolders) {
    {
        NComPtr<MFirst> first = NComPtr<MFirst>::adopt(new Both);
        EXPECT_EQ(gLive.load(), 1);
        NComPtr<MSecond> second = first.query<MSecond>();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->second(), 2);
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(first->queryInterface(NComGUID{}, &none), kNComNoInterface);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(first->queryInterface(MFirst::kIID, nullptr), kNComPointer);
        NComPtr<MFirst> copy = first;
        first.reset();
        EXPECT_EQ(gLive.load(), 1);  // the copy and the second interface hold it
        copy.reset();
        EXPECT_EQ(gLive.load(), 1);
    }
    EXPECT_EQ(gLive.load(), 0);
}

TEST(ComObjects, TheClassRegistryCreatesRegisteredClassesOnly) {
    NComPtr<MSecond> made;
    EXPECT_EQ(ncomCreateInstance(kTestClass, MSecond::kIID, made.putVoid()), kNComClassNotRegistered);
    ncomRegisterClass(kTestClass, &createBoth);
    EXPECT_TRUE(ncomIsClassRegistered(kTestClass));
    ASSERT_EQ(ncomCreateInstance(kTestClass, MSecond::kIID, made.putVoid()), kNComOK);
    EXPECT_EQ(made->second(), 2);
    made.reset();
    EXPECT_EQ(gLive.load(), 0);
    ncomRegisterClass(kTestClass, nullptr);
    EXPECT_FALSE(ncomIsClassRegistered(kTestClass));
    EXPECT_EQ(ncomCreateInstance(kTestClass, MSecond::kIID, nullptr), kNComPointer);
}

TEST(ComObjects, GUIDTextTaskMemoryAndResults) {
    EXPECT_EQ(kTestClass.string(), "DEADBEEF-ABCD-0123-FEDC-BA9876543210");
    EXPECT_TRUE(MFirst::kIID < MSecond::kIID);
    EXPECT_NE(MFirst::kIID, MSecond::kIID);
    char16_t* text = ncomTaskStringCopy(u"endpoint");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"endpoint");
    ncomTaskMemFree(text);
    EXPECT_TRUE(ncomFailed(kNComFail));
    EXPECT_TRUE(ncomSucceeded(kNComFalse));
}

TEST(ComEvent, ASetWakesOneWaitAndResets) {
    NComEvent event;
    EXPECT_EQ(event.wait(1), NComEvent::kTimedOut);
    event.set();
    EXPECT_EQ(event.wait(0), NComEvent::kSignalled);
    EXPECT_EQ(event.wait(1), NComEvent::kTimedOut);  // reset by the wait that saw it
    std::atomic<bool> woke{false};
    std::thread waiter([&] { woke = event.wait(60000) == NComEvent::kSignalled; });
    event.set();
    waiter.join();
    EXPECT_TRUE(woke.load());
}

}  // namespace
