/*
 * Fills a message pattern in one pass, writing each literal piece and each value to the error
 * channel as it is reached, so the whole message is never assembled.
 */
#include "plot_text_compiler/message.h"

#include "platform/files/codepage.h"

namespace lettro {

void write_message(platform::Console& console, std::string_view pattern, std::initializer_list<MessageArg> args)
{
    constexpr platform::Channel channel = platform::Channel::Err;
    auto next = args.begin();
    std::size_t start = 0;
    // The look one byte ahead leaves a "%" at the very end as literal text.
    for (std::size_t at = 0; at + 1 < pattern.size(); ++at) {
        if (pattern[at] != '%' || (pattern[at + 1] != 'c' && pattern[at + 1] != 's'))
            continue;
        console.write(pattern.substr(start, at - start), channel);
        // Once the values are used up, a further placeholder prints as nothing.
        if (next != args.end()) {
            if (next->source == Source::PlotFile)
                console.write(platform::plot_text_to_utf8(next->text), channel);
            else
                console.write(next->text, channel);
            ++next;
        }
        start = at + 2;
        ++at;
    }
    console.write(pattern.substr(start), channel);
}

}  // namespace lettro
