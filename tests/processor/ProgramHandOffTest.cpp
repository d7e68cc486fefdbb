#include "../support/MessagePump.h"
#include "../support/SavedPatch.h"
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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

// A patch as a saved state holds it: name, program, cables, key sequence and every value.
namespace
{
using vantor::test::readPatch;
using vantor::test::SavedPatch;

SavedPatch patchOf (VantorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return readPatch (block);
}

// Every program as a processor of its own holds it after a block, then a restored state that is none
// of them (program 17 with program 5's cables, another name and other values); its state block is the
// last entry's.
struct Candidates
{
    std::vector<SavedPatch> patches;
    juce::MemoryBlock restoreState;

    Candidates()
    {
        ProcessorFixture reference;
        auto& r = reference.processor;
        for (int i = 0; i < r.getNumPrograms(); ++i)
        {
            r.loadPreset (i);
            const auto before = patchOf (r);
            reference.render (64);
            patches.push_back (patchOf (r));
            // Handed over or taken by the audio thread, a program's sequence saves the same.
            EXPECT_EQ (before, patches.back()) << r.getProgramName (i);
        }
        r.loadPreset (17);
        r.setCables (parsePreset ((*r.presets())[5].json).cables);
        r.setParameterById ("master", 0.123f);
        r.setParameterById ("kb_scale", 3.0f);
        r.setPresetName ("Restored");
        reference.render (64);
        r.getStateInformation (restoreState);
        // As a restore of it holds it.
        r.loadPreset (0);
        r.setStateInformation (restoreState.getData(), (int) restoreState.getSize());
        reference.render (64);
        patches.push_back (patchOf (r));
        EXPECT_EQ (patches.back(), readPatch (restoreState));
    }

    // Which candidate the patch is, whole; -1 for none (a mix).
    int find (const SavedPatch& patch) const
    {
        for (size_t i = 0; i < patches.size(); ++i)
            if (patches[i] == patch)
                return (int) i;
        return -1;
    }

    juce::String describe (const SavedPatch& patch) const
    {
        // The candidate nearest to it, and what differs.
        size_t best = 0;
        int bestSame = -1;
        for (size_t i = 0; i < patches.size(); ++i)
        {
            int same = 0;
            for (const auto& [id, value] : patch.values)
                if (const auto found = patches[i].values.find (id); found != patches[i].values.end())
                    same += found->second == value ? 1 : 0;
            if (same > bestSame)
                bestSame = same, best = i;
        }
        const auto& near = patches[best];
        return "named " + patch.name + ", nearest " + near.name + " (" + juce::String (bestSame) + " of " +
               juce::String ((int) near.values.size()) + " values" +
               (patch.cables == near.cables ? "" : ", other cables") +
               (patch.keyseq == near.keyseq ? "" : ", other sequence") + ")";
    }
};
} // namespace

// Program changes from the audio thread, the message thread and a host thread and restores, all at
// once: every state saved meanwhile is one program or the restored state, whole.
TEST (ProgramHandOff, EveryStateSavedWhileLoadsAndRestoresOverlapHoldsOneWholePatch)
{
    const Candidates candidates;
    ProcessorFixture f (48000.0, 64);
    auto& p = f.processor;
    const int programs = p.getNumPrograms();
    std::atomic<bool> stop{ false };

    std::thread audio (
        [&]
        {
            juce::Random random (11);
            for (int block = 0; !stop; ++block)
            {
                f.render (64);
                if (block % 2 == 0)
                    p.setCurrentProgram (random.nextInt (programs));
            }
        });
    std::thread host (
        [&]
        {
            juce::Random random (12);
            for (int round = 0; !stop; ++round)
            {
                if (round % 2 == 0)
                    p.setStateInformation (candidates.restoreState.getData(),
                                           (int) candidates.restoreState.getSize());
                else
                    p.setCurrentProgram (random.nextInt (programs));
            }
        });

    juce::Random random (13);
    int mixed = 0;
    std::set<int> seen;
    for (int read = 0; read < 600; ++read)
    {
        if (read % 4 == 0)
            p.setCurrentProgram (random.nextInt (programs));
        const auto patch = patchOf (p);
        const int found = candidates.find (patch);
        seen.insert (found);
        if (found < 0 && ++mixed <= 5)
            ADD_FAILURE() << "state " << read << " is no whole patch: " << candidates.describe (patch);
        vantor::test::pumpMessagesFor (0);
    }
    stop = true;
    audio.join();
    host.join();
    EXPECT_EQ (mixed, 0);
    EXPECT_GT (seen.size(), 5u) << "the loads and restores overlapped the reads";
}

// One request after another, from any of the places requests come from: the second wins, whole.
TEST (ProgramHandOff, TheLaterOfTwoRequestsWinsWhole)
{
    const Candidates candidates;
    ProcessorFixture f;
    auto& p = f.processor;
    AudioThread audio (f);
    const int restored = (int) candidates.patches.size() - 1;

    enum class From
    {
        audioThread,
        messageThread,
        hostThread,
        restore
    };
    const auto request = [&] (From from, int program)
    {
        switch (from)
        {
            case From::audioThread: audio.run ([&] { p.setCurrentProgram (program); }); break;
            case From::messageThread: p.setCurrentProgram (program); break;
            case From::hostThread:
            {
                std::thread host ([&] { p.setCurrentProgram (program); });
                host.join();
                break;
            }
            case From::restore:
                p.setStateInformation (candidates.restoreState.getData(),
                                       (int) candidates.restoreState.getSize());
                break;
        }
        return from == From::restore ? restored : program;
    };

    const From all[] = { From::audioThread, From::messageThread, From::hostThread, From::restore };
    int program = 0;
    for (const auto first : all)
        for (const auto second : all)
        {
            SCOPED_TRACE ("first " + juce::String ((int) first) + ", second " + juce::String ((int) second));
            p.loadPreset (1);
            request (first, program = (program + 7) % 29);
            const int expected = request (second, program = (program + 5) % 29);
            EXPECT_EQ (candidates.find (patchOf (p)), expected);
            // And after the audio thread and the message thread have taken it all in.
            f.render (64);
            ASSERT_TRUE (vantor::test::waitUntil ([&] { return vantor::test::programLoadsDone (p); }));
            ASSERT_TRUE (vantor::test::runPostedCalls());
            EXPECT_EQ (candidates.find (patchOf (p)), expected);
            EXPECT_EQ (p.getPresetName(), candidates.patches[(size_t) expected].name);
            EXPECT_EQ (cableCount (p),
                       (size_t) juce::JSON::parse (candidates.patches[(size_t) expected].cables).size());
        }
}

// A program the audio thread asks for while another thread holds the patch (a state being read, a
// restore being made) neither waits nor mixes into it: it is current at once and loads, whole, as
// the patch is let go.
TEST (ProgramHandOff, AProgramAskedForWhileThePatchIsHeldLoadsWholeAfterWithoutWaiting)
{
    const Candidates candidates;
    ProcessorFixture f;
    auto& p = f.processor;
    AudioThread audio (f);

    for (const int program : { 9, 20, 3 })
    {
        p.loadPreset (1);
        const auto before = patchOf (p);
        VantorProcessorTestAccess::HeldPatch held (p);

        std::atomic<bool> returned{ false };
        std::thread asking (
            [&]
            {
                audio.run (
                    [&]
                    {
                        p.setCurrentProgram (program);
                        returned = true;
                    });
            });
        EXPECT_TRUE (vantor::test::waitUntil ([&] { return returned.load(); })) << "the audio thread waited";
        EXPECT_EQ (p.getCurrentProgram(), program);
        EXPECT_FLOAT_EQ (vantor::test::plainValue (p, "master"), (float) before.values.at ("master"))
            << "nothing changes while the patch is held";

        held.letGo();
        asking.join();
        EXPECT_EQ (candidates.find (patchOf (p)), program);
    }
}

namespace
{
// What a VST3 host hears from the plug-in's message thread: every value and program change told.
struct MessageThreadListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (heard())
            parameters.insert (index);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (heard() && details.programChanged)
            programChanged = true;
    }
    bool heard()
    {
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            return false;
        ++told;
        return true;
    }
    int told = 0;
    std::set<int> parameters;
    bool programChanged = false;
};

// A processor made as the VST3 plug-in's, which tells its host of program changes.
struct Vst3Fixture
{
    static std::unique_ptr<ProcessorFixture> make()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        auto made = std::make_unique<ProcessorFixture>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return made;
    }
    std::unique_ptr<ProcessorFixture> fixture = make();
};
} // namespace

// A host reopening a project selects the saved program on a thread of its own and restores the
// saved state right after. Told the program's values in between, it would send them back over the
// restored ones, so a program chosen off the message thread is told only once a block has run after
// it (and a restore by then drops the telling).
TEST (ProgramHandOff, AProgramFromAHostThreadIsToldOnlyAfterTheNextBlock)
{
    Vst3Fixture vst3;
    auto& processor = vst3.fixture->processor;
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);
    ASSERT_GE (processor.getNumPrograms(), 3);
    MessageThreadListener host;
    processor.addListener (&host);
    AudioThread audio (*vst3.fixture);
    audio.run ([] {}); // after its first block

    std::thread ([&] { processor.setCurrentProgram (1); }).join();
    ASSERT_TRUE (vantor::test::runPostedCalls());
    EXPECT_EQ (host.told, 0) << "told before a block ran";

    audio.run ([&] { vst3.fixture->render (64); });
    EXPECT_TRUE (vantor::test::pumpMessagesUntil ([&] { return host.told > 0; }))
        << "never told after the block";

    processor.removeListener (&host);
}

// The host may change a value while a program loads on one of its threads. Where the load then sets
// it back to what it was before, the host still shows its own edit, so that value is told as well.
TEST (ProgramHandOff, AValueTheHostChangesWhileAProgramLoadsIsToldAsTheLoadLeftIt)
{
    Vst3Fixture vst3;
    auto& processor = vst3.fixture->processor;
    ASSERT_GE (processor.getNumPrograms(), 2);
    processor.setCurrentProgram (1);
    auto* edited = processor.parameters.getParameter ("kb_div");
    ASSERT_NE (edited, nullptr);
    const float programValue = edited->getValue();
    const float hostValue = programValue < 0.5f ? 1.0f : 0.0f;

    // The host's edit lands once the load has begun: the load sets the panel before the settings.
    struct EditWhileLoading : juce::AudioProcessorParameter::Listener
    {
        juce::AudioProcessorParameter* edited = nullptr;
        float hostValue = 0.0f;
        std::atomic<bool> done{ false };
        void parameterValueChanged (int, float) override
        {
            if (!done.exchange (true))
                edited->setValueNotifyingHost (hostValue);
        }
        void parameterGestureChanged (int, bool) override {}
    } editWhileLoading;
    editWhileLoading.edited = edited;
    editWhileLoading.hostValue = hostValue;
    MessageThreadListener host;
    processor.addListener (&host);
    AudioThread audio (*vst3.fixture);
    audio.run ([] {}); // after its first block, which reports what changed before

    auto* first = processor.parameters.getParameter (processor.paramIds[0]);
    first->addListener (&editWhileLoading);
    std::thread ([&] { processor.setCurrentProgram (1); }).join();
    first->removeListener (&editWhileLoading);
    ASSERT_TRUE (editWhileLoading.done.load());
    ASSERT_EQ (edited->getValue(), programValue) << "the load set the edited value back";

    audio.run ([&] { vst3.fixture->render (64); });
    ASSERT_TRUE (vantor::test::pumpMessagesUntil ([&] { return host.programChanged; }));
    EXPECT_EQ (host.parameters.count (edited->getParameterIndex()), 1u);

    processor.removeListener (&host);
}

namespace
{
// What JUCE's VST3 wrapper sends the host as output changes after a block: for each parameter, the
// last value it was told of off the message thread. A change the host itself makes is not told back
// (the wrapper knows it by a flag it sets around it).
struct WrapperOutputs : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread() || hostIsSetting)
            return;
        pending[index] = value;
        if (onTold)
            onTold (index);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<int, float> pending;
    bool hostIsSetting = false;
    std::function<void (int)> onTold;
};
} // namespace

// A program loaded on a host thread, then, while the next block renders, the host sets a value
// itself, as JUCE's wrapper does when the transport stands still: the output change the host gets
// for it after that block is the host's value, not the program's.
TEST (ProgramHandOff, AValueTheHostSetsWhileABlockRendersIsTheLastOneReported)
{
    Vst3Fixture vst3;
    auto& processor = vst3.fixture->processor;
    WrapperOutputs wrapper;
    processor.addListener (&wrapper);
    AudioThread audio (*vst3.fixture);
    audio.run ([] {}); // after its first block

    std::thread ([&] { processor.setCurrentProgram (1); }).join();
    auto* edited = processor.getParameters()[0];
    const float programValue = edited->getValue();
    const float hostValue = programValue < 0.5f ? 1.0f : 0.0f;
    ASSERT_EQ (wrapper.pending.count (0), 1u) << "the load changed it";

    // Once the block has gone past the edited value in what it reports before rendering.
    bool editedMidBlock = false;
    wrapper.onTold = [&] (int index)
    {
        if (index == 0 || editedMidBlock)
            return;
        editedMidBlock = true;
        wrapper.hostIsSetting = true;
        edited->setValueNotifyingHost (hostValue);
        wrapper.hostIsSetting = false;
    };
    audio.run ([&] { vst3.fixture->render (64); });
    wrapper.onTold = nullptr;
    processor.removeListener (&wrapper);

    ASSERT_TRUE (editedMidBlock);
    EXPECT_EQ (edited->getValue(), hostValue);
    EXPECT_EQ (wrapper.pending[0], hostValue) << "the host gets the program's value after its own";
}
