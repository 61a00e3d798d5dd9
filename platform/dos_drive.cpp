/*
 * Answers the drive interface without any drive behind it: calls that take a path or a drive
 * number return kDosInvalidDrive, and calls that take a handle return kDosInvalidHandle. Scalar
 * and structure results are still set to a defined value, so a caller that reads them after an
 * error finds -1, 0 or an empty structure.
 */
#include "platform/dos_drive.h"

// Placeholder until the drives on images are built: every drive is invalid.
namespace platform {

uint16_t drive_create(std::string_view, uint8_t, DriveHandle& handle) { handle = -1; return kDosInvalidDrive; }
uint16_t drive_open(std::string_view, Access, DriveHandle& handle) { handle = -1; return kDosInvalidDrive; }
uint16_t drive_open_append(std::string_view, DriveHandle& handle) { handle = -1; return kDosInvalidDrive; }
// No handle is ever given out here, so whatever number arrives is invalid; the count of 0 keeps a
// caller from using bytes of its buffer.
uint16_t drive_read(DriveHandle, std::span<uint8_t>, size_t& count) { count = 0; return kDosInvalidHandle; }
uint16_t drive_write(DriveHandle, std::span<uint8_t const>, size_t& count) { count = 0; return kDosInvalidHandle; }
uint16_t drive_seek(DriveHandle, int64_t, SeekOrigin, uint32_t& position) { position = 0; return kDosInvalidHandle; }
uint16_t drive_truncate(DriveHandle) { return kDosInvalidHandle; }
uint16_t drive_file_size(DriveHandle, uint32_t& size) { size = 0; return kDosInvalidHandle; }
uint16_t drive_close(DriveHandle) { return kDosInvalidHandle; }
uint16_t drive_delete(std::string_view) { return kDosInvalidDrive; }
uint16_t drive_rename(std::string_view, std::string_view) { return kDosInvalidDrive; }
uint16_t drive_get_attributes(std::string_view, uint8_t& attributes) { attributes = 0; return kDosInvalidDrive; }
uint16_t drive_set_attributes(std::string_view, uint8_t) { return kDosInvalidDrive; }
uint16_t drive_make_directory(std::string_view) { return kDosInvalidDrive; }
uint16_t drive_space(uint8_t, DriveSpace& space) { space = {}; return kDosInvalidDrive; }
uint16_t drive_file_layout(std::string_view, FileLayout& layout) { layout = {}; return kDosInvalidDrive; }
// The sector buffer is left as it was, so its contents mean nothing after this error.
uint16_t absolute_disk_read(uint8_t, uint32_t, std::span<uint8_t, kSectorSize>) { return kDosInvalidDrive; }
uint16_t absolute_disk_write(uint8_t, uint32_t, std::span<uint8_t const, kSectorSize>) { return kDosInvalidDrive; }
void set_drive_console(Console&) {}
void drive_end_of_run() {}
void drive_sync_images() {}

}  // namespace platform
