#pragma once

// Asking the terminal what it can show: the primary device attributes
// (whether it draws sixel graphics) and the size of its character cell in
// pixels, with a short timeout, so that a terminal that does not answer costs
// a moment and nothing more.

#include <string_view>

namespace platform {

struct TerminalAnswer {
    bool answered = false;  // the device attributes came back
    bool sixel = false;  // attribute 4 among them
    int cell_width = 0;  // pixels; 0 when the terminal did not say
    int cell_height = 0;
};

// What the bytes a terminal sent back say: the device attributes
// "ESC [ ? a ; b ; ... c" and the cell size "ESC [ 6 ; height ; width t";
// anything else (keys typed meanwhile) is passed over.
TerminalAnswer parse_terminal_answer(std::string_view bytes);

// Asks the terminal at `fd` and waits at most `timeout_ms` for its answer
// (less when it answers: a status report asked last closes the exchange).
// The terminal is read with echo off meanwhile, its modes put back after;
// what the user typed in that moment is lost. Asks nothing of a terminal in
// whose background the program runs (it would be stopped for it) and of a
// descriptor that is no terminal.
TerminalAnswer ask_terminal(int fd, int timeout_ms);

}  // namespace platform
