// Copies C:\IBMBIO.COM to C:\OS2BIO.COM with IBMDOS renamed, as bootsetup
// does it, on the drive named by DOS_DRIVE_C. For bench/dual_boot_installer/run.sh.

#include "dual_boot_installer/dialogue.h"
#include "dual_boot_installer/run_time.h"
#include "dual_boot_installer/system_files.h"
#include "platform/drive/dos_drive.h"

int main()
{
    platform::Console& console = platform::Console::system();
    bootsetup::Dialogue dialogue(console);
    try {
        bootsetup::patch_copy(dialogue, "C:\\IBMBIO.COM", "C:\\OS2BIO.COM", "IBMDOS", "OS2DOS");
    } catch (bootsetup::RunTimeError const& error) {
        console.write("Runtime error " + std::to_string(error.code) + "\n", platform::Channel::Err);
        platform::drive_end_of_run();
        return 1;
    }
    platform::drive_end_of_run();
    return 0;
}
