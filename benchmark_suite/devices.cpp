/*
 * Times three device workloads: console text, plotted points and a scratch file. Each kernel
 * stores the clock in StartTime, works between a Start and a Finish line, and sets EndTime last,
 * so its own console output counts in the interval. A service failure throws out of the kernel
 * before EndTime is set.
 */
#include "benchmark_suite/devices.h"

#include <cstdint>
#include <string_view>

#include "benchmark_suite/benchmark.h"
#include "benchmark_suite/file_service.h"
#include "benchmark_suite/services.h"
#include "platform/display/hercules.h"

namespace benchmark {

namespace {

constexpr char kTestText[] = "1234567890qwertyuiop";
constexpr std::string_view kScratchFile = "TEST.$$$";
constexpr size_t kWriteBufferSize = 513;

}  // namespace

void TextScreen()
{
    StartTime = GetTime();
    WriteString("Start");
    WriteLn();
    for (int16_t i = 1; i <= 1000; ++i) {
        WriteString(kTestText);
        WriteInt(i, 4);
        WriteLn();
    }
    WriteString("Finish");
    WriteLn();
    EndTime = GetTime();
}

void GraphScreen()
{
    StartTime = GetTime();
    WriteString("Start");
    WriteLn();
    platform::SelectHercules();
    platform::GraphMode();
    for (uint16_t x = 1; x <= 100; ++x) {
        for (uint16_t y = 1; y <= 100; ++y)
            platform::Plot(x, y, 1);
    }
    platform::TextMode();
    WriteString("Finish");
    WriteLn();
    EndTime = GetTime();
}

void Store()
{
    char WriteBuffer[kWriteBufferSize];
    StartTime = GetTime();
    WriteString("Start");
    WriteLn();
    File const f = FileCreate(kScratchFile);
    // The 20000 bytes pass through 511 usable ones: 39 full writes, then 71 bytes that FileClose
    // writes while WriteBuffer still exists.
    FileAssignBuffer(f, WriteBuffer);
    for (int16_t i = 1; i <= 1000; ++i)
        FileWriteString(f, kTestText);
    FileClose(f);
    FileErase(kScratchFile);
    WriteString("Finish :");
    WriteLn();
    EndTime = GetTime();
}

}  // namespace benchmark
