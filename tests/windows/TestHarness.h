#pragma once

// A small test runner for the cross-built programs (no test framework is built for Windows
// here): each case is a function, a failed check names itself and the case fails, and the run
// ends with "N passed, N failed" and a non-zero exit code on any failure.

#include <cstdio>
#include <span>
#include <string>
#include <type_traits>

namespace harness {

inline int failedChecks = 0;

inline std::string show(const std::string &text)
{
    std::string shown = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        }
    }
    return shown + "\"";
}

inline std::string show(const char *text)
{
    return show(std::string(text));
}

template<typename T>
std::string show(const T &value)
{
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<long long>(value));
    else
        return std::to_string(value);
}

inline void fail(const char *file, int line, const std::string &what)
{
    ++failedChecks;
    std::printf("  %s:%d: %s\n", file, line, what.c_str());
}

struct TestCase
{
    const char *name;
    void (*run)();
};

inline int runAll(std::span<const TestCase> cases)
{
    int passed = 0;
    int failed = 0;
    for (const TestCase &testCase : cases) {
        const int before = failedChecks;
        testCase.run();
        if (failedChecks == before) {
            ++passed;
            std::printf("PASS   %s\n", testCase.name);
        } else {
            ++failed;
            std::printf("FAIL!  %s\n", testCase.name);
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace harness

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition))                                                                          \
            harness::fail(__FILE__, __LINE__, "check failed: " #condition);                        \
    } while (0)

#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const auto &actualValue_ = (actual);                                                       \
        const auto &expectedValue_ = (expected);                                                   \
        if (!(actualValue_ == expectedValue_))                                                     \
            harness::fail(__FILE__, __LINE__,                                                      \
                          std::string(#actual " is ") + harness::show(actualValue_)                \
                              + ", expected " + harness::show(expectedValue_));                    \
    } while (0)
