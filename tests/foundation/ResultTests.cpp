#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "support/TestText.h"

namespace {

// A function answering a code, as the callers in the tree see one.
NResult answer(int32_t code) {
    return code;
}

// Answers the value or the failure through NResultOr, as creators with a reason do.
NResultOr<NRef<NString>> textFor(int32_t code) {
    if (code < 0) return NResult(code);
    return NString::stringWithUTF8String("made");
}

TEST(Result, ConvertsToAndFromItsCodeAndComparesAsANumber) {
    static_assert(sizeof(NResult) == sizeof(int32_t), "a result is just its code");
    static_assert(NResultOK.code() == 0 && NResultFail.code() == -1 && NResultFileNotFound == -506,
                  "the names keep their values");
    static_assert(!std::is_trivially_copyable_v<NResult>, "a result never passes through \"...\"");
    struct Case {
        int32_t code;
        bool ok;
        bool failed;
    } cases[] = {{0, true, false},         {-1, false, true}, {-506, false, true},
                 {INT32_MIN, false, true}, {1, false, false}, {INT32_MAX, false, false}};
    for (const Case& c : cases) {
        NResult r = answer(c.code);
        int32_t back = r;
        EXPECT_EQ(back, c.code);
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.isOK(), c.ok) << c.code;
        EXPECT_EQ(r.failed(), c.failed) << c.code;
        EXPECT_EQ(r < 0, c.failed) << c.code;
        EXPECT_TRUE(r == c.code && c.code == r && !(r != c.code));
        EXPECT_EQ(r == NResultOK, c.ok);
        EXPECT_EQ(NResultOK != r, !c.ok);
        EXPECT_EQ(static_cast<int64_t>(c.code) == r, true);  // widened on either side
    }
    EXPECT_LT(NResultFileNotFound, NResultFail);
    EXPECT_EQ(NResultSocketEmpty, NResultEmpty);
    NResult assigned;
    EXPECT_TRUE(assigned.isOK());  // a default result is success
    assigned = -5;
    EXPECT_EQ(assigned, NResultInvalidArguments);
    assigned = NResultEOF;
    EXPECT_EQ(-assigned, 103);
}

TEST(Result, SwitchesOnTheNamedCodes) {
    auto classify = [](NResult r) {
        switch (r) {
            case NResultOK:
                return "ok";
            case NResultSocketEmpty:  // also NResultEmpty
                return "later";
            case NResultEOF:
            case NResultSocketResetByPeer:
                return "ended";
            default:
                return r.failed() ? "failed" : "other";
        }
    };
    struct Case {
        NResult code;
        const char* kind;
    } cases[] = {{NResultOK, "ok"},
                 {NResultEmpty, "later"},
                 {-103, "ended"},
                 {NResultSocketResetByPeer, "ended"},
                 {NResultTimeout, "failed"},
                 {7, "other"}};
    for (const Case& c : cases) EXPECT_STREQ(classify(c.code), c.kind) << c.code.code();
}

TEST(ResultNames, NamedCodesAndPlainNumbersGiveTheSameText) {
    struct Case {
        NResult named;
        int32_t number;
        const char* name;
    } cases[] = {{NResultOK, 0, "OK"},
                 {NResultEOF, -103, "EOF"},
                 {NResultFileNotFound, -506, "File: no such file or directory"},
                 {NResultSSLSelfSignedCertificate, -12003, "Unknown"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(nresultName(c.named), c.name);
        EXPECT_STREQ(nresultName(c.number), c.name);
        EXPECT_STREQ(nresultName(answer(c.number)), c.name);
    }
}

TEST(ResultOr, HoldsTheValueOrTheFailure) {
    NResultOr<NRef<NString>> made = textFor(0);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.result(), NResultOK);
    EXPECT_EQ(text(made.value().get()), "made");
    NRef<NString> fallback(NSTR("fallback"));
    EXPECT_EQ(made.valueOr(fallback).get(), made.value().get());

    struct Case {
        NResult failure;
        NResult reported;
    } cases[] = {{NResultNotFound, NResultNotFound},
                 {NResultSSLInvalidCommonName, NResultSSLInvalidCommonName},
                 {NResultOK, NResultFail},  // no value and no failure cannot read as success
                 {12, NResultFail}};
    for (const Case& c : cases) {
        NResultOr<NRef<NString>> missing = c.failure;
        EXPECT_FALSE(missing.ok()) << c.failure.code();
        EXPECT_EQ(missing.result(), c.reported) << c.failure.code();
        EXPECT_EQ(missing.valueOr(fallback).get(), fallback.get());
        EXPECT_FALSE(missing.valueOr(nullptr));
    }
}

TEST(ResultOr, ValuesThatConvertFromIntegersStayValues) {
    // Only an NResult makes a failure: an int is a value, even a negative one.
    struct Case {
        NResultOr<int64_t> held;
        bool ok;
        int64_t value;
    } cases[] = {{int64_t{-5}, true, -5}, {0, true, 0}, {NResultTimeout, false, 42}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.held.ok(), c.ok);
        EXPECT_EQ(c.held.valueOr(42), c.value);
    }
    NResultOr<std::string> moved = std::string("moved out");
    std::string taken = std::move(moved).value();
    EXPECT_EQ(taken, "moved out");
}

TEST(ResultOrDeathTest, ReadingTheValueOfAFailureStops) {
    NResultOr<NRef<NString>> missing = textFor(NResultNotFound);
    EXPECT_DEATH((void)missing.value(), "NResultOr.*-9");
}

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
