#pragma once

// How many threads a program may keep busy at once. A PC has one processor;
// here the work of one pass may be shared by several.

namespace platform {

// Reads a DOS_THREADS value: decimal digits giving 1 to 1024. Returns 0 for
// anything else.
int parse_thread_count(char const* text);

// The most threads to use: DOS_THREADS=<n> when set to a valid count (read at
// every call; 1 keeps a program to one thread), else the number of
// processors this process may run on, but at most `most`. At least 1.
int usable_threads(int most);

}  // namespace platform
