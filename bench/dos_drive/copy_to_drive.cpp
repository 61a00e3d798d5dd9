// Copies a file onto a DOS drive in 512-byte calls, as the installer's block
// copy writes: copy_to_drive <source> <drive path>. A source that begins with
// a drive letter ("C:\SYSTEM.BIN") is read through the drive layer in
// 512-byte calls too; any other is a host file, read in large pieces so that
// the time is the drive's. For the benchmark only.

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <unistd.h>

#include "platform/drive/dos_drive.h"

namespace {

// Reads the next piece of the source; 0 at its end, -1 on an error.
ssize_t read_source(int host, platform::DriveHandle drive, uint8_t* piece, size_t size)
{
    if (host >= 0)
        return read(host, piece, size);
    size_t total = 0;
    while (total + 512 <= size) {
        size_t count = 0;
        if (platform::drive_read(drive, std::span(piece + total, 512), count) != 0)
            return -1;
        total += count;
        if (count < 512)
            break;
    }
    return static_cast<ssize_t>(total);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: copy_to_drive <source> <drive path>\n");
        return 2;
    }
    std::string_view const source = argv[1];
    int host = -1;
    platform::DriveHandle drive_source = -1;
    if (source.size() > 1 && source[1] == ':') {
        if (uint16_t error = platform::drive_open(source, platform::Access::Read, drive_source)) {
            fprintf(stderr, "open: DOS error %u\n", error);
            return 1;
        }
    } else if ((host = open(argv[1], O_RDONLY)) < 0) {
        perror(argv[1]);
        return 1;
    }
    platform::DriveHandle handle = -1;
    if (uint16_t error = platform::drive_create(argv[2], 0, handle)) {
        fprintf(stderr, "create: DOS error %u\n", error);
        return 1;
    }
    static uint8_t piece[64 * 1024];
    for (;;) {
        ssize_t got = read_source(host, drive_source, piece, sizeof piece);
        if (got < 0) {
            fprintf(stderr, "read failed\n");
            return 1;
        }
        if (got == 0)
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
    if (drive_source >= 0)
        platform::drive_close(drive_source);
    if (uint16_t error = platform::drive_close(handle)) {
        fprintf(stderr, "close: DOS error %u\n", error);
        return 1;
    }
    platform::drive_end_of_run();
    return 0;
}
