#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NError.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "support/TestText.h"

namespace {

TEST(ResultNames, KnownCodesHaveTheirFixedTexts) {
    struct Case {
        NResult code;
        const char* name;
    } cases[] = {
        {0, "OK"},
        {-1, "Fail"},
        {-2, "Timeout"},
        {-6, "Incomlete"},
        {-10, "Insufficient data"},
        {-102, "Socket: Empty"},
        {-103, "EOF"},
        {-107, "Socket: Host is down"},
        {-131, "Zlib buf error"},
        {-504, "File: readonlyfs"},
        {-506, "File: no such file or directory"},
        {-553, "Service: already running"},
        {-605, "HTTP: no internet connection"},
        {-1002, "FB: decoder internal error"},
        {-2002, "RFBClient: management application is open"},
        {-2050, "RFBClient: auth failed"},
        {-2111, "SSH: file not found"},
        {-10001, "GS: wrong machineuid"},
        {-10055, "GS: no tunnels can be connected"},
    };
    for (const Case& c : cases) EXPECT_STREQ(nresultName(c.code), c.name) << c.code;
}

TEST(ResultNames, OtherCodesAreUnknown) {
    for (NResult code : {-11, 1, -10004, -108, -2107, INT32_MIN, INT32_MAX})
        EXPECT_STREQ(nresultName(code), "Unknown") << code;
}

TEST(Error, MadeFromADescriptionHasCodeMinusOneAndAnswersThatString) {
    NRef<NString> host = NString::stringWithUTF8String("Host is not set");
    NRef<NError> error = NError::errorWithDescription(host.get());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -1);
    NRef<NString> described = error->localizedDescription();
    EXPECT_EQ(described.get(), host.get());  // the same string object
    NRef<NDictionary> info = error->userInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->count(), 1u);
}

TEST(Error, WithoutUserInfoDescribesItsCode) {
    NRef<NError> error = NError::errorWithCode(-506, nullptr);
    EXPECT_EQ(text(error->description().get()), "<NError: -506>");
    EXPECT_EQ(text(error->localizedDescription().get()), "<NError: -506>");
    EXPECT_FALSE(error->userInfo());
    EXPECT_EQ(text(NError::errorWithCode(-104, nullptr)->description().get()), "<NError: -104>");
}

TEST(Error, UserInfoDescriptionFollowsTheCodeAndIsRetainedNotCopied) {
    NRef<NDictionary> info = NDictionary::dictionaryWithObjectForKey(NSTR("v"), NSTR("k"));
    uint32_t before = info->retainCount();
    NRef<NError> error = NError::errorWithCode(-3, info.get());
    EXPECT_EQ(info->retainCount(), before + 1);
    EXPECT_EQ(error->userInfo().get(), info.get());
    EXPECT_EQ(text(error->description().get()), "<NError: -3" + text(info->description().get()) + ">");
    // No human-readable text: the description stands in.
    EXPECT_EQ(text(error->localizedDescription().get()), text(error->description().get()));
}

TEST(Error, AValueThatIsNoStringDoesNotCountAsDescription) {
    NRef<NDictionary> info =
        NDictionary::dictionaryWithObjectForKey(NDictionary::dictionary().get(), kNErrorHumanReadableTag);
    NRef<NError> error = NError::errorWithCode(-9, info.get());
    EXPECT_EQ(text(error->localizedDescription().get()), text(error->description().get()));
}

TEST(Error, EqualityIsIdentity) {
    NRef<NError> a = NError::errorWithCode(-2, nullptr);
    NRef<NError> b = NError::errorWithCode(-2, nullptr);
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_TRUE(a->isEqual(a.get()));
    EXPECT_NE(a->hash(), b->hash());
    EXPECT_TRUE(ncast<NError>(a.get()));
    EXPECT_FALSE(a->copy());
}

TEST(Exception, DescriptionRunsTheSetPartsTogetherWithoutClosingBracket) {
    NRef<NException> named = NException::exceptionWithNameReasonUserInfo(NSTR("Name"), nullptr, nullptr);
    EXPECT_EQ(text(named->description().get()), "<NException Name");
    NRef<NException> full = NException::exceptionWithNameReasonUserInfo(NSTR("N"), NSTR("R"), nullptr);
    EXPECT_EQ(text(full->description().get()), "<NException NR");
    NRef<NException> empty = NException::init();
    EXPECT_EQ(text(empty->description().get()), "<NException ");
    EXPECT_FALSE(empty->name());
    EXPECT_EQ(text(full->reason().get()), "R");
}

}  // namespace
