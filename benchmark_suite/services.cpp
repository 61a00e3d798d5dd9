#include "benchmark_suite/services.h"

#include <string>

#include "benchmark_suite/benchmark.h"
#include "benchmark_suite/user_break.h"
#include "platform/files/failure.h"
#include "platform/process/clock.h"

namespace benchmark {

namespace {

platform::Console* g_console = nullptr;

constexpr int kCtrlC = 3;

// Output that cannot be written ends the program, saying why on standard
// error: a menu fed by an endless input would otherwise go on writing into
// nothing.
void EndIfOutputFailed()
{
    if (g_console->flush())
        return;
    g_console->write(platform::failure_line("benchmark", "Standardausgabe", platform::last_failure()),
        platform::Channel::Err);
    Halt(kOutputErrorStatus);
}

}  // namespace

void BindConsole(platform::Console& console)
{
    g_console = &console;
}

platform::Console& BoundConsole()
{
    return *g_console;
}

void WriteString(std::string_view text)
{
    g_console->write(text.substr(0, text.find('\0')));
    EndIfOutputFailed();
}

void WriteLn()
{
    g_console->write_raw("\r\n");
    EndIfOutputFailed();
}

void WritePadded(std::string_view text, int16_t width)
{
    size_t const field = width < 0 ? static_cast<size_t>(-static_cast<int>(width)) : static_cast<size_t>(width);
    std::string const padding(text.size() < field ? field - text.size() : 0, ' ');
    if (width > 0)
        WriteString(padding);
    WriteString(text);
    if (width < 0)
        WriteString(padding);
}

void WriteInt(int16_t value, int16_t width)
{
    WritePadded(std::to_string(value), width);
}

void WriteLongCard(uint32_t value, int16_t width)
{
    WritePadded(std::to_string(value), width);
}

// Not inlined, so that a break reports the address of the code that asked
// for the key.
[[gnu::noinline]] int ReadKey()
{
    int const key = g_console->read_key();
    if (key == kCtrlC)
        UserBreak(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    return key;
}

char Cap(char ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

uint32_t GetTime()
{
    auto const now = platform::time_of_day();
    return uint32_t {now.hours} * 360000u + uint32_t {now.minutes} * 6000u + uint32_t {now.seconds} * 100u
        + uint32_t {now.hundredths};
}

void Halt(int status)
{
    throw ProgramEnd {status};
}

}  // namespace benchmark
