// Cross-checks with two other implementations of the format: Python's plistlib and plistutil. The
// fixtures are made at run time, in a temporary folder, by those tools and by ours.
#include <gtest/gtest.h>

#include <string>

#include "PlistTestSupport.h"
#include "foundation/io/NPropertyList.h"

using namespace plisttest;

namespace {

class Interop : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        ASSERT_TRUE(haveTool("/usr/bin/python3")) << "python3 is needed (scripts/packages.txt)";
        ASSERT_TRUE(haveTool("plistutil")) << "plistutil is needed (scripts/packages.txt)";
        writeFile(folder_.file("sample.py"), kSamplePython);
        graph_ = sampleGraph();
    }

    // Reads a file with our reader and compares it with the sample graph.
    void expectSample(const std::string& name) {
        NRef<NObject> value = NPropertyList::propertyListWithContentsOfFile(folder_.nfile(name).get());
        ASSERT_TRUE(value) << name;
        EXPECT_TRUE(graph_->isEqual(value.get())) << name;
    }
    // Asks plistlib whether the file holds the sample.
    void expectPythonReadsSample(const std::string& name) {
        std::string output;
        EXPECT_EQ(
            runTool({"/usr/bin/python3", folder_.file("sample.py"), "check", folder_.file(name)}, &output), 0)
            << name << ": " << output;
    }
    // plistutil converts a file to the form ("bin" or "xml").
    void convert(const std::string& from, const std::string& to, const char* form) {
        std::string output;
        ASSERT_EQ(
            runTool({"plistutil", "-i", folder_.file(from), "-o", folder_.file(to), "-f", form}, &output), 0)
            << from << " -> " << to << ": " << output;
    }

    TempFolder folder_{"plist"};
    NRef<NDictionary> graph_;
};

TEST_F(Interop, WeReadWhatPythonWrites) {
    std::string output;
    ASSERT_EQ(runTool({"/usr/bin/python3", folder_.file("sample.py"), "write", folder_.path()}, &output), 0)
        << output;
    expectSample("py.bin");
    expectSample("py.xml");
}

TEST_F(Interop, PythonReadsWhatWeWrite) {
    NResult status;
    ASSERT_EQ(NPropertyList::writeToFile(&status, graph_.get(), folder_.nfile("ours.bin").get(), 0),
              NResultOK);
    ASSERT_EQ(
        NPropertyList::writeToFileFlagged(&status, graph_.get(), folder_.nfile("ours-unique.bin").get()),
        NResultOK);
    ASSERT_EQ(NPropertyList::writeXMLToFile(&status, graph_.get(), folder_.nfile("ours.xml").get()),
              NResultOK);
    expectPythonReadsSample("ours.bin");
    expectPythonReadsSample("ours-unique.bin");
    expectPythonReadsSample("ours.xml");
}

TEST_F(Interop, WeReadWhatPlistutilWrites) {
    std::string output;
    ASSERT_EQ(runTool({"/usr/bin/python3", folder_.file("sample.py"), "write", folder_.path()}, &output), 0)
        << output;
    convert("py.xml", "pu.bin", "bin");
    convert("py.bin", "pu.xml", "xml");
    expectSample("pu.bin");
    expectSample("pu.xml");
}

TEST_F(Interop, PlistutilReadsWhatWeWrite) {
    NResult status;
    ASSERT_EQ(NPropertyList::writeToFileFlagged(&status, graph_.get(), folder_.nfile("ours.bin").get()),
              NResultOK);
    ASSERT_EQ(NPropertyList::writeXMLToFile(&status, graph_.get(), folder_.nfile("ours.xml").get()),
              NResultOK);
    // Each of our files through plistutil into the other form, then read by plistlib and by us.
    convert("ours.bin", "pu.xml", "xml");
    convert("ours.xml", "pu.bin", "bin");
    expectPythonReadsSample("pu.xml");
    expectPythonReadsSample("pu.bin");
    expectSample("pu.xml");
    expectSample("pu.bin");
}

}  // namespace
