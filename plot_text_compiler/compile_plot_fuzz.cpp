// Any plot file compiles to CR LF lines without control characters, or
// stops at a text error. Without text commands the result is the input's
// lines as they were read: the copy loop must not change a byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "plot_text_compiler/driver.h"

namespace {

// The lines a plot file holds as the reader sees them, each with CR LF, up to
// and including the first Z line, each held up to the line limit; nothing
// if a line is a text command.
bool copied_lines(std::string_view bytes, std::string& lines)
{
    std::string line;
    auto end_line = [&] {
        if (line.empty())
            return false;
        bool const last = line[0] == 'Z';
        lines += line + "\r\n";
        line.clear();
        return last;
    };
    for (char ch : bytes) {
        auto const byte = static_cast<unsigned char>(ch);
        if (byte == '\r')
            continue;
        if (byte == 26)
            break;
        if (byte >= 32) {
            if (line.empty() && byte == 'T')
                return false;
            if (line.size() < lettro::kLineLimit)
                line += ch;
        } else if (end_line()) {
            return true;
        }
    }
    end_line();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    platform::TextInput input(bytes);
    platform::TextOutput out(lettro::kOutputBufferSize);
    platform::Console console("");
    lettro::Outcome const outcome = lettro::compile_plot(input, out, console);
    if (!out.close(platform::Sync::No))
        std::abort();
    std::string const& result = out.contents();
    if (outcome == lettro::Outcome::TextError)
        return 0;
    if (outcome != lettro::Outcome::Done)
        std::abort();

    for (std::size_t at = 0; at < result.size(); ++at) {
        auto const byte = static_cast<unsigned char>(result[at]);
        bool const line_end = byte == '\r' && at + 1 < result.size() && result[at + 1] == '\n';
        if (line_end)
            ++at;
        else if (byte < 32)
            std::abort();
    }
    std::string expected;
    if (copied_lines(bytes, expected) && result != expected)
        std::abort();
    return 0;
}
