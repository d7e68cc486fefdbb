#include "DawTestSupport.h"
#include "PanelParams.h"
#include "Settings.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Ardour from Debian, run as a user would run it headless: the plug-in in ~/.vst3 (HOME is a
// temporary folder here), scanned by Ardour's own scanner, and each step of a project in a fresh
// ardour7-lua process (tests/daw/vantor_session.lua).
namespace
{
const juce::File kArdourLibraries{ "/usr/lib/ardour7" };

using vantor::test::findOnPath;

// juce::ChildProcess reports a child killed by a signal as exit code 0, and Ardour's own aborts
// (heap checks in its exporter) are exactly what these runs must tell apart, so the child is run
// here with its real wait status kept.
struct ProcessRun
{
    bool started = false, timedOut = false;
    int status = 0; // as waitpid gives it
    juce::String output;
    double seconds = 0.0;

    bool exitedCleanly() const
    {
        return started && !timedOut && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    juce::String describe() const
    {
        if (!started)
            return "did not start";
        if (timedOut)
            return "timed out and was killed";
        if (WIFSIGNALED (status))
            return "killed by signal " + juce::String (WTERMSIG (status)) + " (" +
                   juce::String (strsignal (WTERMSIG (status))) + ")";
        return "exited with code " + juce::String (WEXITSTATUS (status));
    }
};

ProcessRun run (const juce::StringArray& command, int timeoutMs = 120000)
{
    ProcessRun result;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return result;

    std::vector<std::string> args;
    for (const auto& word : command)
        args.push_back (word.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    pid_t pid = 0;
    result.started = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);
    if (!result.started)
    {
        close (pipeEnds[0]);
        return result;
    }

    // Output is read until the child has ended, not until the pipe closes: a helper Ardour starts
    // may hold it open longer.
    const auto deadline = start + timeoutMs;
    bool ended = false, pipeOpen = true;
    while (!ended || pipeOpen)
    {
        if (pipeOpen)
        {
            pollfd readable{ pipeEnds[0], POLLIN, 0 };
            if (poll (&readable, 1, ended ? 0 : 50) > 0)
            {
                char buffer[4096];
                const auto count = read (pipeEnds[0], buffer, sizeof (buffer));
                if (count > 0)
                    result.output += juce::String::fromUTF8 (buffer, (int) count);
                else if (count == 0 || errno != EINTR)
                    pipeOpen = false;
                continue;
            }
            if (ended)
                break;
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        ended = waitpid (pid, &result.status, WNOHANG) == pid;
        if (!ended && juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &result.status, 0);
            result.timedOut = ended = true;
        }
    }
    close (pipeEnds[0]);
    result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    return result;
}

using Report = std::map<juce::String, juce::String>;

Report readReport (const juce::File& file)
{
    Report report;
    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
        if (line.containsChar ('='))
            report[line.upToFirstOccurrenceOf ("=", false, false)] =
                line.fromFirstOccurrenceOf ("=", false, false);
    return report;
}

struct Level
{
    bool finite = true;
    float peak = 0.0f;
    double rms = 0.0;
};

Level measure (const juce::File& wav)
{
    Level level;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (
        format.createReaderFor (wav.createInputStream().release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return { false, 0.0f, 0.0 };

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    // The level is taken after the first second, once the notes' attacks are over.
    const int from = juce::jmin (buffer.getNumSamples() - 1, (int) reader->sampleRate);
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = from; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (c, i);
            level.finite = level.finite && std::isfinite (x);
            level.peak = std::max (level.peak, std::abs (x));
            sum += (double) x * x;
        }
    level.rms = std::sqrt (sum / ((double) buffer.getNumChannels() * (buffer.getNumSamples() - from)));
    return level;
}

class ArdourSession : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ardourLua = findOnPath ("ardour7-lua");
        if (!ardourLua.existsAsFile() || !scanner().existsAsFile())
            return;

        // A plug-in installed in ~/.vst3 as the README says, then scanned. ardour7-lua trusts the
        // scan only when the plug-in file is older than its cache entry by a second or more.
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
        const auto bundle = home.getChildFile (".vst3/Vantor.vst3");
        bundle.deleteRecursively();
        juce::File (VANTOR_VST3_PATH).copyDirectoryTo (bundle);
        const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);
        for (const auto& entry :
             juce::RangedDirectoryIterator (bundle, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setLastModificationTime (past);
        bundle.setLastModificationTime (past);

        scan = run ({ "env", "LD_LIBRARY_PATH=" + kArdourLibraries.getFullPathName(),
                      scanner().getFullPathName(), "-q", bundle.getFullPathName() });
        work = home.getChildFile ("daw");
        work.deleteRecursively();
        work.createDirectory();
    }

    static juce::File scanner() { return kArdourLibraries.getChildFile ("ardour-vst3-scanner"); }

    void SetUp() override
    {
        ASSERT_TRUE (ardourLua.existsAsFile())
            << "ardour7-lua is missing: scripts/install-deps.sh installs it";
        ASSERT_TRUE (scan.exitedCleanly()) << "the VST3 scanner " << scan.describe() << "\n" << scan.output;
    }

    struct Attempt
    {
        ProcessRun process;
        juce::String reportText;
        Report report;

        bool finished() const
        {
            return process.exitedCleanly() && report.count ("done") == 1 && report.at ("done") == "yes";
        }
    };

    Attempt attempt (const juce::String& name, const juce::File& session)
    {
        const auto reportFile = work.getChildFile (name + ".txt");
        reportFile.deleteFile();
        Attempt result;
        // Line-buffered, and glibc's abort message on stderr, so that a crash keeps its output.
        result.process =
            run ({ "env", "LIBC_FATAL_STDERR_=1", "stdbuf", "-oL", "-eL", ardourLua.getFullPathName(),
                   VANTOR_DAW_SCRIPT, name, session.getFullPathName(), work.getFullPathName() });
        result.reportText = reportFile.loadFileAsString();
        result.report = readReport (reportFile);
        std::cout << "[ ardour7-lua " << name << " took " << result.process.seconds << " s, "
                  << result.process.describe() << " ]" << std::endl;
        return result;
    }

    // Runs one step in a fresh Ardour process and returns its report. Debian's Ardour 7 now and
    // then aborts or crashes inside its own exporter (a corrupted heap found in ExportGraphBuilder
    // or PortExportChannel) on a loaded machine: a script that exports from Ardour's own synth, no
    // Vantor loaded, died that way in a third of its runs next to three busy loops. A step that
    // dies by a signal is therefore run again in a fresh process, on the session as it was before
    // the step, up to twice. A Lua error, a timeout or a step that ends without finishing fails at
    // once.
    Report step (const juce::String& name, const juce::File& session)
    {
        const auto before = session.getSiblingFile (session.getFileName() + ".before");
        before.deleteRecursively();
        if (session.isDirectory())
            session.copyDirectoryTo (before);

        auto result = attempt (name, session);
        for (int retry = 0; retry < 2 && !result.finished() && !result.process.timedOut &&
                            WIFSIGNALED (result.process.status);
             ++retry)
        {
            std::cout << "[ ardour7-lua " << name << " died; its output:\n"
                      << result.process.output << "\n  running the step again ]" << std::endl;
            session.deleteRecursively();
            if (before.isDirectory())
                before.copyDirectoryTo (session);
            result = attempt (name, session);
        }
        before.deleteRecursively();

        // ardour7-lua prints a script error as "Error: FILE:LINE: message".
        juce::String luaErrors;
        for (const auto& line : juce::StringArray::fromLines (result.process.output))
            if (line.startsWith ("Error:"))
                luaErrors << line << "\n";

        EXPECT_TRUE (result.finished())
            << "ardour7-lua " << name << " " << result.process.describe() << "\n"
            << "Lua errors: " << (luaErrors.isEmpty() ? juce::String ("none") : luaErrors) << "\n"
            << "its report (" << name << ".txt):\n"
            << result.reportText << "\n"
            << "its output:\n"
            << result.process.output;
        return result.report;
    }

    static inline juce::File ardourLua, work;
    static inline ProcessRun scan;
};

std::map<juce::String, double> parameters (const Report& report)
{
    std::map<juce::String, double> values;
    for (const auto& [key, value] : report)
        if (key.startsWith ("param."))
            values[key.fromFirstOccurrenceOf ("param.", false, false)] = value.getDoubleValue();
    return values;
}
} // namespace

TEST_F (ArdourSession, AProjectWithAProgramAndLaterEditsReopensAsSaved)
{
    const auto session = work.getChildFile ("project");
    auto created = step ("create", session);
    ASSERT_EQ (created.count ("done"), 1u);

    // The program chosen from the host landed, and the edit made right after it stood once the
    // program's values had been reported and nothing moved any more.
    std::cout << "[ program change applied after " << created["program_delay_ms"] << " ms ]" << std::endl;
    EXPECT_EQ (created["program_landed"], "true");
    EXPECT_EQ (created["settled_after_program"], "true");
    EXPECT_EQ (created["edits_landed"], "true");
    EXPECT_EQ (created["settled_after_edits"], "true");
    EXPECT_NEAR (created["release_after_program"].getDoubleValue(), 0.123, 1.0e-6);

    const auto before = parameters (created);
    ASSERT_GE (before.size(), (size_t) (kNumPanelParams + Setting::count));
    EXPECT_NEAR (before.at ("Output"), 0.6, 1.0e-6);
    EXPECT_NEAR (before.at ("Vibrato Depth"), 0.7, 1.0e-6);
    EXPECT_NEAR (before.at ("Drone Drift"), 0.9, 1.0e-6);

    auto reopened = step ("reopen", session);
    EXPECT_EQ (reopened["settled_after_reopen"], "true");
    const auto after = parameters (reopened);
    ASSERT_EQ (after.size(), before.size());
    for (const auto& [name, value] : before)
    {
        const auto found = after.find (name);
        ASSERT_NE (found, after.end()) << name;
        EXPECT_EQ (found->second, value) << name;
    }

    // The same notes on the restored sound render at about the same level. The notes start at a
    // different moment of the sound's slow, partly random movements in each run, which moves the
    // level by a dB or two; a lost Output setting alone would move it by 6 dB.
    const auto first = measure (work.getChildFile ("create.wav"));
    const auto second = measure (work.getChildFile ("reopen.wav"));
    std::cout << "[ rendered levels " << juce::Decibels::gainToDecibels (first.rms) << " and "
              << juce::Decibels::gainToDecibels (second.rms) << " dB RMS ]" << std::endl;
    EXPECT_TRUE (first.finite && second.finite);
    EXPECT_GT (first.rms, 1.0e-3) << "the held drone key and chord sound";
    EXPECT_LE (first.peak, 1.0f);
    EXPECT_LE (second.peak, 1.0f);
    EXPECT_NEAR (20.0 * std::log10 (second.rms / first.rms), 0.0, 4.0) << first.rms << " " << second.rms;
}

TEST_F (ArdourSession, RemovingThePluginWhileRollingLeavesTheSessionRunning)
{
    const auto session = work.getChildFile ("removal");
    ASSERT_EQ (step ("create", session).count ("done"), 1u);

    auto removed = step ("remove", session);
    EXPECT_EQ (removed["rolling_before"], "true");
    EXPECT_EQ (removed["removed"], "true");
    EXPECT_EQ (removed["rolling_after"], "true");
    EXPECT_EQ (removed["plugins_left"], "0");
}
