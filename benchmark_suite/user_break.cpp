#include "benchmark_suite/user_break.h"

#include <csignal>
#include <cstring>
#include <ucontext.h>
#include <unistd.h>

#include "benchmark_suite/services.h"

namespace benchmark {

namespace {

constexpr std::string_view kBreakPrefix = "Run Time Error [";
constexpr std::string_view kBreakSuffix = "] User Break ";

[[noreturn]] void write_and_exit(uintptr_t address)
{
    char message[64];
    size_t const length = FormatBreakMessage(address, message);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(STDERR_FILENO, message + done, length - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    _exit(kUserBreakStatus);
}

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

void on_break_with_context(int, siginfo_t*, void* context)
{
    write_and_exit(interrupted_address(context));
}

}  // namespace

size_t FormatBreakMessage(uintptr_t code_address, char (&buffer)[64])
{
    size_t length = 0;
    for (char ch : kBreakPrefix)
        buffer[length++] = ch;
    char digits[2 * sizeof(uintptr_t)];
    size_t count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[code_address & 0xF];
        code_address >>= 4;
    } while (code_address != 0);
    while (count > 0)
        buffer[length++] = digits[--count];
    for (char ch : kBreakSuffix)
        buffer[length++] = ch;
    return length;
}

void InstallBreakHandler()
{
    struct sigaction action { };
    action.sa_sigaction = on_break_with_context;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void UserBreak(uintptr_t code_address)
{
    char message[64];
    size_t const length = FormatBreakMessage(code_address, message);
    BoundConsole().write_raw(std::string_view(message, length), platform::Channel::Err);
    Halt(kUserBreakStatus);
}

}  // namespace benchmark
