#pragma once

// The run-time error of a program whose design reports its failures through
// the run-time support of its language (bootsetup, kettenbruch): whatever
// meets one throws it, so that each step reads as a plain sequence of calls;
// the program's run() alone catches it, writes run_time_error_line on
// standard error and ends with the number as exit status.

#include <string>
#include <string_view>

namespace platform {

struct RunTimeError {
    RunTimeError(int error_code, std::string_view error_detail, std::string_view error_path = {})
        : code(error_code)
        , detail(error_detail)
        , path(error_path)
    {
    }

    int code;  // the error number, also the exit status
    std::string detail;  // the cause in words
    std::string path;  // the file the failed call was about; empty where there is none
};

// The report with its line end, the number in three digits and the file in
// parentheses: "Runtime error 002: Datei nicht gefunden (C:\AUTOEXEC.BAT)\n",
// "Runtime error 106: keine gültige Zahl\n".
std::string run_time_error_line(RunTimeError const& error);

}  // namespace platform
