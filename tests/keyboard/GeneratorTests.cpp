// The table generator (tools/gen_keymap_tables.py) on small inputs of its own: what it writes, and
// the layout lines it refuses.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/TestFiles.h"

namespace {

const char kKeysyms[] =
    "#define XK_BackSpace 0xff08  /* U+0008 BACKSPACE */\n"
    "#define XK_Shift_L 0xffe1  /* Left shift */\n"
    "#define XK_Meta_L 0xffe7  /* Left meta */\n"
    "#define XK_space 0x0020  /* U+0020 SPACE */\n"
    "#define XK_a 0x0061  /* U+0061 LATIN SMALL LETTER A */\n"
    "#define XK_e 0x0065  /* U+0065 LATIN SMALL LETTER E */\n"
    "#define XK_Cyrillic_a 0x06c1  /* U+0430 CYRILLIC SMALL LETTER A */\n"
    "#define XK_Aogonek 0x01a1  /* U+0104 LATIN CAPITAL LETTER A WITH OGONEK */\n"
    "#define XK_leftanglebracket 0x0abc  /*(U+27E8 MATHEMATICAL LEFT ANGLE BRACKET)*/\n"
    "#define XK_Aogonek_again 0x01a1  /* U+0105 a second name keeps the first character */\n"
    "#define XK_marker 0x0abf\n"
    "#define XK_EuroSign 0x20ac  /* U+20AC EURO SIGN */\n"
    "#define XK_braille_dot_1 0xfff1\n"
    "#define XK_wide 0x1000100  /* U+0100 beyond 16 bits */\n";

class GeneratorTest : public testing::Test {
protected:
    // Runs the generator on the layouts text; answers its exit status.
    int run(const std::string& layouts) {
        EXPECT_TRUE(writeFile(folder_.file("keysymdef.h"), kKeysyms));
        EXPECT_TRUE(writeFile(folder_.file("layouts.txt"), layouts));
        std::string command = std::string("python3 ") + KEYMAP_GENERATOR + " " + folder_.file("keysymdef.h") +
                              " " + folder_.file("layouts.txt") + " " + folder_.file("out") + " 2>" +
                              folder_.file("errors.txt");
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output(const char* name) {
        return readFile(folder_.file(std::string("out/keyboard/") + name));
    }
    std::string errors() { return readFile(folder_.file("errors.txt")); }

    TempFolder folder_{"keymapgen"};
};

TEST_F(GeneratorTest, WritesKeysymNamesUnicodeRowsAndRecords) {
    ASSERT_EQ(run("table t1\n"
                  "# a comment\n"
                  "rec copy Shift_L a\n"
                  "self Shift_L \u0430\n"
                  "keys Meta_L e \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 "
                  "\u2205 \u2205 "
                  "\u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 "
                  "\u2205 \u2205 "
                  "\u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 \u2205 "
                  "\u2205 \u2205 "
                  "\u2205 \u2205 \u2205 \u2205 \u2205 \u2205\n"
                  "self - a\n"
                  "dead Meta_L e \u00e1a\n"
                  "rec long a a a a a a a a a\n"
                  "rec series Meta_L e | a |\n"
                  "rec copy a\n"),
              0)
        << errors();
    std::string header = output("QDKeysyms.h");
    EXPECT_NE(header.find("constexpr uint16_t kXK_Shift_L = 0xffe1;"), std::string::npos);
    EXPECT_NE(header.find("constexpr uint16_t kXK_Aogonek_again = 0x01a1;"), std::string::npos);
    EXPECT_EQ(header.find("kXK_wide"), std::string::npos);

    std::string unicode = output("QDKeysymUnicode.cpp");
    // The control rows first, then the range's definitions with a character, sorted, and the Euro
    // position of Latin-9; approximate characters in parentheses count, definitions without none.
    EXPECT_NE(unicode.find(
                  "{0xff08, 0x0008},\n    {0xff09, 0x0009},\n    {0xff0d, 0x000d},\n    {0xff0a, 0x000a},\n"
                  "    {0x01a1, 0x0104},\n    {0x06c1, 0x0430},\n    {0x0abc, 0x27e8},\n"
                  "    {0x13a4, 0x20ac},\n    {0x20ac, 0x20ac},\n};"),
              std::string::npos)
        << unicode;
    EXPECT_NE(unicode.find("*controlRows = 4;"), std::string::npos);

    std::string records = output("QDKeymapLayouts.cpp");
    EXPECT_NE(records.find("{\"\\x63\\x6f\\x70\\x79\", {0x61, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0}}"),
              std::string::npos)
        << records;  // "copy": the later record replaced the first
    EXPECT_NE(records.find("{\"\\xd0\\xb0\", {0xffe1, 0x430, 0x0"),
              std::string::npos);                                                  // own keysym with Shift_L
    EXPECT_NE(records.find("{\"\\x65\", {0xffe7, 0x60, 0x0"), std::string::npos);  // the US key's keysym
    EXPECT_NE(records.find("{\"\\xc3\\xa1\", {0xffe7, 0x65, 0xffffffff, 0x61, 0xffffffff, 0x0"),
              std::string::npos);
    EXPECT_NE(
        records.find("{\"\\x73\\x65\\x72\\x69\\x65\\x73\", {0xffe7, 0x65, 0xffffffff, 0x61, 0xffffffff, 0x0"),
        std::string::npos);
    EXPECT_NE(records.find("{\"t1\", kt1Table}"), std::string::npos);
}

TEST_F(GeneratorTest, RefusesLayoutLinesItCannotRead) {
    struct Case {
        const char* layouts;
        const char* message;
    } cases[] = {
        {"rec x a\n", "a record before the first table"},
        {"table t\nrec x NoSuchKey\n", "unknown keysym [NoSuchKey]"},
        {"table t\nkeys - a b c\n", "3 keys, expected 47 or 48"},
        {"table t\ndead Meta_L e \u00e1\u0430\n", "is not in the table"},
        {"table t\ndead Meta_L e \u00e1\n", "is not a composed character and its base"},
        {"table t\nrec x a a a a a a a a a a\n", "more than 9 values"},
        {"table t\nself - ab\n", "is not one character of 16 bits"},
        {"table t\nfrobnicate\n", "unknown line [frobnicate]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layouts);
        EXPECT_EQ(run(c.layouts), 1);
        EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
    }
}

TEST_F(GeneratorTest, RefusesDefinitionsWithoutKeysyms) {
    ASSERT_TRUE(writeFile(folder_.file("empty.h"), "/* nothing */\n"));
    ASSERT_TRUE(writeFile(folder_.file("layouts.txt"), "table t\n"));
    std::string command = std::string("python3 ") + KEYMAP_GENERATOR + " " + folder_.file("empty.h") + " " +
                          folder_.file("layouts.txt") + " " + folder_.file("out") + " 2>/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
