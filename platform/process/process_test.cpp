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

// Exit work runs first at a normal exit, once however often it was
// registered, and never on a signal.
TEST(ProcessDeathTest, ExitWorkRunsOnlyAtANormalExit)
{
    static auto work = [] { (void)!write(STDERR_FILENO, "w", 1); };
    static auto cleanup = [](void*) { (void)!write(STDERR_FILENO, "c", 1); };
    auto register_both = [] {
        platform::add_cleanup({platform::CleanupStage::Terminal, platform::OnSuspend::Skip, cleanup, nullptr, nullptr});
        platform::add_exit_work(work);
        platform::add_exit_work(work);
    };
    EXPECT_EXIT(
        {
            register_both();
            exit(3);
        },
        testing::ExitedWithCode(3), "^wc$");
    EXPECT_EXIT(
        {
            register_both();
            raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "^c$");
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
