#pragma once

// Starting the standalone program as a child process and asking the X tools about it.

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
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

// Where a started program shows its window and writes its errors: the test's own X display and
// standard error where left empty.
struct ProgramSetup
{
    juce::String display;
    juce::File standardError;
};

// Starts the program with HOME at the given folder; the child's pid, or -1. The signals that quit
// a program from a terminal or a session reach it as they would there, whatever this process
// blocks or ignores.
inline pid_t startProgram (const juce::File& program, const juce::File& home, const ProgramSetup& setup = {})
{
    // Everything the child needs is made before the fork: it allocates nothing.
    const auto path = program.getFullPathName().toStdString(),
               homePath = home.getFullPathName().toStdString(), display = setup.display.toStdString(),
               errors = setup.standardError == juce::File()
                            ? std::string()
                            : setup.standardError.getFullPathName().toStdString();
    const pid_t pid = fork();
    if (pid == 0)
    {
        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);
        for (const int s : { SIGINT, SIGTERM, SIGHUP })
            signal (s, SIG_DFL);
        setenv ("HOME", homePath.c_str(), 1);
        if (!display.empty())
            setenv ("DISPLAY", display.c_str(), 1);
        if (!errors.empty())
        {
            const int fd = open (errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2 (fd, STDERR_FILENO) < 0)
                _exit (126);
            close (fd);
        }
        execl (path.c_str(), "Vantor", static_cast<char*> (nullptr));
        _exit (127);
    }
    return pid;
}

// An X server of the test's own (Xvfb at 1920 x 1200): its pointer, its windows and its end belong
// to this test alone.
class PrivateXServer
{
public:
    PrivateXServer()
    {
        int fds[2];
        if (pipe2 (fds, O_CLOEXEC) != 0)
            return;
        const auto fd = std::to_string (fds[1]);
        pid = fork();
        if (pid == 0)
        {
            fcntl (fds[1], F_SETFD, 0);
            const int null = open ("/dev/null", O_WRONLY);
            dup2 (null, STDOUT_FILENO);
            dup2 (null, STDERR_FILENO);
            execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten",
                    "tcp", static_cast<char*> (nullptr));
            _exit (127);
        }
        close (fds[1]);

        // Xvfb writes its display's number once it takes connections.
        std::string number;
        pollfd p{ fds[0], POLLIN, 0 };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (pid > 0 && number.find ('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
        {
            if (poll (&p, 1, 100) <= 0)
                continue;
            char c = 0;
            if (read (fds[0], &c, 1) != 1)
                break;
            number += c;
        }
        close (fds[0]);
        if (number.find ('\n') != std::string::npos)
            name = ":" + juce::String (number).trim();
        else
            stop();
    }

    ~PrivateXServer() { stop(); }

    // ":N", or empty when the server did not start.
    const juce::String& display() const noexcept { return name; }

    // Ends the server, as the end of a session does, and waits for it to go.
    void stop()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    // The command with its X clients sent to this server.
    juce::String command (const juce::String& line) const { return "DISPLAY=" + name + " " + line; }

private:
    pid_t pid = -1;
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (PrivateXServer)
};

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
