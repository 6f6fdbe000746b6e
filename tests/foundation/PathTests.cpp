#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"
#include "support/TestText.h"

namespace {

std::vector<std::string> components(const char* path) {
    NRef<NArray> parts = S(path)->pathComponents();
    std::vector<std::string> out;
    for (uint64_t i = 0; i < parts->count(); ++i)
        out.push_back(utf8(ncast<NString>(parts->objectAtIndexNoRetain(i))));
    return out;
}

TEST(Paths, Normalising) {
    struct Case {
        const char* path;
        const char* normal;
    } cases[] = {
        {"/usr//local/", "/usr/local"},
        {"a///b", "a/b"},
        {"\\\\server\\\\share\\", "\\\\server\\share"},
        {"\\\\\\x", "\\\\x"},
        {"/", "/"},
        {"\\", "\\"},
        {"//", "/"},
        {"", ""},
        {"a/\\b", "a/\\b"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8(nnormalizePath(S(c.path).get()).get()), c.normal) << c.path;
    EXPECT_EQ(utf8(nnormalizePath(nullptr).get()), "");
}

TEST(Paths, SplittingWithBothSeparators) {
    struct Case {
        const char* path;
        std::vector<std::string> parts;
    } cases[] = {
        {"/usr//local/", {"/", "usr", "local"}},
        {"C:\\dir\\file.txt", {"C:", "dir", "file.txt"}},
        {"\\\\server\\share\\x", {"\\\\server", "share", "x"}},
        {"\\\\server", {"\\\\server"}},
        {"a/\\b", {"a", "", "b"}},
        {"\\a\\b", {"\\", "a", "b"}},
        {"C:/dir\\sub/file", {"C:", "dir", "sub", "file"}},
        {"file", {"file"}},
        {"/", {"/"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(components(c.path), c.parts) << c.path;
}

TEST(Paths, LastComponentAndExtension) {
    struct Case {
        const char* path;
        const char* last;
        const char* extension;
        const char* withoutExtension;
    } cases[] = {
        {"C:\\dir\\file.txt", "file.txt", "txt", "C:\\dir\\file"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "archive.tar"},
        {".profile", ".profile", "profile", ""},
        // Only the last component's "." starts an extension.
        {"dir.d/file", "file", "", "dir.d/file"},
        {"dir.d\\file", "file", "", "dir.d\\file"},
        {"/a/b.c/", "b.c", "c", "/a/b"},
        {"/a//b.c", "b.c", "c", "/a/b"},
        {"a.b/c.d.e", "c.d.e", "e", "a.b/c.d"},
        {"/x", "x", "", "/x"},
        {"x.", "x.", "", "x"},
        {"", "", "", ""},
        {"/", "/", "", "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(S(c.path)->lastPathComponent().get()), c.last) << c.path;
        EXPECT_EQ(utf8(S(c.path)->pathExtension().get()), c.extension) << c.path;
        EXPECT_EQ(utf8(S(c.path)->stringByDeletingPathExtension().get()), c.withoutExtension) << c.path;
    }
}

TEST(Paths, LastComponentOfAMutablePathIsItsOwnText) {
    NRef<NMutableString> path = NMutableString::stringWithString(S("/a/b.txt").get());
    NRef<NString> last = path->lastPathComponent();
    NRef<NString> extension = path->pathExtension();
    path->appendUTF8String("x");
    EXPECT_EQ(utf8(last.get()), "b.txt");
    EXPECT_EQ(utf8(extension.get()), "txt");
}

TEST(Paths, DeletingTheLastComponent) {
    struct Case {
        const char* path;
        const char* result;
    } cases[] = {
        {"/a/b", "/a"},
        {"/a", "/"},
        {"\\a", "\\"},
        {"file", ""},
        {"\\\\server", "\\\\server"},
        {"\\\\server\\share", "\\\\server"},
        {"C:\\file", "C:"},
        {"/", "/"},
        {"a/b", "a"},  // a one-letter first component is no network root
        {"a\\b/c\\d", "a\\b/c"},
        {"/a/b//", "/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(S(c.path)->stringByDeletingLastPathComponent().get()), c.result) << c.path;

    struct Edit {
        const char* path;
        const char* result;
    } edits[] = {{"/a", ""}, {"/a/b", "/a"}, {"/", "/"}, {"\\", "\\"}, {"file", "file"}, {"a/b\\c", "a/b"}};
    for (const Edit& e : edits) {
        NRef<NMutableString> s = S(e.path)->mutableCopyString();
        s->deleteLastPathComponent();
        EXPECT_EQ(utf8(s.get()), e.result) << e.path;
    }
}

TEST(Paths, Appending) {
    EXPECT_EQ(utf8(S("a/b")->stringByAppendingPathComponent(S("c").get()).get()), "a/b/c");
    EXPECT_EQ(utf8(S("a")->stringByAppendingPathComponent(S("c").get()).get()), "a\\c");
    EXPECT_EQ(utf8(S("")->stringByAppendingPathComponent(S("c").get()).get()), "c");
    EXPECT_EQ(utf8(S("/")->stringByAppendingPathComponent(S("c").get()).get()), "/c");
    EXPECT_EQ(utf8(S("C:\\dir\\")->stringByAppendingPathComponent(S("f").get()).get()), "C:\\dir\\f");
    EXPECT_EQ(utf8(S("a/b")->stringByAppendingPathComponent(S("/c").get()).get()),
              "a/b//c");  // appended unchanged
    NRef<NMutableString> empty = NMutableString::string();
    empty->appendPathComponent(S("c").get());
    EXPECT_EQ(utf8(empty.get()), "\\c");
}

TEST(Paths, JoiningWithAChosenSeparator) {
    EXPECT_EQ(utf8(S("C:\\a\\b")->pathWithForwardSlashes().get()), "C:/a/b");
    EXPECT_EQ(utf8(S("/a/b")->pathWithSeparator(S("\\").get()).get()), "\\a\\b");
    EXPECT_EQ(utf8(S("\\a/b\\")->pathWithForwardSlashes().get()), "/a/b");
    EXPECT_EQ(utf8(S("\\\\server\\share")->pathWithForwardSlashes().get()), "\\\\server/share");
    EXPECT_EQ(utf8(S("/")->pathWithSeparator(S("\\").get()).get()), "\\");
    EXPECT_EQ(utf8(S("")->pathWithForwardSlashes().get()), "");
}

}  // namespace
