// Shared helpers of the property-list, XML and JSON tests: log capture, a subprocess runner, byte
// helpers and the sample graph that the cross-checks with other tools use.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "support/DebugCapture.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"
#include "support/TestText.h"

extern char** environ;

namespace plisttest {

inline NRef<NString> str(const char* utf8) {
    return NString::stringWithUTF8String(utf8);
}

// Collects the shared logger's lines while it lives.
class LogCapture {
public:
    LogCapture() : logger_(NLogger::sharedLogger()), output_(NLoggerOutputMemory::create(1000)) {
        EXPECT_EQ(logger_->addOutput(output_.get()), NResultOK);
    }
    ~LogCapture() { logger_->removeOutput(output_.get()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() {
        std::vector<std::string> out;
        NRef<NArray> lines = output_->copyLines();
        for (uint64_t i = 0; i < lines->count(); ++i) {
            NString* line = ncast<NString>(lines->objectAtIndexNoRetain(i));
            const char* text = line ? line->UTF8String() : nullptr;
            out.push_back(text ? text : "");
        }
        return out;
    }
    bool contains(const std::string& text) {
        for (const std::string& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

private:
    NRef<NLogger> logger_;
    NRef<NLoggerOutputMemory> output_;
};

// A UTC calendar time as an NDate.
inline NRef<NDate> utcDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return NDate::dateWithTimeIntervalSince1970(double(timegm(&t)));
}

// The graph of the cross-checks. kSamplePython builds the same value in Python (as FIXTURE).
inline NRef<NDictionary> sampleGraph() {
    NRef<NMutableArray> ints = NMutableArray::array();
    for (int64_t v :
         {int64_t(0), int64_t(1), int64_t(-1), int64_t(9), int64_t(10), int64_t(127), int64_t(128),
          int64_t(255), int64_t(256), int64_t(65535), int64_t(65536), int64_t(INT32_MAX),
          int64_t(INT32_MAX) + 1, int64_t(UINT32_MAX), int64_t(UINT32_MAX) + 1, INT64_MAX, int64_t(INT32_MIN),
          int64_t(INT32_MIN) - 1, INT64_MIN})
        ints->addObject(NNumber::numberWithLongLong(v).get());
    ints->addObject(NNumber::numberWithUnsignedLongLong(uint64_t(1) << 63).get());
    ints->addObject(NNumber::numberWithUnsignedLongLong(UINT64_MAX).get());

    NRef<NMutableArray> reals = NMutableArray::array();
    for (double d : {0.0, 1.5, -2.25, 0.1, 1e300, -1e-300, 5e-324, 3.141592653589793})
        reals->addObject(NNumber::numberWithDouble(d).get());

    NRef<NMutableArray> dates = NMutableArray::array();
    dates->addObject(utcDate(2001, 1, 1).get());
    dates->addObject(utcDate(1970, 1, 1).get());
    dates->addObject(utcDate(1901, 12, 13, 20, 45, 52).get());
    dates->addObject(utcDate(1600, 2, 29, 12, 0, 1).get());
    dates->addObject(utcDate(2024, 2, 29, 23, 59, 59).get());
    dates->addObject(utcDate(2100, 1, 1).get());
    dates->addObject(utcDate(9999, 12, 31, 23, 59, 59).get());

    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    NRef<NMutableArray> data = NMutableArray::array();
    data->addObject(dataOf("").get());
    data->addObject(dataOf(std::string(1, '\0')).get());
    data->addObject(dataOf(std::string("\x00\x01\xfe\xff", 4)).get());
    data->addObject(dataOf(all + all + all).get());

    NRef<NMutableArray> strings = NMutableArray::array();
    for (const char* s : {"", "a", "plain ascii", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                          "emoji \xf0\x9f\x98\x80", "<&>\"'", "tab\tnewline\n", "xxxxxxxxxxxxxxxxxxxx"})
        strings->addObject(str(s).get());
    std::string yy;
    for (int i = 0; i < 15; ++i) yy += "\xc3\xbf";
    strings->addObject(str(yy.c_str()).get());

    NRef<NDictionary> empty = NDictionary::dictionaryWithObjectsAndKeys(
        NArray::array(), str("array"), NDictionary::dictionary(), str("dict"), str(""), str("string"),
        dataOf(""), str("data"));
    NRef<NDictionary> nested = NDictionary::dictionaryWithObjectForKey(
        NArray::arrayWithObject(NDictionary::dictionaryWithObjectForKey(
                                    NArray::arrayWithObjects(
                                        NArray::array(), NDictionary::dictionaryWithObjectForKey(
                                                             NArray::arrayWithObject(str("deep").get()).get(),
                                                             str("level3").get()))
                                        .get(),
                                    str("level2").get())
                                    .get())
            .get(),
        str("level1").get());

    return NDictionary::dictionaryWithObjectsAndKeys(
        ints, str("ints"), reals, str("reals"),
        NArray::arrayWithObjects(NNumber::trueNumber(), NNumber::falseNumber()), str("bools"), dates,
        str("dates"), data, str("data"), strings, str("strings"), empty, str("empty"), nested, str("nested"),
        str("unicode key"), str("key \xc3\xa9 \xf0\x9f\x98\x80"));
}

// The same graph in Python, and a checker: "python3 script write DIR" writes DIR/py.bin and
// DIR/py.xml with plistlib; "python3 script check FILE" exits 0 when plistlib reads FILE as FIXTURE
// (and prints the keys that differ otherwise).
constexpr const char* kSamplePython = R"PY(
import datetime, plistlib, sys
dt = datetime.datetime
FIXTURE = {
  "ints": [0, 1, -1, 9, 10, 127, 128, 255, 256, 65535, 65536, 2**31-1, 2**31, 2**32-1, 2**32, 2**63-1,
           -2**31, -2**31-1, -2**63, 2**63, 2**64-1],
  "reals": [0.0, 1.5, -2.25, 0.1, 1e300, -1e-300, 5e-324, 3.141592653589793],
  "bools": [True, False],
  "dates": [dt(2001,1,1), dt(1970,1,1), dt(1901,12,13,20,45,52), dt(1600,2,29,12,0,1),
            dt(2024,2,29,23,59,59), dt(2100,1,1), dt(9999,12,31,23,59,59)],
  "data": [b"", b"\x00", b"\x00\x01\xfe\xff", bytes(range(256)) * 3],
  "strings": ["", "a", "plain ascii", "caf\u00e9", "\u65e5\u672c\u8a9e", "emoji \U0001F600", "<&>\"'",
              "tab\tnewline\n", "x" * 20, "\u00ff" * 15],
  "empty": {"array": [], "dict": {}, "string": "", "data": b""},
  "nested": {"level1": [{"level2": [[], {"level3": ["deep"]}]}]},
  "key \u00e9 \U0001F600": "unicode key",
}

def same(a, b):
    # Exact: a bool is no integer here, and an integer no real.
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b

if sys.argv[1] == "write":
    with open(sys.argv[2] + "/py.bin", "wb") as f:
        plistlib.dump(FIXTURE, f, fmt=plistlib.FMT_BINARY)
    with open(sys.argv[2] + "/py.xml", "wb") as f:
        plistlib.dump(FIXTURE, f, fmt=plistlib.FMT_XML)
else:
    with open(sys.argv[2], "rb") as f:
        value = plistlib.load(f)
    bad = [k for k in FIXTURE if k not in value or not same(FIXTURE[k], value[k])]
    bad += [k for k in value if k not in FIXTURE]
    if bad:
        print("differs:", bad)
        sys.exit(1)
)PY";

}  // namespace plisttest
