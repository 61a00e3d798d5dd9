/*
 * Starts the process layer, then returns what run makes of the arguments and system console.
 */
#include "platform/console/console.h"
#include "platform/process/command_line.h"
#include "platform/process/process.h"
#include "dual_boot_installer/bootsetup.h"

int main(int argc, char** argv)
{
    platform::start_process();
    return bootsetup::run(platform::arguments(argc, argv), platform::Console::system());
}
