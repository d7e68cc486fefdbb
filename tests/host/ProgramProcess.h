#pragma once

// Starting the standalone program as a child process and asking the X tools about it.

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantor::test
{
inline bool haveCommand (const char* name)
{
    return std::system ((juce::String ("command -v ") + name + " > /dev/null 2>&1").toRawUTF8()) == 0;
}

inline juce::String commandOutput (const juce::String& command)
{
    juce::String output;
    if (FILE* pipe = popen (command.toRawUTF8(), "r"))
    {
        char line[512];
        while (fgets (line, sizeof (line), pipe) != nullptr)
            output << line;
        pclose (pipe);
    }
    return output;
}

// Waits up to timeout for the child to end; its wait status, or -1 when it is still running.
inline int waitForExit (pid_t pid, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
            return status;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

// Starts the program with HOME at the given folder; the child's pid, or -1.
inline pid_t startProgram (const juce::File& program, const juce::File& home)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        execl (program.getFullPathName().toRawUTF8(), "Vantor", static_cast<char*> (nullptr));
        _exit (127);
    }
    return pid;
}

// Ends a child that is still running.
inline void killIfRunning (pid_t pid)
{
    if (pid > 0 && waitForExit (pid, std::chrono::seconds (0)) < 0)
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}
} // namespace vantor::test
