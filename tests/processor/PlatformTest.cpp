/*
 * Checks the platform helpers: integer parsing, environment lookups, the application data folder
 * and the millisecond clock. The environment test changes this process's own variables and removes
 * its variable when done.
 */
#include "Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>

using namespace vantor::platform;

TEST (Platform, ParseLeadingIntReadsLikeAtoiWithoutOverflow)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // Parsing skips leading whitespace, takes at most one sign and reads digits up to the first
    // other character. With no digits the result is 0, so "+-3" gives 0. Values outside int stop
    // at the nearest limit: 2147483648 becomes INT_MAX.
    const Case cases[] = {
        { "74", 74 },
        { "  \t\n-12abc", -12 },
        { "+5", 5 },
        { "007", 7 },
        { "", 0 },
        { "abc", 0 },
        { "-", 0 },
        { "+-3", 0 },
        { " 1 2", 1 },
        { "3.9", 3 },
        { "2147483647", INT_MAX },
        { "-2147483648", INT_MIN },
        { "2147483648", INT_MAX },
        { "-2147483649", INT_MIN },
        { "99999999999999999999999999999=joy_y", INT_MAX },
        { "-99999999999999999999999999999", INT_MIN },
        { "0000000000000000000000000000012", 12 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (parseLeadingInt (c.text), c.value) << '"' << c.text << '"';
        EXPECT_EQ (parseLeadingInt (juce::String (c.text)), c.value) << '"' << c.text << '"';
    }
    // The cast selects the pointer overload, for which null reads as 0.
    EXPECT_EQ (parseLeadingInt ((const char*) nullptr), 0);
}

TEST (Platform, EnvironmentValues)
{
    setenv ("Vantor_TEST_VALUE", " 42x", 1);
    EXPECT_EQ (environmentVariable ("Vantor_TEST_VALUE", "none"), " 42x");
    EXPECT_EQ (environmentInt ("Vantor_TEST_VALUE", -1), 42);

    setenv ("Vantor_TEST_VALUE", "123456789012345", 1);
    EXPECT_EQ (environmentInt ("Vantor_TEST_VALUE", -1), INT_MAX);

    // A variable that is set but empty still counts as set: the text is empty and the number is 0,
    // not the fallback of -1.
    setenv ("Vantor_TEST_VALUE", "", 1);
    EXPECT_EQ (environmentVariable ("Vantor_TEST_VALUE", "none"), "");
    EXPECT_EQ (environmentInt ("Vantor_TEST_VALUE", -1), 0);

    unsetenv ("Vantor_TEST_VALUE");
    EXPECT_EQ (environmentVariable ("Vantor_TEST_VALUE", "none"), "none");
    EXPECT_EQ (environmentInt ("Vantor_TEST_VALUE", -1), -1);
}

TEST (Platform, ApplicationDataFolderFollowsHome)
{
    const auto home = juce::File (environmentVariable ("HOME", {}));
    ASSERT_TRUE (home.isDirectory());
    EXPECT_TRUE (applicationDataFolder().isAChildOf (home)) << applicationDataFolder().getFullPathName();
}

TEST (Platform, HighResolutionClockMovesForward)
{
    // It agrees with the system's steady clock around it, however long the sleep really took.
    const auto outerStart = std::chrono::steady_clock::now();
    // This span starts after the outer one and ends before it, so it can exceed it only by clock
    // differences, for which 1 ms is allowed.
    const double start = highResolutionMillis();
    juce::Thread::sleep (5);
    const double elapsed = highResolutionMillis() - start;
    const double outer =
        std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - outerStart).count();
    EXPECT_GE (elapsed, 4.0);
    EXPECT_LE (elapsed, outer + 1.0);
}
