// Sets or clears one environment variable for the length of a scope (test thread only).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace testkit
{

class ScopedEnv
{
public:
    // `value` null clears the variable. The old value comes back at the end of the scope.
    ScopedEnv(std::string name, const char* value) : m_name(std::move(name))
    {
        if (const char* old = std::getenv(m_name.c_str()))
            m_old = old;
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;               // the variable
    std::optional<std::string> m_old; // its value before, if it had one
};

} // namespace testkit
