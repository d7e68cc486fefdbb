#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A program chosen on the audio thread loads there; its name and cables follow from the programs
// thread. Whatever comes after it on the other threads, the last word is the one that holds.
namespace
{
using vantor::test::ProcessorFixture;

// A thread that has rendered, so that the processor takes it for its audio thread, and runs what it
// is handed, one job at a time.
class AudioThread
{
public:
    explicit AudioThread (ProcessorFixture& fixture)
        : thread (
              [this, &fixture]
              {
                  fixture.render (64);
                  std::unique_lock<std::mutex> lock (jobLock);
                  for (;;)
                  {
                      wake.wait (lock, [this] { return stop || job != nullptr; });
                      if (job == nullptr)
                          return;
                      job();
                      job = nullptr;
                      wake.notify_all();
                  }
              })
    {
    }

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (jobLock);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }

    // Runs the job there and returns once it has run.
    void run (std::function<void()> work)
    {
        std::unique_lock<std::mutex> lock (jobLock);
        job = std::move (work);
        wake.notify_all();
        wake.wait (lock, [this] { return job == nullptr; });
    }

private:
    std::mutex jobLock;
    std::condition_variable wake;
    std::function<void()> job;
    bool stop = false;
    std::thread thread;
};

juce::String savedName (VantorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? xml->getStringAttribute ("presetName") : juce::String ("(no state)");
}

size_t cableCount (VantorProcessor& p)
{
    const juce::SpinLock::ScopedLockType lock (p.patchBay.lock);
    return p.patchBay.cables.size();
}
} // namespace

TEST (ProgramHandOff, TheLastWordHoldsWhateverFollowsAProgramFromTheAudioThread)
{
    ProcessorFixture f;
    auto& p = f.processor;
    AudioThread audio (f);
    const auto list = p.presets();
    const auto cablesOf = [&] (int index)
    { return parsePreset ((*list)[(size_t) index].json).cables.size(); };

    // A state of program 5 with its cables replaced by none, to tell it from any program.
    p.loadPreset (5);
    p.setCables ({});
    juce::MemoryBlock restored;
    p.getStateInformation (restored);

    struct Case
    {
        const char* what;
        std::function<void()> after; // on this (the message) thread, right after the load
        juce::String name;
        size_t cables;
    };
    const Case cases[] = {
        { "nothing: a state asked for at once names the program", [] {}, (*list)[12].name, cablesOf (12) },
        { "a restore", [&] { p.setStateInformation (restored.getData(), (int) restored.getSize()); },
          (*list)[5].name, 0 },
        { "a load on the message thread", [&] { p.setCurrentProgram (13); }, (*list)[13].name,
          cablesOf (13) },
    };

    for (const auto& c : cases)
        for (int repeat = 0; repeat < 50; ++repeat)
        {
            SCOPED_TRACE (juce::String (c.what) + ", repeat " + juce::String (repeat));
            p.loadPreset (0);
            audio.run ([&] { p.setCurrentProgram (12); });
            EXPECT_EQ (p.getCurrentProgram(), 12);
            c.after();

            // Asking for the state takes over whatever is still being handed over.
            EXPECT_EQ (savedName (p), c.name);
            EXPECT_EQ (p.getPresetName(), c.name);
            EXPECT_EQ (cableCount (p), c.cables);
        }
}

// The list the audio thread reads from is replaced while it loads: each load finds a whole list,
// and the last one loads the preset saved last.
TEST (ProgramHandOff, ProgramsFromTheAudioThreadLoadWhileTheListIsReplaced)
{
    ProcessorFixture f;
    auto& p = f.processor;
    std::atomic<bool> stop{ false };
    std::atomic<int> loads{ 0 };
    std::thread audio (
        [&]
        {
            for (int block = 0; !stop; ++block)
            {
                f.render (64);
                p.setCurrentProgram (block % p.getNumPrograms());
                ++loads;
            }
        });

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE (p.saveUserPreset ("Mine " + juce::String (i)));
    while (loads < 200)
        std::this_thread::yield();
    stop = true;
    audio.join();

    const int last = p.getNumPrograms() - 1;
    AudioThread again (f);
    again.run ([&] { p.setCurrentProgram (last); });
    EXPECT_EQ (savedName (p), (*p.presets())[(size_t) last].name);
}
