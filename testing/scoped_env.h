#pragma once

// Sets (or removes) an environment variable for a test and puts the earlier
// state back when it goes away, also when the test fails half-way, so that
// no setting leaks into the next test. Test code only.

#include <cstdlib>
#include <optional>
#include <string>

namespace suite_testing {

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> const& value)
        : m_name(std::move(name))
    {
        if (char const* before = std::getenv(m_name.c_str()))
            m_before = before;
        set(value);
    }
    ~ScopedEnv() { set(m_before); }
    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

    void set(std::optional<std::string> const& value)
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_before;
};

}  // namespace suite_testing
