#pragma once

// For tests only: DOS_TEST_KILL_AFTER_WRITES=k kills the process (SIGKILL)
// right after its k-th write to an image or a journal, so that a test can
// stop a run at every point of a call.

namespace platform::fat {

// Arms the switch from the variable's value (null: off); a new value starts
// the count again.
void arm_kill_switch(char const* value);

// Called after each write to an image or a journal.
void count_write();

}  // namespace platform::fat
