#pragma once

// A job on a port that is a plain file, from its first byte until it is
// complete, for printer.cpp alone: the length the file had before the job,
// kept where a signal handler finds it and in "<file>-job" beside the file,
// so that a job that does not complete is cut off the file again: at once
// when the program gives it up, a write fails or an interrupt or exit ends
// the program; by the next job on the file when the program was killed. The
// caller holds the port's lock from begin to end.

#include <string>

namespace platform {

// The job on port `port` (0..2) begins on the open plain file `fd`, which is
// `file` (its path, links followed). A killed job's bytes are cut off first.
void begin_unfinished_job(int port, int fd, std::string const& file);

// The job ends: a complete one stays, one that is not is cut off. Returns
// false when the file could not be cut. Nothing when no job began.
bool end_unfinished_job(int port, bool complete);

}  // namespace platform
