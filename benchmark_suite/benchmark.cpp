/*
 * Shows a menu, reads one key, runs the kernel that belongs to it and reports the seconds it took.
 * One table, kMenu, drives both the display and the dispatch. A kernel hands over its duration
 * through the globals StartTime and EndTime, which the loop clears before each round. The loop has
 * no exit of its own: run catches ProgramEnd and turns the status it carries into the result.
 */
#include "benchmark_suite/benchmark.h"

#include <string_view>

#include "benchmark_suite/arithmetic.h"
#include "benchmark_suite/devices.h"
#include "benchmark_suite/services.h"
#include "benchmark_suite/user_break.h"
#include "platform/console/program_arguments.h"

namespace benchmark {

// Clock readings in hundredths of a second; equal values mean that there is nothing to report.
uint32_t StartTime = 0;
uint32_t EndTime = 0;

namespace {

// The toolchain that builds this program, 17 characters so that the title is
// as long as its underline.
#if defined(__clang__)
constexpr std::string_view kToolchain = "Clang++ Toolchain";
#else
constexpr std::string_view kToolchain = "GNU-C++ Toolchain";
#endif
static_assert(kToolchain.size() == 17);

constexpr std::string_view kTitleStart = " BENCHMARKS in ";
constexpr std::string_view kUnderline = "=================================";
constexpr std::string_view kPrompt = ">>> Wahl : ";
constexpr std::string_view kFarewell = " *** Ende ***";
constexpr std::string_view kTimeLabel = " Benötigte Zeit : ";
constexpr std::string_view kSeconds = " Sekunden";

constexpr std::string_view kUsage = "Aufruf: benchmark\n"
                                    "Zeigt ein Menü mit sechs Messläufen und meldet, wie viele Sekunden der\n"
                                    "gewählte gebraucht hat. Eine Taste wählt, ohne Eingabetaste:\n"
                                    "  I  INTMATH     16-Bit-Ganzzahlarithmetik\n"
                                    "  R  REALMATH    Gleitkommaarithmetik\n"
                                    "  T  TRIGLOG     Logarithmus und Winkelfunktionen\n"
                                    "  X  TEXTSCREEN  1000 Textzeilen auf der Konsole\n"
                                    "  G  GRAPHSCREEN 10000 Punkte auf dem Hercules-Grafikbildschirm\n"
                                    "  S  STORE       20000 Bytes in die Datei TEST.$$$\n"
                                    "  Q  Ende\n";

constexpr uint32_t kHundredthsPerDay = 24u * 360000u;

struct MenuEntry {
    char key;
    std::string_view line;
    std::string_view heading;  // empty for Q
    void (*kernel)();
};

// Keys are capitals because Dispatch receives the pressed key through Cap. The null kernel marks
// the entry that quits.
constexpr MenuEntry kMenu[] = {
    {'I', "(I)ntmath", "INTMATH", IntMath},
    {'R', "(R)ealmath", "REALMATH", RealMath},
    {'T', "(T)riglog", "TRIGLOG", TrigLog},
    {'X', "Te(x)tscreen", "TEXTSCREEN", TextScreen},
    {'G', "(G)raphscreen", "GRAPHSCREEN", GraphScreen},
    {'S', "(S)tore", "STORE", Store},
    {'Q', "(Q)uit", "", nullptr},
};

void WriteMenu()
{
    WriteLn();
    WriteLn();
    WriteString(kTitleStart);
    WriteString(kToolchain);
    WriteString(" ");
    WriteLn();
    WriteString(kUnderline);
    WriteLn();
    WriteLn();
    for (auto const& entry : kMenu) {
        WriteString(entry.line);
        WriteLn();
    }
    WriteLn();
    WriteLn();
    WriteString(kPrompt);
}

[[noreturn]] void Quit()
{
    WriteLn();
    WriteLn();
    WriteString(kFarewell);
    Halt(kQuitStatus);
}

// A key without an entry matches nothing and returns; both times are then still 0, so no report
// follows and the menu comes up again.
void Dispatch(char ch)
{
    for (auto const& entry : kMenu) {
        if (entry.key != ch)
            continue;
        if (entry.kernel == nullptr)
            Quit();
        WriteLn();
        WriteLn();
        WriteString(entry.heading);
        WriteLn();
        entry.kernel();
        return;
    }
}

[[noreturn]] void MenuLoop()
{
    for (;;) {
        // Without this reset an unknown key would repeat the report of the previous kernel.
        StartTime = 0;
        EndTime = 0;
        WriteMenu();
        int const key = ReadKey();
        // Compared while still an int, since the cast to char could turn the marker into an
        // ordinary character.
        if (key == platform::kEndOfInput)
            Quit();
        Dispatch(Cap(static_cast<char>(key)));
        WriteTimeReport();
    }
}

}  // namespace

void WriteTimeReport()
{
    if (EndTime == StartTime)
        return;
    // If EndTime is the smaller, this unsigned difference wraps, and adding a day wraps it back:
    // from 8639950 to 50 gives 100, one second.
    uint32_t elapsed = EndTime - StartTime;
    // The clock starts again at midnight; a run across it lasted into the
    // next day.
    if (EndTime < StartTime)
        elapsed += kHundredthsPerDay;
    WriteLn();
    WriteLn();
    WriteString(kTimeLabel);
    WriteLongCard(elapsed / 100, 4);
    WriteString(",");
    WriteLongCard(elapsed % 100, 2);
    WriteString(kSeconds);
    WriteLn();
    WriteLn();
}

int run(std::span<char const* const> args, platform::Console& console)
{
    if (auto const answered = platform::answer_command_line(
            args, console, {"benchmark", kUsage, kOutputErrorStatus}, platform::OwnArguments::None))
        return *answered;
    InstallBreakHandler();
    BindConsole(console);
    // Has to come before the menu, as the digits the real kernels print depend on this mode.
    SetRoundingMode();
    int status = kQuitStatus;
    try {
        MenuLoop();
    } catch (ProgramEnd const& end) {
        status = end.status;
    }
    // Output that never arrived is no success.
    if (!console.flush() && status == kQuitStatus)
        status = kOutputErrorStatus;
    // The flush is tried after a failed end too, but a status other than kQuitStatus, such as that
    // of a math error, is kept.
    return status;
}

}  // namespace benchmark
