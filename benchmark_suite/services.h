#pragma once

// The benchmark's run-time support: console output byte for byte on standard
// output, keys without echo, the DOS clock and the end of the program.

#include <cstdint>
#include <string_view>

#include "platform/console/console.h"

namespace benchmark {

// The console every service below writes to and reads from; set once by run().
void BindConsole(platform::Console& console);
platform::Console& BoundConsole();

// Writes the text up to, not including, its first NUL byte.
void WriteString(std::string_view text);

// CR LF, whatever the host's line end.
void WriteLn();

// The value in decimal ('-' before a negative one) in a field of |width|
// columns, blanks before it for a positive width and after it for a negative
// one. A longer number is written whole.
void WriteInt(int16_t value, int16_t width);
void WriteLongCard(uint32_t value, int16_t width);
// The same padding for any text.
void WritePadded(std::string_view text, int16_t width);

// One byte from standard input without echo, or platform::kEndOfInput. An
// extended key comes as 0, then its scan code on the next call. Ctrl-C
// (byte 3) is a user break, as DOS function 08h takes it.
int ReadKey();

// 'a'..'z' to upper case; every other byte (umlauts too) unchanged.
char Cap(char ch);

// Hundredths of a second since midnight, local time.
uint32_t GetTime();

// Thrown by Halt: the program's end unwinds to run(), which returns the
// status, so that every exit path stays testable.
struct ProgramEnd {
    int status;
};

[[noreturn]] void Halt(int status);

}  // namespace benchmark
