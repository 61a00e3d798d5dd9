// Any plot file through the whole program: the reader, the size scan, the
// passes and the printer stream. The run ends with one of its statuses, never
// a crash. The first byte picks the size option (small sizes, so that a run
// stays quick); the rest is the plot file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/console/console.h"
#include "plot_printer/striko.h"

namespace {

std::string g_directory;
std::string g_plot_name;
std::string g_output_name;

void remove_files()
{
    std::remove(g_plot_name.c_str());
    std::remove(g_output_name.c_str());
    rmdir(g_directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("DOS_DISPLAY", "none", 1);
    char directory[] = "/tmp/striko-fuzz-XXXXXX";
    if (mkdtemp(directory) == nullptr)
        std::abort();
    g_directory = directory;
    g_plot_name = g_directory + "/in.plt";
    g_output_name = g_directory + "/out.prn";
    std::atexit(remove_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static char const* const kSizes[] = {"-b1", "-h1", "-f0.02", "-b0.3"};
    std::FILE* plot = std::fopen(g_plot_name.c_str(), "wb");
    if (plot == nullptr || std::fwrite(data + 1, 1, size - 1, plot) != size - 1 || std::fclose(plot) != 0)
        std::abort();
    std::string const input_option = "-i" + g_plot_name;
    std::string const output_option = "-o" + g_output_name;
    char const* const args[] = {input_option.c_str(), output_option.c_str(), kSizes[data[0] % 4]};
    // N at every question: go on printing.
    platform::Console console(std::string(16, 'N'));
    int const status = striko::run(args, console);
    if (status != striko::kStatusDone && status != striko::kStatusError && status != striko::kStatusAborted)
        std::abort();
    return 0;
}
