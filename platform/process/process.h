#pragma once

// The process as DOS left it to a program: started with a console, ended by
// the program, by Ctrl-Break or by the operator. This service alone owns the
// signals (interrupt, termination, hang-up, quit, suspend and continue,
// window size) and the clean-ups that must run on every way out, so that the
// terminal, the screen and unfinished files are put right whichever way the
// program ends. Linux details (sigaction, the machine context) stay in
// process.cpp.

#include <cstdint>

namespace platform {

// First call of every program, before it opens anything: a standard
// descriptor (0, 1, 2) that is closed is opened on /dev/null (a closed
// standard input then reads as end of input), so that no file the program
// opens can become its console; a broken pipe and a file-size limit come
// back as failed writes instead of ending the program; the signals get their
// handling. Signals that were ignored when the program started stay ignored.
// Safe to call more than once.
void start_process();

// When a clean-up runs. Stages run in this order; within a stage, in the
// order of registration.
enum class CleanupStage {
    Terminal,  // terminal modes
    Screen,  // the graphics screen in the terminal
    Files,  // unfinished files
};

// Whether the clean-up also runs when the program is suspended (Ctrl-Z, or
// SIGTSTP), to be undone by its resume function when it goes on.
enum class OnSuspend { Skip, Run };

struct Cleanup {
    CleanupStage stage;
    OnSuspend on_suspend;
    // Puts things right. Runs in a signal handler: async-signal-safe code
    // only, and harmless when there is nothing to put right.
    void (*run)(void* context);
    // After a suspension (OnSuspend::Run only; may be null): the state of
    // before again. Also runs in a signal handler.
    void (*resume)(void* context);
    void* context;
};

// A clean-up registered for the rest of the run, until removed. Returns its
// number for remove_cleanup, or -1 when the table (16 entries) is full.
int add_cleanup(Cleanup const& cleanup);
void remove_cleanup(int number);

// Work for a normal end of the program only (a return from main or exit()),
// done before every clean-up stage and in the order of registration: it may
// do what a signal handler may not (allocate, write files), and may use
// objects made before its first registration (Console::system()). It does
// not run on a signal, at run_cleanups or at end_process. Registering the
// same function again does nothing; at most 8.
void add_exit_work(void (*work)());

// Runs every clean-up now, each at most once for the run: what a program
// does just before it ends by its own choice. Async-signal-safe. A normal
// return from main or exit() runs them as well.
void run_cleanups();

// Ends the program with the status at once, after the clean-ups, without
// the C++ clean-up of a normal exit. Async-signal-safe, for break handlers.
[[noreturn]] void end_process(int status);

// Suspends the program as Ctrl-Z does in a terminal program: the clean-ups
// marked OnSuspend::Run, stop; on `fg` their resume functions, and the call
// returns. Nothing happens when suspension is ignored or the process has no
// shell to come back to.
void suspend_process();

// Ctrl-Break (SIGINT), DOS style: the program's break handler is called in the
// signal handler with the address of the code that was interrupted (0 where
// it cannot be known), and must end the program (end_process) or return to
// let the interrupted code go on. Without a break handler, Ctrl-Break runs
// the clean-ups and ends the program by the signal, as the operator expects.
using BreakHandler = void (*)(uintptr_t code_address);
void set_break_handler(BreakHandler handler);

// Ctrl-Break as a flag instead: the signal only records it, and the console
// calls `on_break` (in normal program context, not in the signal handler) at
// its next input or output, before doing anything else; a key or line read
// that is waiting is cut short for it. `on_break` shows what it wants and
// ends the program; if it returns, the console goes on. A null `on_break`
// ends the flag mode.
void set_break_check(void (*on_break)());

// The console's side of set_break_check: calls `on_break` when a break has
// arrived since the last call, and forgets it.
void check_break();

// The console's wait for input: returns true once the descriptor can be
// read (input, its end, or an error for the read to report), false after
// `timeout_ms` (negative: no limit). A Ctrl-Break for set_break_check that
// arrives before or during the wait is handed to check_break first, with no
// moment in which it could be missed.
bool wait_for_input(int fd, int timeout_ms);

// Window size changes: after watch_resize, every SIGWINCH makes a byte
// readable on the returned descriptor (non-blocking; poll it beside other
// input) and sets the flag that take_resize reads and clears. Returns -1 when
// no descriptor can be made (the flag still works).
int watch_resize();
bool take_resize();

// Whether a window size change has come since the last take_resize, without
// clearing it: a flag read only, cheap enough for every drawing call.
bool resize_pending();

// What must happen before the program waits (for a key, a line, a device),
// set by the service that keeps the picture, so that the services that wait
// need not know the screen: `show` brings the picture up to date, and
// `attention_fd` returns a descriptor that becomes readable when the picture
// wants `show` again while the program waits (-1: none); `show_text` brings
// back the normal screen for a message written from a signal handler, and
// must be async-signal-safe.
//
// `input` comes before a wait for a key or a line: the picture in graphics
// mode, the normal screen in text mode. `show_text` also comes before text
// the console writes to a terminal.
struct BeforeWaiting {
    void (*show)();
    int (*attention_fd)();
    void (*show_text)();
    void (*input)();
};
void set_before_waiting(BeforeWaiting work);

// The waiting services' side: runs `show`; nothing when none was set.
void before_waiting();

// The console's side before it waits for a key or a line: runs `input`.
void before_input();

// The console's side before it writes to a terminal, a message from a signal
// handler too: runs `show_text`. Async-signal-safe.
void before_text_output();

// The descriptor to poll beside the device while waiting; -1 when none.
int waiting_attention_fd();

}  // namespace platform
