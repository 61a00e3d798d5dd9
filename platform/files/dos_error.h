#pragma once

// The DOS error numbers the platform's calls return (0 is success), for host
// files and drives alike. 19 to 31 are the critical device errors in DOS's
// order: number - 19 is the device error code (19 write-protected, 21 not
// ready, 31 general failure).

#include <cstdint>

namespace platform {

inline constexpr uint16_t kDosInvalidFunction = 1;  // also: a count above 65535
inline constexpr uint16_t kDosFileNotFound = 2;
inline constexpr uint16_t kDosPathNotFound = 3;
inline constexpr uint16_t kDosTooManyOpenFiles = 4;
inline constexpr uint16_t kDosAccessDenied = 5;
inline constexpr uint16_t kDosInvalidHandle = 6;
inline constexpr uint16_t kDosInvalidFormat = 11;
inline constexpr uint16_t kDosInvalidAccessCode = 12;
inline constexpr uint16_t kDosInvalidDrive = 15;
inline constexpr uint16_t kDosNotSameDevice = 17;
inline constexpr uint16_t kDosWriteProtected = 19;
inline constexpr uint16_t kDosDriveNotReady = 21;
inline constexpr uint16_t kDosSeekError = 25;
inline constexpr uint16_t kDosSectorNotFound = 27;
inline constexpr uint16_t kDosWriteFault = 29;
inline constexpr uint16_t kDosReadFault = 30;
inline constexpr uint16_t kDosGeneralFailure = 31;
inline constexpr uint16_t kDosSharingViolation = 32;
inline constexpr uint16_t kDosDiskFull = 39;  // insufficient disk space
inline constexpr uint16_t kDosFileExists = 80;

}  // namespace platform
