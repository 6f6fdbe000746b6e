// plistconv (tools/plistconv) against plistutil on the property-list fixtures (tests/fixtures/plist,
// written by Python's plistlib).
//
// The two converters never write the same bytes for a whole document: plistutil's XML carries a
// document type line, writes reals with 17 significant digits ("0.10000000000000001") and wraps base64
// at another width, and its binary form lays out and shares objects in its own order. What the test
// holds byte-exact is therefore the round trip through plistutil: for each fixture x and each form F,
//     ours(x, F) -> plistutil into the other form -> ours(.., F)
// must give back the bytes of ours(x, F). A dictionary's entries come out in its table order, which
// depends on the order its keys went in, and plistutil keeps the order it read while our reader
// inserts in that order: so both ends are compared as our writer's bytes of the graph rebuilt with
// every dictionary's keys inserted sorted (one insertion history for equal key sets), and, where no
// dictionary has two entries, as the files themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PlistTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NPropertyList.h"

using namespace plisttest;

namespace {

const char* const kFixtures[] = {"records.bin",   "records.xml",   "edges.bin",      "edges.xml",
                                 "top-array.bin", "top-array.xml", "top-string.bin", "top-string.xml"};

std::string fixture(const char* name) {
    return std::string(QUENDAL_PLIST_FIXTURES) + "/" + name;
}

// The graph with every dictionary rebuilt by inserting its keys in sorted order (of their UTF-8).
NRef<NObject> canonical(MObject* object) {
    if (NArray* array = ncast<NArray>(object)) {
        NRef<NMutableArray> out = NMutableArray::array();
        for (uint64_t i = 0; i < array->count(); ++i)
            out->addObject(canonical(array->objectAtIndexNoRetain(i)).get());
        return NRef<NObject>(out);
    }
    if (NDictionary* dictionary = ncast<NDictionary>(object)) {
        std::vector<std::pair<std::string, NHashNode*>> entries;
        dictionary->hashTable().forEachNode([&](NHashNode* node) {
            NString* key = ncast<NString>(node->key);
            entries.emplace_back(key ? key->stdString(NStringEncodingUTF8) : std::string(), node);
        });
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
        for (const auto& entry : entries)
            out->setObjectForKey(canonical(entry.second->value).get(), entry.second->key);
        return NRef<NObject>(out);
    }
    return NRef<NObject>(object->self());
}

// Whether some dictionary of the graph has two entries or more (whose order may differ).
bool hasOrderedEntries(MObject* object) {
    if (NArray* array = ncast<NArray>(object)) {
        for (uint64_t i = 0; i < array->count(); ++i)
            if (hasOrderedEntries(array->objectAtIndexNoRetain(i))) return true;
        return false;
    }
    if (NDictionary* dictionary = ncast<NDictionary>(object)) {
        bool ordered = dictionary->count() > 1;
        dictionary->hashTable().forEachNode(
            [&](NHashNode* node) { ordered = ordered || hasOrderedEntries(node->value); });
        return ordered;
    }
    return false;
}

class Plistconv : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        if (!haveTool("plistutil"))
            GTEST_SKIP() << "plistutil is missing (libplist-utils, scripts/packages.txt)";
    }

    // Runs plistconv; its exit status.
    int ours(const std::string& in, const std::string& out, const char* form, std::string* output = nullptr) {
        return runTool({QUENDAL_PLISTCONV, "-i", in, "-o", out, "-f", form}, output);
    }

    // Our writer's bytes of the file's graph with sorted insertion (see the top); empty when it does not
    // read.
    static std::string canonicalBytes(const std::string& path, bool xml) {
        NRef<NObject> graph =
            NPropertyList::propertyListWithContentsOfFile(NString::stringWithUTF8String(path.c_str()).get());
        if (!graph) return std::string();
        NRef<NObject> sorted = canonical(graph.get());
        NRef<NData> data =
            xml ? NPropertyList::XMLDataWithPropertyList(sorted.get())
                : NPropertyList::dataWithPropertyListFlagged(sorted.get(), kNPropertyListWriteUnique);
        return bytesOf(data.get());
    }

    TempFolder folder_{"plistconv"};
};

TEST_F(Plistconv, RoundTripThroughPlistutilGivesOurBytesBack) {
    for (const char* name : kFixtures) {
        for (bool xml : {true, false}) {
            SCOPED_TRACE(std::string(name) + (xml ? " as XML" : " as binary"));
            const char* form = xml ? "xml" : "bin";
            const char* other = xml ? "bin" : "xml";
            std::string x = folder_.file("x"), y = folder_.file("y"), z = folder_.file("z"), output;
            ASSERT_EQ(ours(fixture(name), x, form, &output), 0) << output;
            ASSERT_EQ(runTool({"plistutil", "-i", x, "-o", y, "-f", other}, &output), 0) << output;
            ASSERT_EQ(ours(y, z, form, &output), 0) << output;

            std::string expected = canonicalBytes(x, xml);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(canonicalBytes(z, xml), expected);
            NRef<NObject> graph = NPropertyList::propertyListWithContentsOfFile(folder_.nfile("x").get());
            if (!hasOrderedEntries(graph.get())) {
                EXPECT_EQ(readFile(z), readFile(x));
            }
            // What plistutil reads from our file is the fixture's value.
            NRef<NObject> original = NPropertyList::propertyListWithContentsOfFile(
                NString::stringWithUTF8String(fixture(name).c_str()).get());
            NRef<NObject> viaPlistutil =
                NPropertyList::propertyListWithContentsOfFile(folder_.nfile("y").get());
            ASSERT_TRUE(original && viaPlistutil);
            EXPECT_TRUE(original->isEqual(viaPlistutil.get()));
        }
    }
}

// Our conversion of a fixture into the other form is the document plistutil makes of it, read back.
TEST_F(Plistconv, OurConversionHoldsWhatPlistutilsDoes) {
    for (const char* name : kFixtures) {
        bool binaryIn = std::string(name).find(".bin") != std::string::npos;
        const char* form = binaryIn ? "xml" : "bin";
        SCOPED_TRACE(name);
        std::string output;
        ASSERT_EQ(ours(fixture(name), folder_.file("ours"), form, &output), 0) << output;
        ASSERT_EQ(
            runTool({"plistutil", "-i", fixture(name), "-o", folder_.file("theirs"), "-f", form}, &output), 0)
            << output;
        std::string expected = canonicalBytes(folder_.file("theirs"), !binaryIn);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(canonicalBytes(folder_.file("ours"), !binaryIn), expected);
    }
}

TEST_F(Plistconv, StandardInputAndOutput) {
    std::string output;
    ASSERT_EQ(ours(fixture("records.bin"), folder_.file("file.xml"), "xml", &output), 0) << output;
    std::string command = std::string(QUENDAL_PLISTCONV) + " -i - -o - -f xml < '" + fixture("records.bin") +
                          "' > '" + folder_.file("piped.xml") + "'";
    ASSERT_EQ(runTool({"sh", "-c", command}, &output), 0) << output;
    EXPECT_EQ(readFile(folder_.file("piped.xml")), readFile(folder_.file("file.xml")));
    // Without -f the list goes into the other form.
    ASSERT_EQ(
        runTool({QUENDAL_PLISTCONV, "-i", folder_.file("file.xml"), "-o", folder_.file("back.bin")}, &output),
        0)
        << output;
    EXPECT_EQ(readFile(folder_.file("back.bin")).compare(0, 8, "bplist00"), 0);
}

TEST_F(Plistconv, ExitStatusesAndWhatTheySay) {
    writeFile(folder_.file("not-a-list"), "<plist><dict><key>k</key></dict></plist>");
    writeFile(folder_.file("truncated.bin"), readFile(fixture("edges.bin")).substr(0, 100));
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } kCases[] = {
        {{"-h"}, 0, "usage: plistconv -i <input> -o <output>"},
        {{"-i", fixture("edges.bin")}, 2, "both -i and -o are needed"},
        {{"-i", fixture("edges.bin"), "-o", folder_.file("o"), "-f", "json"}, 2, "unknown form json"},
        {{"-i", fixture("edges.bin"), "-o", folder_.file("o"), "-x", "1"}, 2, "unknown option -x"},
        {{"-i", fixture("edges.bin"), "-o"}, 2, "a value is missing after -o"},
        {{"-i", folder_.file("missing"), "-o", folder_.file("o")}, 1, "can't read"},
        {{"-i", folder_.file("not-a-list"), "-o", folder_.file("o")}, 1, "holds no property list"},
        {{"-i", folder_.file("truncated.bin"), "-o", folder_.file("o")}, 1, "refusing binary property list"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> command = {QUENDAL_PLISTCONV};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        std::string output;
        SCOPED_TRACE(c.says);
        EXPECT_EQ(runTool(command, &output), c.status) << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
    // Nothing was written for a refused input.
    EXPECT_EQ(readFile(folder_.file("o")), "");
}

}  // namespace
