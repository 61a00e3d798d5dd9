/*
 * Sets up the process, then runs the program, whose result becomes the exit status.
 */
#include "platform/console/console.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "plot_printer/striko.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return striko::run(platform::arguments(argc, argv), platform::Console::system());
}
