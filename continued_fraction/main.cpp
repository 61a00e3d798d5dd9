/*
 * Starts the platform's process support, then passes arguments and system console to
 * kettenbruch::run, whose result becomes the exit status.
 */
#include "platform/console/console.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "continued_fraction/kettenbruch.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return kettenbruch::run(platform::arguments(argc, argv), platform::Console::system());
}
