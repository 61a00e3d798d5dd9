#include "platform/printer.h"

#include "testing/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace platform {
namespace {

TEST(Printer, PlainFileIsAppendedTo)
{
    suite_testing::TempDir dir;
    std::string port_file = dir.file("lpt2");
    suite_testing::write_file(port_file, "old ");
    ::setenv("DOS_LPT2", port_file.c_str(), 1);
    EXPECT_EQ(printer_initialise(1), 0x90);
    for (char c : std::string("job"))
        EXPECT_EQ(printer_print(1, static_cast<uint8_t>(c)), 0x90);
    EXPECT_TRUE(printer_flush(1));
    EXPECT_EQ(suite_testing::read_file(port_file), "old job");

    // Created when the variable names a file that is not there yet.
    std::string fresh = dir.file("fresh");
    ::setenv("DOS_LPT2", fresh.c_str(), 1);
    EXPECT_EQ(printer_initialise(1), 0x90);
    printer_print(1, 'x');
    EXPECT_TRUE(printer_flush(1));
    EXPECT_EQ(suite_testing::read_file(fresh), "x");
    ::unsetenv("DOS_LPT2");
}

TEST(Printer, FailuresShowInTheStatus)
{
    suite_testing::TempDir dir;
    ::setenv("DOS_LPT3", dir.file("missing/dir").c_str(), 1);
    EXPECT_EQ(printer_initialise(2), kPrinterTimeOut);
    EXPECT_EQ(printer_print(2, 'x'), kPrinterTimeOut);
    EXPECT_EQ(printer_initialise(3), kPrinterTimeOut);
    EXPECT_EQ(printer_initialise(-49), kPrinterTimeOut);

    // A FIFO without a reader does not answer.
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("DOS_LPT3", fifo.c_str(), 1);
    EXPECT_EQ(printer_initialise(2), kPrinterTimeOut);

    // A device that takes nothing: the failure comes out at the flush.
    ::setenv("DOS_LPT3", "/dev/full", 1);
    EXPECT_EQ(printer_initialise(2), 0x90);
    printer_print(2, 'x');
    EXPECT_FALSE(printer_flush(2));
    ::unsetenv("DOS_LPT3");
}

}  // namespace
}  // namespace platform
