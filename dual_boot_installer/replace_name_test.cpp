/*
 * Runs replace_name over a table of small buffers and compares both the bytes left behind and the
 * text printed, so a hit patched silently or announced without patching fails.
 */
#include "dual_boot_installer/replace_name.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    char const* name;
    std::string buffer;
    std::string old_name;
    std::string new_name;
    // Counts start positions, not bytes, and may exceed the buffer: for the 9 bytes of "....IBMDO"
    // and a 6-byte name, 512 is cut to 9 - 6 + 1 = 4.
    size_t count;
    std::string after;
    std::string lines;
};

TEST(ReplaceName, Cases)
{
    std::vector<Case> const cases = {
        {"every occurrence, in order", "IBMDOS..IBMDOS", "IBMDOS", "OS2DOS", 14, "OS2DOS..OS2DOS",
            "IBMDOS gegen OS2DOS gewechselt\nIBMDOS gegen OS2DOS gewechselt\n"},
        {"none: unchanged and silent", "IBMDOT.ibmdos", "IBMDOS", "OS2DOS", 13, "IBMDOT.ibmdos", ""},
        {"only the first count start positions", "..IBMDOS", "IBMDOS", "OS2DOS", 2, "..IBMDOS", ""},
        {"the last start position counted", "..IBMDOS", "IBMDOS", "OS2DOS", 3, "..OS2DOS",
            "IBMDOS gegen OS2DOS gewechselt\n"},
        {"a name running out of the buffer", "....IBMDO", "IBMDOS", "OS2DOS", 512, "....IBMDO", ""},
        // p + 1 after a hit: the replaced stretch is searched again.
        {"a replacement that makes a new occurrence", "AAA", "AA", "BA", 3, "BBA",
            "AA gegen BA gewechselt\nAA gegen BA gewechselt\n"},
        {"names cut to 12 characters", "ABCDEFGHIJKLxy", "ABCDEFGHIJKLMN", "abcdefghijklmn", 14, "abcdefghijklxy",
            "ABCDEFGHIJKL gegen abcdefghijkl gewechselt\n"},
        {"boot-sector names with blanks", "xIBMBIO  COMx", "IBMBIO  COM", "OS2BIO  COM", 512, "xOS2BIO  COMx",
            "IBMBIO  COM gegen OS2BIO  COM gewechselt\n"},
    };
    for (auto const& c : cases) {
        // EXPECT_EQ lets the loop go on after a failure, so the trace tells which row failed.
        SCOPED_TRACE(c.name);
        // A new console for each row keeps earlier rows' messages out of output().
        platform::Console console("");
        bootsetup::Dialogue dialogue(console);
        std::vector<uint8_t> buffer(c.buffer.begin(), c.buffer.end());
        bootsetup::replace_name(dialogue, buffer, c.old_name, c.new_name, c.count);
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.after);
        EXPECT_EQ(console.output(), c.lines);
    }
}

}  // namespace
