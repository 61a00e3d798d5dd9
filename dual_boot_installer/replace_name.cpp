#include "dual_boot_installer/replace_name.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace bootsetup {

namespace {

constexpr std::string_view kSwapped = " gegen ";
constexpr std::string_view kSwappedEnd = " gewechselt";

}  // namespace

void replace_name(
    Dialogue& dialogue, std::span<uint8_t> buffer, std::string_view old_name, std::string_view new_name, size_t count)
{
    old_name = old_name.substr(0, kMaxNameLength);
    new_name = new_name.substr(0, kMaxNameLength);
    size_t const length = old_name.size();
    if (length == 0 || length > buffer.size())
        return;
    size_t const last_start = std::min(count, buffer.size() - length + 1);
    for (size_t p = 0; p < last_start; ++p) {
        // Straight to the next place where the name's first byte stands: the
        // system files are long and the names rare.
        void const* first = std::memchr(buffer.data() + p, old_name.front(), last_start - p);
        if (first == nullptr)
            break;
        p = static_cast<size_t>(static_cast<uint8_t const*>(first) - buffer.data());
        if (std::memcmp(buffer.data() + p, old_name.data(), length) != 0)
            continue;
        // The names are constants of the program, so they are shown as its own text.
        dialogue.line(std::string(old_name) + std::string(kSwapped) + std::string(new_name) + std::string(kSwappedEnd));
        for (size_t i = length; i-- > 0;)
            buffer[p + i] = static_cast<uint8_t>(i < new_name.size() ? new_name[i] : ' ');
    }
}

}  // namespace bootsetup
