#pragma once

// A file-size limit (ulimit -f) for the test process while the object lives:
// a write past it fails with EFBIG instead of raising SIGXFSZ, as in a
// program that ignores that signal. Test code only.

#include <csignal>
#include <sys/resource.h>

namespace suite_testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        struct rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previous_handler);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    struct rlimit m_previous { };
    void (*m_previous_handler)(int) = nullptr;
};

}  // namespace suite_testing
