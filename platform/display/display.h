#pragma once

// Where the framebuffer is shown and kept: the terminal (braille or sixel) or
// memory only, and whether pictures are saved, chosen from the environment
// for both graphics services (the plot printer's graphics library and the
// benchmark's Hercules driver). This is the one place that picks the
// terminal's descriptor.

#include <string>
#include <string_view>

namespace platform {

enum class DisplayKind {
    None,  // kept in memory only
    Terminal,  // drawn in the terminal in braille
    Sixel,  // drawn in the terminal as a sixel image
    Unknown,  // DOS_DISPLAY names a driver that is not built in
};

struct DisplaySetting {
    DisplayKind kind = DisplayKind::None;
    // The terminal that shows the picture (standard output or standard
    // error) for Terminal and Sixel; -1 otherwise.
    int fd = -1;
    std::string driver_name;  // the DOS_DISPLAY value, for DisplayKind::Unknown
    // The terminal's character cell in pixels as it told when asked; 0 when
    // it did not.
    int cell_width = 0;
    int cell_height = 0;
};

// What the terminal said when asked whether it shows sixel graphics.
enum class SixelAnswer { Shown, NotShown, NoAnswer };

// The facts the choice depends on.
struct DisplayFacts {
    bool out_is_terminal = false;
    bool err_is_terminal = false;
    bool term_usable = false;  // TERM is set and not "dumb"
};

struct DisplayChoice {
    DisplaySetting setting;
    bool sixel_refused = false;  // sixel was asked for, the terminal said it has none
};

// The choice for a DOS_DISPLAY value (empty: unset). Unset: the terminal on
// standard output when that is one and TERM usable, else on standard error
// when that is one, else none; sixel when the terminal says it shows sixel
// (asked through `ask` with the descriptor), braille otherwise. "terminal"
// and "sixel" take the same descriptor whatever TERM says (none when neither
// is a terminal); "sixel" falls back to braille on a terminal that says it
// has none (sixel_refused). "none" is none, any other value Unknown. `ask` is
// called at most once.
template<typename Ask> DisplayChoice choose_display(std::string_view setting, DisplayFacts facts, Ask ask);

// Reads DOS_DISPLAY and TERM afresh on every call and asks the terminal
// about sixel (the first time only: the answer is kept for the run). The
// first fallback from sixel to braille writes one German warning on standard
// error.
DisplaySetting detect_display();

// DOS_SCREENSHOT: the file name (with "%d" for the picture's number) under
// which each picture is saved when a program leaves graphics mode; empty
// when pictures are not saved. Read afresh on every call.
std::string screenshot_setting();

template<typename Ask> DisplayChoice choose_display(std::string_view setting, DisplayFacts facts, Ask ask)
{
    DisplayChoice choice;
    bool const unset = setting.empty();
    if (!unset && setting != "terminal" && setting != "sixel") {
        if (setting != "none") {
            choice.setting.kind = DisplayKind::Unknown;
            choice.setting.driver_name = std::string(setting);
        }
        return choice;
    }
    bool const usable = !unset || facts.term_usable;
    int const fd = !usable ? -1 : facts.out_is_terminal ? 1 : facts.err_is_terminal ? 2 : -1;
    if (fd < 0)
        return choice;
    choice.setting.fd = fd;
    choice.setting.kind = DisplayKind::Terminal;
    if (setting == "terminal")
        return choice;
    SixelAnswer answer = ask(fd);
    if (answer == SixelAnswer::Shown || (!unset && answer == SixelAnswer::NoAnswer))
        choice.setting.kind = DisplayKind::Sixel;
    choice.sixel_refused = !unset && answer == SixelAnswer::NotShown;
    return choice;
}

}  // namespace platform
