#include "platform/process/process.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Clean-ups run by stage, then in the order they came; a removed one does
// not run; each runs once although both the signal and exit would run them.
TEST(ProcessDeathTest, CleanupsRunByStageOnceEach)
{
    auto say = [](void* text) { (void)!write(STDERR_FILENO, text, 1); };
    static char letters[] = "tsfx";
    EXPECT_EXIT(
        {
            using platform::CleanupStage;
            using platform::OnSuspend;
            platform::add_cleanup({CleanupStage::Files, OnSuspend::Skip, say, nullptr, &letters[2]});
            int removed = platform::add_cleanup({CleanupStage::Terminal, OnSuspend::Skip, say, nullptr, &letters[3]});
            platform::add_cleanup({CleanupStage::Screen, OnSuspend::Run, say, nullptr, &letters[1]});
            platform::add_cleanup({CleanupStage::Terminal, OnSuspend::Run, say, nullptr, &letters[0]});
            platform::remove_cleanup(removed);
            platform::run_cleanups();
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "^tsf$");
}

TEST(Process, ResizeSetsTheFlagAndWakesTheDescriptor)
{
    int const fd = platform::watch_resize();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(platform::take_resize());
    raise(SIGWINCH);
    pollfd waiting {fd, POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 1000), 1);
    EXPECT_TRUE(platform::take_resize());
    EXPECT_FALSE(platform::take_resize());
    EXPECT_EQ(poll(&waiting, 1, 0), 0);
}

}  // namespace
