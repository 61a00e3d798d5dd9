/*
 * Builds the user-break message and ends the program by one of two routes. A signal goes through
 * on_break, which writes directly and ends the process; a key read goes through UserBreak, which
 * uses the bound console and unwinds by Halt's exception.
 */
#include "benchmark_suite/user_break.h"

#include "benchmark_suite/services.h"
#include "platform/console/console.h"
#include "platform/process/process.h"

namespace benchmark {

namespace {

constexpr std::string_view kBreakPrefix = "Run Time Error [";
constexpr std::string_view kBreakSuffix = "] User Break ";

// Runs in the signal handler: nothing here may allocate.
void on_break(uintptr_t code_address)
{
    // With a 64-bit address the message takes 16 + 16 + 13 = 45 bytes, so a longer prefix or
    // suffix must still fit 64.
    char message[64];
    size_t const length = FormatBreakMessage(code_address, message);
    platform::write_from_handler(std::string_view(message, length), platform::Channel::Err);
    platform::end_process(kUserBreakStatus);
}

}  // namespace

size_t FormatBreakMessage(uintptr_t code_address, char (&buffer)[64])
{
    size_t length = 0;
    for (char ch : kBreakPrefix)
        buffer[length++] = ch;
    char digits[2 * sizeof(uintptr_t)];
    size_t count = 0;
    // Digits come out lowest first and are copied backwards below; testing after the first digit
    // makes address 0 print as "0".
    do {
        digits[count++] = "0123456789ABCDEF"[code_address & 0xF];
        code_address >>= 4;
    } while (code_address != 0);
    while (count > 0)
        buffer[length++] = digits[--count];
    for (char ch : kBreakSuffix)
        buffer[length++] = ch;
    // No NUL is appended, so callers must use this length.
    return length;
}

void InstallBreakHandler()
{
    platform::set_break_handler(on_break);
}

void UserBreak(uintptr_t code_address)
{
    char message[64];
    size_t const length = FormatBreakMessage(code_address, message);
    BoundConsole().write_raw(std::string_view(message, length), platform::Channel::Err);
    Halt(kUserBreakStatus);
}

}  // namespace benchmark
