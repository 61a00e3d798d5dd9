/*
 * Keeps a fixed table of clean-ups and runs it by stage from signal handlers, at exit or on
 * request. An ending signal runs the clean-ups and then takes its default action, but SIGINT goes
 * first to the break flag, then to the break handler, if one is set. A suspension runs the marked
 * clean-ups, stops the process and calls their resume functions afterwards. The functions that
 * register something install the handlers themselves. Handlers and normal code share atomics and
 * signal-safe flags. The hooks at the end let waiting code call the screen's work.
 */
#include "platform/process/process.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {

namespace {

// The signals that end a program, each once its clean-ups have run.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// `used` says that the entry counts, `done` that run_cleanups has taken it; a done entry is
// neither run nor resumed again.
struct Slot {
    std::atomic<bool> used {false};
    std::atomic<bool> done {false};
    unsigned order = 0;  // registration count, for the order within a stage
    Cleanup cleanup {};
};

constexpr int kSlots = 16;
std::array<Slot, kSlots> g_slots;
unsigned g_registrations = 0;

std::atomic<BreakHandler> g_break_handler {nullptr};
std::atomic<void (*)()> g_break_check {nullptr};
volatile sig_atomic_t g_break_pending = 0;

volatile sig_atomic_t g_resized = 0;
int g_resize_pipe[2] = {-1, -1};

// What each signal's handling was when the program started: one that was
// ignored stays ignored.
bool g_ignored_at_start[NSIG] = {};
bool g_handlers_installed = false;

// Calls `visit` for each registered clean-up of the stage, in the order of
// registration. Allocates nothing: a signal handler walks it.
template<typename Visit> void for_each_in_stage(CleanupStage stage, Visit visit)
{
    unsigned after = 0;  // registration counts start at 1
    // Freed slots are used again, so the table's order is not the order of registration. Each
    // round picks the lowest count above the last one: counts 5, 2, 9 are visited as 2, 5, 9.
    for (;;) {
        Slot* next = nullptr;
        for (Slot& slot : g_slots) {
            if (!slot.used.load(std::memory_order_acquire) || slot.cleanup.stage != stage)
                continue;
            if (slot.order > after && (next == nullptr || slot.order < next->order))
                next = &slot;
        }
        if (next == nullptr)
            return;
        visit(*next);
        after = next->order;
    }
}

constexpr std::array<CleanupStage, 3> kStages = {CleanupStage::Terminal, CleanupStage::Screen, CleanupStage::Files};

// The machine's program counter at the interruption, from the signal's
// context.
uintptr_t interrupted_address(void* context)
{
    auto const* machine = static_cast<ucontext_t const*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(machine->uc_mcontext.pc);
#else
    (void)machine;
    return 0;
#endif
}

void set_handler(int signal_number, void (*handler)(int, siginfo_t*, void*), int flags)
{
    struct sigaction action { };
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    // One handler at a time: clean-ups never run twice at once.
    sigemptyset(&action.sa_mask);
    for (int blocked : kEndingSignals)
        sigaddset(&action.sa_mask, blocked);
    sigaddset(&action.sa_mask, SIGTSTP);
    sigaction(signal_number, &action, nullptr);
}

void set_default(int signal_number)
{
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

// A signal is blocked while its own handler runs, so raise alone would only leave it pending until
// the handler returns. Unblocked, it acts here.
void raise_unblocked(int signal_number)
{
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}

// Ends the program by the signal with its default action, so that the exit
// status says which signal it was.
[[noreturn]] void pass_on(int signal_number)
{
    set_default(signal_number);
    raise_unblocked(signal_number);
    // Only reached if the signal did not end the process. The status follows the shell's custom:
    // SIGTERM (15) gives 143.
    _exit(128 + signal_number);
}

void on_ending_signal(int signal_number, siginfo_t*, void* context)
{
    if (signal_number == SIGINT) {
        // The flag mode wins when a break handler is set too. Nothing else happens here;
        // check_break does the rest in normal context.
        if (g_break_check.load() != nullptr) {
            g_break_pending = 1;
            return;
        }
        if (BreakHandler handler = g_break_handler.load()) {
            // The interrupted code may be about to read errno, so a handler that returns must
            // leave it as it was.
            int const saved_errno = errno;
            handler(interrupted_address(context));
            errno = saved_errno;
            return;
        }
    }
    run_cleanups();
    pass_on(signal_number);
}

// After one stop this can run twice, from on_continue and again from on_suspend, so a resume
// function must bear a second call.
void run_resumes()
{
    for (CleanupStage stage : kStages) {
        for_each_in_stage(stage, [](Slot& slot) {
            if (slot.cleanup.on_suspend == OnSuspend::Run && slot.cleanup.resume != nullptr && !slot.done.load())
                slot.cleanup.resume(slot.cleanup.context);
        });
    }
}

void on_suspend(int, siginfo_t*, void*)
{
    int const saved_errno = errno;
    for (CleanupStage stage : kStages) {
        // `done` is not set here: the same clean-up must run again at the next suspension and at
        // the end.
        for_each_in_stage(stage, [](Slot& slot) {
            if (slot.cleanup.on_suspend == OnSuspend::Run && !slot.done.load())
                slot.cleanup.run(slot.cleanup.context);
        });
    }
    // Only the default action stops the process; with on_suspend still in place, the raise would
    // just call it again.
    set_default(SIGTSTP);
    raise_unblocked(SIGTSTP);
    // Here again after `fg` (or at once, when the stop was not allowed).
    sigset_t just_this;
    // Blocked again before the handler is back, so that another Ctrl-Z waits until this call has
    // returned.
    sigemptyset(&just_this);
    sigaddset(&just_this, SIGTSTP);
    sigprocmask(SIG_BLOCK, &just_this, nullptr);
    set_handler(SIGTSTP, on_suspend, SA_RESTART);
    run_resumes();
    errno = saved_errno;
}

// Also after a stop that did not come through on_suspend.
void on_continue(int, siginfo_t*, void*)
{
    int const saved_errno = errno;
    run_resumes();
    errno = saved_errno;
}

void on_resize(int, siginfo_t*, void*)
{
    int const saved_errno = errno;
    g_resized = 1;
    // The byte only wakes a poll. If the pipe is full the write fails without blocking, and
    // nothing is lost: the flag is set and older bytes are waiting.
    if (g_resize_pipe[1] >= 0)
        (void)!::write(g_resize_pipe[1], "", 1);
    errno = saved_errno;
}

std::array<void (*)(), 8> g_exit_work {};

void run_at_exit()
{
    run_cleanups();
}

void run_exit_work()
{
    for (auto work : g_exit_work)
        if (work != nullptr)
            work();
}

bool ignored_now(int signal_number)
{
    struct sigaction current { };
    sigaction(signal_number, nullptr, &current);
    // With SA_SIGINFO set the action holds a three-argument handler, so sa_handler means something
    // only without it.
    return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

void install_handlers()
{
    if (g_handlers_installed)
        return;
    g_handlers_installed = true;
    for (int signal_number : kEndingSignals) {
        // Must be read before our own handler replaces it. nohup, for example, starts a program
        // with SIGHUP ignored, and it must stay so.
        g_ignored_at_start[signal_number] = ignored_now(signal_number);
        if (!g_ignored_at_start[signal_number])
            set_handler(signal_number, on_ending_signal, SA_RESTART);
    }
    g_ignored_at_start[SIGTSTP] = ignored_now(SIGTSTP);
    if (!g_ignored_at_start[SIGTSTP])
        set_handler(SIGTSTP, on_suspend, SA_RESTART);
    // The system continues the process whether or not SIGCONT is handled, so the handler only adds
    // the resumes.
    set_handler(SIGCONT, on_continue, SA_RESTART);
    std::atexit(run_at_exit);
}

void ignore(int signal_number)
{
    struct sigaction action { };
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void start_process()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lower descriptors are open by now, so this one is the lowest free.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
    // When ignored, these leave the write to fail with EPIPE or EFBIG.
    ignore(SIGPIPE);
    ignore(SIGXFSZ);
    install_handlers();
}

int add_cleanup(Cleanup const& cleanup)
{
    install_handlers();
    for (int number = 0; number < kSlots; ++number) {
        Slot& slot = g_slots[number];
        if (slot.used.load())
            continue;
        slot.cleanup = cleanup;
        slot.order = ++g_registrations;
        slot.done.store(false);
        // Stored last, with release: a handler that sees the slot in use then sees its other
        // fields complete.
        slot.used.store(true, std::memory_order_release);
        return number;
    }
    return -1;
}

void add_exit_work(void (*work)())
{
    install_handlers();
    // Registered after run_at_exit, so run before it; and before the
    // objects made until now (the console) are destroyed.
    static bool const registered = std::atexit(run_exit_work) == 0;
    (void)registered;
    // The table fills from the front and never shrinks, so a function registered before is met
    // ahead of the first empty slot.
    for (auto& slot : g_exit_work) {
        if (slot == work)
            return;
        if (slot == nullptr) {
            slot = work;
            return;
        }
    }
}

void remove_cleanup(int number)
{
    // The -1 of a full table may be passed here and does nothing.
    if (number >= 0 && number < kSlots)
        g_slots[number].used.store(false, std::memory_order_release);
}

void run_cleanups()
{
    for (CleanupStage stage : kStages) {
        for_each_in_stage(stage, [](Slot& slot) {
            // Marked before it runs, so a signal in the middle of a clean-up does not start it a
            // second time, nor does the exit that follows.
            if (!slot.done.exchange(true))
                slot.cleanup.run(slot.cleanup.context);
        });
    }
}

void end_process(int status)
{
    run_cleanups();
    _exit(status);
}

void suspend_process()
{
    if (g_handlers_installed && !g_ignored_at_start[SIGTSTP])
        raise(SIGTSTP);
}

void set_break_handler(BreakHandler handler)
{
    install_handlers();
    g_break_handler.store(handler);
}

void set_break_check(void (*on_break)())
{
    install_handlers();
    // A break recorded earlier must not reach the new function.
    g_break_pending = 0;
    g_break_check.store(on_break);
    // Without restarting, a read that waits for the console returns at once,
    // so that the break is seen there.
    if (!g_ignored_at_start[SIGINT])
        set_handler(SIGINT, on_ending_signal, on_break != nullptr ? 0 : SA_RESTART);
}

void check_break()
{
    void (*on_break)() = g_break_check.load();
    if (on_break != nullptr && g_break_pending) {
        // Cleared before the call, so that a break arriving while `on_break` runs is kept for the
        // next check.
        g_break_pending = 0;
        on_break();
    }
}

bool wait_for_input(int fd, int timeout_ms)
{
    for (;;) {
        sigset_t interrupt, before;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        // Blocked before the flag is looked at: an interrupt that comes after the look stays
        // pending until ppoll puts the old mask back, and then ends the wait with EINTR.
        sigprocmask(SIG_BLOCK, &interrupt, &before);
        if (g_break_pending) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            check_break();
            continue;
        }
        struct pollfd waiting {
            fd, POLLIN, 0
        };
        // 1500 ms becomes 1 s and 500,000,000 ns.
        struct timespec limit {
            timeout_ms / 1000, (timeout_ms % 1000) * 1000000L
        };
        // The interrupt is let through only inside the wait itself.
        int const ready = ::ppoll(&waiting, 1, timeout_ms < 0 ? nullptr : &limit, &before);
        int const error = errno;
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (ready < 0 && error == EINTR) {
            check_break();
            continue;
        }
        // Only a time-out gives 0. An error other than EINTR counts as ready, so that the caller's
        // read meets it.
        return ready != 0;
    }
}

int watch_resize()
{
    install_handlers();
    // A second call keeps the pipe that is already there.
    if (g_resize_pipe[0] < 0 && ::pipe2(g_resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        g_resize_pipe[0] = g_resize_pipe[1] = -1;
    set_handler(SIGWINCH, on_resize, SA_RESTART);
    return g_resize_pipe[0];
}

bool take_resize()
{
    // Drained before the flag is read: a change that comes in between is reported now, and its
    // byte costs at most one needless wake-up. The read end does not block, so the loop stops at
    // an empty pipe.
    if (g_resize_pipe[0] >= 0) {
        char drained[64];
        while (::read(g_resize_pipe[0], drained, sizeof drained) > 0) { }
    }
    bool const resized = g_resized != 0;
    g_resized = 0;
    return resized;
}

bool resize_pending()
{
    return g_resized != 0;
}

namespace {
BeforeWaiting g_before_waiting {nullptr, nullptr, nullptr, nullptr};
}  // namespace

// Replaces the whole set; a null member turns its call below into nothing, or into -1 for the
// descriptor.
void set_before_waiting(BeforeWaiting work)
{
    g_before_waiting = work;
}

void before_waiting()
{
    if (g_before_waiting.show != nullptr)
        g_before_waiting.show();
}

void before_input()
{
    if (g_before_waiting.input != nullptr)
        g_before_waiting.input();
}

void before_text_output()
{
    if (g_before_waiting.show_text != nullptr)
        g_before_waiting.show_text();
}

int waiting_attention_fd()
{
    return g_before_waiting.attention_fd != nullptr ? g_before_waiting.attention_fd() : -1;
}

}  // namespace platform
