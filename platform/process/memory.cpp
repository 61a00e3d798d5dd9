/*
 * Hands out heap blocks while counting their bytes against a cap that is read from the environment
 * at each request. dos_allocate writes the size in front of the block, and dos_free reads it
 * there, so it must get exactly the pointer that dos_allocate returned.
 */
#include "platform/process/memory.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

uint64_t g_in_use = 0;

// Each block is preceded by its size, so that dos_free can give it back to
// the pool. 16 bytes keep the block aligned for any type.
constexpr size_t kHeader = 16;

}  // namespace

std::optional<uint64_t> parse_memory_size(std::string_view text)
{
    size_t i = 0;
    uint64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // A value that passes gives at most 2^63 + 1 in the next step, so it cannot wrap; the last
        // check refuses what is over 2^63.
        if (value > (UINT64_C(1) << 63) / 10)
            return std::nullopt;
        value = value * 10 + digit;
        ++i;
    }
    if (i == 0)
        return std::nullopt;
    uint64_t unit = 1;
    if (i < text.size()) {
        char suffix = text[i];
        if (suffix == 'K' || suffix == 'k')
            unit = 1024;
        else if (suffix == 'M' || suffix == 'm')
            unit = 1024 * 1024;
        else
            return std::nullopt;
        ++i;
    }
    if (i != text.size() || value > (UINT64_C(1) << 63) / unit)
        return std::nullopt;
    return value * unit;
}

std::optional<uint64_t> memory_cap()
{
    char const* setting = std::getenv("DOS_MEMORY");
    if (setting == nullptr)
        return std::nullopt;
    return parse_memory_size(setting);
}

void* dos_allocate(size_t bytes)
{
    // Comparing `bytes` first keeps the subtraction from wrapping. With a cap of 1024 and 600 in
    // use, 424 more fit (600 > 600 is false), 425 do not.
    if (auto cap = memory_cap(); cap && (bytes > *cap || g_in_use > *cap - bytes))
        return nullptr;
    if (bytes > SIZE_MAX - kHeader)
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + kHeader));
    if (block == nullptr)
        return nullptr;
    uint64_t size = bytes;
    std::memcpy(block, &size, sizeof size);
    g_in_use += size;
    return block + kHeader;
}

void dos_free(void* block)
{
    if (block == nullptr)
        return;
    auto* start = static_cast<unsigned char*>(block) - kHeader;
    uint64_t size = 0;
    std::memcpy(&size, start, sizeof size);
    g_in_use -= size;
    std::free(start);
}

uint64_t memory_in_use()
{
    return g_in_use;
}

}  // namespace platform
