// Copies a host file onto a DOS drive in 512-byte calls, as the installer's
// block copy writes: copy_to_drive <host file> <drive path>. For the
// benchmark only.

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <span>
#include <unistd.h>

#include "platform/dos_drive.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: copy_to_drive <host file> <drive path>\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) {
        perror(argv[1]);
        return 1;
    }
    platform::DriveHandle handle = -1;
    if (uint16_t error = platform::drive_create(argv[2], 0, handle)) {
        fprintf(stderr, "create: DOS error %u\n", error);
        return 1;
    }
    // The host file is read in large pieces, so that the time is the drive's.
    static uint8_t piece[64 * 1024];
    for (;;) {
        ssize_t got = read(in, piece, sizeof piece);
        if (got <= 0)
            break;
        for (size_t at = 0; at < static_cast<size_t>(got); at += 512) {
            size_t n = std::min<size_t>(512, static_cast<size_t>(got) - at);
            size_t written = 0;
            uint16_t error = platform::drive_write(handle, std::span(piece + at, n), written);
            if (error || written != n) {
                fprintf(stderr, "write: DOS error %u, %zu of %zu bytes\n", error, written, n);
                return 1;
            }
        }
    }
    if (uint16_t error = platform::drive_close(handle)) {
        fprintf(stderr, "close: DOS error %u\n", error);
        return 1;
    }
    platform::drive_end_of_run();
    return 0;
}
