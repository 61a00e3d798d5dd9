#include "platform/display/display.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// Which descriptor shows the picture, and how, for every setting and every
// pair of standard output and error being a terminal or not.
TEST(Display, ChoiceOfDisplayAndDescriptor)
{
    struct Case {
        char const* setting;  // "" unset
        bool out_terminal, err_terminal, term_usable;
        // Rows that expect no question hold Shown here, an answer that must not influence their
        // result. NoAnswer leads to braille when the setting is unset but to sixel when sixel was
        // requested.
        SixelAnswer answer;  // what the terminal says when asked
        DisplayKind kind;
        int fd;
        bool asked, refused;
    } const cases[] = {
        {"", true, true, true, SixelAnswer::NotShown, DisplayKind::Terminal, 1, true, false},
        {"", true, false, true, SixelAnswer::Shown, DisplayKind::Sixel, 1, true, false},
        {"", false, true, true, SixelAnswer::NoAnswer, DisplayKind::Terminal, 2, true, false},
        {"", false, true, true, SixelAnswer::Shown, DisplayKind::Sixel, 2, true, false},
        {"", false, false, true, SixelAnswer::Shown, DisplayKind::None, -1, false, false},
        {"", true, true, false, SixelAnswer::Shown, DisplayKind::None, -1, false, false},  // TERM dumb
        {"terminal", true, true, false, SixelAnswer::Shown, DisplayKind::Terminal, 1, false, false},
        {"terminal", false, true, true, SixelAnswer::Shown, DisplayKind::Terminal, 2, false, false},
        {"terminal", false, false, true, SixelAnswer::Shown, DisplayKind::None, -1, false, false},
        {"sixel", true, false, true, SixelAnswer::Shown, DisplayKind::Sixel, 1, true, false},
        {"sixel", false, true, true, SixelAnswer::NoAnswer, DisplayKind::Sixel, 2, true, false},
        {"sixel", true, true, true, SixelAnswer::NotShown, DisplayKind::Terminal, 1, true, true},
        {"sixel", false, false, true, SixelAnswer::Shown, DisplayKind::None, -1, false, false},
        {"none", true, true, true, SixelAnswer::Shown, DisplayKind::None, -1, false, false},
        {"VESA", true, true, true, SixelAnswer::Shown, DisplayKind::Unknown, -1, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string("DOS_DISPLAY=") + c.setting + (c.out_terminal ? " out" : "")
            + (c.err_terminal ? " err" : "") + (c.term_usable ? "" : " TERM=dumb"));
        // Stays -1 until the question is put; the descriptors that can be asked are 1 and 2, so
        // the value cannot be mistaken for one.
        int asked_fd = -1;
        DisplayChoice choice = choose_display(c.setting, {c.out_terminal, c.err_terminal, c.term_usable}, [&](int fd) {
            EXPECT_EQ(asked_fd, -1) << "asked twice";
            asked_fd = fd;
            return c.answer;
        });
        EXPECT_EQ(choice.setting.kind, c.kind);
        EXPECT_EQ(choice.setting.fd, c.fd);
        // A question must go to the same descriptor that is chosen for the picture.
        EXPECT_EQ(asked_fd, c.asked ? c.fd : -1);
        // The same NotShown answer counts as a refusal for "sixel" but not for an unset value,
        // which falls back to braille silently.
        EXPECT_EQ(choice.sixel_refused, c.refused);
        EXPECT_EQ(choice.setting.driver_name, c.kind == DisplayKind::Unknown ? c.setting : "");
    }
}

}  // namespace
}  // namespace platform
