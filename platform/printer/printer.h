#pragma once

// The BIOS printer service: ports 0, 1, 2 (LPT1 to LPT3) are the device or
// file named by DOS_LPT1, DOS_LPT2, DOS_LPT3, by default /dev/lp0, /dev/lp1,
// /dev/lp2. A USB printer is, for example, DOS_LPT1=/dev/usb/lp0. A port that
// cannot be opened or written leaves the cause for last_failure
// (platform/files/failure.h).

#include <cstdint>
#include <string>

namespace platform {

// Bits of the BIOS printer status byte.
inline constexpr uint8_t kPrinterTimeOut = 0x01;
inline constexpr uint8_t kPrinterIoError = 0x08;
inline constexpr uint8_t kPrinterSelected = 0x10;
inline constexpr uint8_t kPrinterOutOfPaper = 0x20;
inline constexpr uint8_t kPrinterAcknowledge = 0x40;
inline constexpr uint8_t kPrinterNotBusy = 0x80;

// What port `port` stands for on this machine: the device or file it opens and
// the environment variable that names another one. Both are empty for a port
// outside 0..2.
//
//   printer_port_name(0) -> {"/dev/lp0", "DOS_LPT1"} while DOS_LPT1 is unset
struct PrinterPortName {
    std::string device;
    std::string variable;
};
PrinterPortName printer_port_name(int port);

// Initialises port `port` (BIOS function 1) and returns its status byte.
// Opens the port for writing: a parallel or USB printer device is reset and
// its status register read (acknowledge and error lines inverted, so 0x08 is
// an I/O error and 0x20 no paper); a plain file (appended to, and created when
// the variable names it), a pipe, a FIFO or any other device reports ready,
// 0x90. A port that cannot be opened (also a FIFO without a reader, or a port
// number outside 0..2) reports 0x01, time-out. Bytes still held for an
// earlier opening of the port are sent first.
uint8_t printer_initialise(int port);

// Prints one byte on port `port` (BIOS function 0) and returns the status
// byte: 0x90 while the port takes bytes, 0x01 for a port that was never
// initialised, 0x08 once a write to it has failed. The bytes reach the port in
// order; they may be held in a buffer until printer_flush or until the buffer
// is full.
//
// The first byte after printer_initialise begins a job, which holds the port
// (a file, a FIFO or a printer; not a terminal or /dev/null) against every
// other run of the suite until printer_flush or printer_abandon: while
// another job holds it, the call waits, saying once on standard error which
// port it waits for; an interrupt ends the wait as it ends the program. A job
// on a plain file that does not complete (printer_abandon, a failed write, an
// interrupt, an exit) is cut off the file again, which is left as long as it
// was before the job; what a killed program sent is cut off by the next job
// on the file ("<file>-job" beside it says where the job began).
uint8_t printer_print(int port, uint8_t byte);

// The job is complete: sends every byte still held for the port and closes
// it. Returns false when any write to the port failed since
// printer_initialise (the job is then cut off a plain file), true otherwise
// (also for a port that is not open).
bool printer_flush(int port);

// The job did not complete: drops the bytes held, cuts what the job sent off
// a plain file, and closes the port. Nothing for a port that is not open.
void printer_abandon(int port);

}  // namespace platform
