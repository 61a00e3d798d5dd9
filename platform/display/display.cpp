#include "platform/display/display.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

DisplaySetting detect_display()
{
    char const* setting = std::getenv("DOS_DISPLAY");
    if (setting == nullptr || *setting == '\0') {
        char const* term = std::getenv("TERM");
        bool terminal = isatty(STDOUT_FILENO) && term != nullptr && std::strcmp(term, "dumb") != 0;
        return {terminal ? DisplayKind::Terminal : DisplayKind::None, {}};
    }
    if (std::strcmp(setting, "terminal") == 0)
        return {DisplayKind::Terminal, {}};
    if (std::strcmp(setting, "sixel") == 0)
        return {DisplayKind::Sixel, {}};
    if (std::strcmp(setting, "none") == 0)
        return {DisplayKind::None, {}};
    return {DisplayKind::Unknown, setting};
}

std::string screenshot_setting()
{
    char const* setting = std::getenv("DOS_SCREENSHOT");
    return setting != nullptr ? setting : "";
}

}  // namespace platform
