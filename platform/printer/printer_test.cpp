#include "platform/printer/printer.h"

#include "testing/file_size_limit.h"
#include "testing/run_program.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <csignal>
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
    suite_testing::ScopedEnv lpt2("DOS_LPT2", port_file);
    EXPECT_EQ(printer_initialise(1), 0x90);
    for (char c : std::string("job"))
        EXPECT_EQ(printer_print(1, static_cast<uint8_t>(c)), 0x90);
    EXPECT_TRUE(printer_flush(1));
    EXPECT_EQ(suite_testing::read_file(port_file), "old job");

    // Created when the variable names a file that is not there yet.
    std::string fresh = dir.file("fresh");
    lpt2.set(fresh);
    EXPECT_EQ(printer_initialise(1), 0x90);
    printer_print(1, 'x');
    EXPECT_TRUE(printer_flush(1));
    EXPECT_EQ(suite_testing::read_file(fresh), "x");
}

// A job that does not complete leaves a port file as long as it was: given
// up, failed on a write, ended by an interrupt or killed, with more bytes
// sent than the port holds back.
TEST(PrinterDeathTest, AJobThatDoesNotCompleteIsCutOffThePortFile)
{
    suite_testing::TempDir dir;
    std::string const port_file = dir.file("lpt1");
    suite_testing::ScopedEnv lpt1("DOS_LPT1", port_file);
    auto print_much = [] {
        for (int i = 0; i < 200'000; ++i)
            printer_print(0, 'x');
    };

    suite_testing::write_file(port_file, "old ");
    ASSERT_EQ(printer_initialise(0), 0x90);
    print_much();
    printer_abandon(0);
    EXPECT_EQ(suite_testing::read_file(port_file), "old ");

    {
        suite_testing::FileSizeLimit limit(100'000);
        ASSERT_EQ(printer_initialise(0), 0x90);
        print_much();
        EXPECT_FALSE(printer_flush(0));
    }
    EXPECT_EQ(suite_testing::read_file(port_file), "old ");

    EXPECT_EXIT(
        {
            printer_initialise(0);
            print_much();
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(suite_testing::read_file(port_file), "old ");

    // A kill runs nothing: the record beside the file says where the job
    // began, and the next job cuts the killed one off before its own.
    EXPECT_EXIT(
        {
            printer_initialise(0);
            print_much();
            raise(SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(suite_testing::read_file(port_file + "-job"), "4\n");
    ASSERT_EQ(printer_initialise(0), 0x90);
    for (char c : std::string("job"))
        printer_print(0, static_cast<uint8_t>(c));
    EXPECT_TRUE(printer_flush(0));
    EXPECT_EQ(suite_testing::read_file(port_file), "old job");
    EXPECT_FALSE(suite_testing::file_exists(port_file + "-job"));
}

TEST(Printer, FailuresShowInTheStatus)
{
    suite_testing::TempDir dir;
    suite_testing::ScopedEnv lpt3("DOS_LPT3", dir.file("missing/dir"));
    EXPECT_EQ(printer_initialise(2), kPrinterTimeOut);
    EXPECT_EQ(printer_print(2, 'x'), kPrinterTimeOut);
    EXPECT_EQ(printer_initialise(3), kPrinterTimeOut);
    EXPECT_EQ(printer_initialise(-49), kPrinterTimeOut);

    // A FIFO without a reader does not answer.
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    lpt3.set(fifo);
    EXPECT_EQ(printer_initialise(2), kPrinterTimeOut);

    // A device that takes nothing: the failure comes out at the flush.
    lpt3.set("/dev/full");
    EXPECT_EQ(printer_initialise(2), 0x90);
    printer_print(2, 'x');
    EXPECT_FALSE(printer_flush(2));
}

}  // namespace
}  // namespace platform
