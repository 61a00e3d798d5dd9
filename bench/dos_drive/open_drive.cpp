// Times the first call on drive C: of a run, which opens the image, checks
// it and follows every cluster chain its directories hold:
// open_drive <runs>. Prints the best time in milliseconds. For the
// benchmark only.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/drive/dos_drive.h"

int main(int argc, char** argv)
{
    int const runs = argc > 1 ? atoi(argv[1]) : 5;
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto const start = std::chrono::steady_clock::now();
        platform::DriveSpace space {};
        if (platform::drive_space(platform::kDriveC, space) != 0) {
            fprintf(stderr, "open_drive: C: does not open\n");
            return 1;
        }
        double const ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = ms < best ? ms : best;
        platform::drive_end_of_run();
    }
    printf("%.2f\n", best);
    return 0;
}
