/*
 * Starts the process, runs the converter on the arguments and exits with its status.
 */
#include "platform/console/console.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "plot_text_compiler/driver.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return lettro::run(platform::arguments(argc, argv), platform::Console::system());
}
