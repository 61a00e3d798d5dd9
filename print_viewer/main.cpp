/*
 * Starts the process through the platform layer, then returns the viewer's result as exit status.
 */
#include "platform/console/console.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "print_viewer/prn2png.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return print_viewer::run(platform::arguments(argc, argv), platform::Console::system());
}
