/*
 * Checks the reading of memory sizes, and that the cap holds for the sum of the blocks in use, up
 * to its last byte.
 */
#include "platform/process/memory.h"

#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(Memory, ParsesSizes)
{
    struct Case {
        char const* text;
        std::optional<uint64_t> expected;
    };
    // "12KB" fails because a character follows the unit; the twenty nines are stopped at the
    // nineteenth digit, before the value could wrap.
    Case const cases[] = {
        {"0", 0},
        {"640", 640},
        {"640K", 640 * 1024},
        {"640k", 640 * 1024},
        {"2M", 2 * 1024 * 1024},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"12KB", std::nullopt},
        {"-5", std::nullopt},
        {"1.5M", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_memory_size(c.text), c.expected);
    }
}

TEST(Memory, CapLimitsTheBlocksInUse)
{
    suite_testing::ScopedEnv cap("DOS_MEMORY", "1K");
    // Compared at the end, to show that every block was counted off again.
    uint64_t before = memory_in_use();
    void* a = dos_allocate(600);
    void* b = dos_allocate(600);  // 1200 > 1024
    void* c = dos_allocate(424);  // exactly fills the pool
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    // 600 + 424 = 1024: the pool is full, and the refused block took nothing from it.
    EXPECT_EQ(dos_allocate(1), nullptr);
    dos_free(a);
    void* d = dos_allocate(600);  // room again
    EXPECT_NE(d, nullptr);
    dos_free(c);
    dos_free(d);
    EXPECT_EQ(memory_in_use(), before);

    cap.set(std::nullopt);
    void* big = dos_allocate(10 * 1024 * 1024);
    EXPECT_NE(big, nullptr);
    dos_free(big);
}

}  // namespace
}  // namespace platform
