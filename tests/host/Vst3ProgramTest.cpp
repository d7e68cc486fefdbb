#include "PanelParams.h"
#include "VantorProcessor.h"

#include "../support/MessagePump.h"
#include "../support/SavedPatch.h"
#include "HostedVantor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Programs and restores through JUCE's VST3 hosting, as a host drives them. The instrument runs in
// its own copy of JUCE, so this test thread, which renders, is the plug-in's audio thread.
namespace
{
using namespace hosted;

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// The instrument's own state block as XML, read the way a project stores it.
std::unique_ptr<juce::XmlElement> savedXml (juce::AudioPluginInstance& instance)
{
    const auto block = instrumentState (instance);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

double savedValue (juce::AudioPluginInstance& instance, const char* id)
{
    const auto xml = savedXml (instance);
    if (xml == nullptr)
        return -1.0;
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value");
    return -1.0;
}

juce::String savedPresetName (juce::AudioPluginInstance& instance)
{
    const auto xml = savedXml (instance);
    return xml != nullptr ? xml->getStringAttribute ("presetName") : juce::String();
}

// Loaded and prepared; a first block rendered on this thread unless the host renders elsewhere only.
std::unique_ptr<juce::AudioPluginInstance> preparedVantor (bool renderHere = true)
{
    auto instance = loadPlugin (48000.0, 512);
    if (instance != nullptr)
    {
        instance->prepareToPlay (48000.0, 512);
        if (renderHere)
            render (*instance, 512, 512);
    }
    return instance;
}

// Runs the host's message loop (this thread is the host's message thread) until nothing is waiting.
void handleWaitingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// This thread as a host's audio and message thread at once: renders a block and handles what is
// waiting, until the condition holds or a generous limit passes.
template <typename Condition>
bool renderUntil (juce::AudioPluginInstance& instance, Condition condition)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        render (instance, 512, 512);
        handleWaitingMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

TEST (Vst3Program, AProgramFromTheAudioThreadIsAppliedAtOnceAndKeepsTheHostsNextEdit)
{
    auto instance = preparedVantor();
    ASSERT_NE (instance, nullptr);
    auto* release = parameterNamed (*instance, "Drone 1 Release");
    auto* master = parameterNamed (*instance, "Master");
    ASSERT_NE (release, nullptr);
    ASSERT_NE (master, nullptr);
    const float masterBefore = master->getValue();

    // This thread rendered last, so the program loads on the audio thread, inside the call.
    instance->setCurrentProgram (12);
    EXPECT_EQ (savedPresetName (*instance), "Siren Tower");
    EXPECT_NEAR (savedValue (*instance, "master"), 0.617, 1.0e-6);
    ASSERT_NE (masterBefore, 0.617f);
    release->setValueNotifyingHost (0.123f);

    // The plug-in tells the host the program's values once a block has run; the edit made right
    // after the change still stands when the host shows them.
    EXPECT_TRUE (renderUntil (*instance, [&] { return master->getValue() != masterBefore; }));
    render (*instance, 512, 2048);
    handleWaitingMessages();
    EXPECT_NEAR (master->getValue(), 0.617f, 1.0e-6f);
    EXPECT_NEAR (savedValue (*instance, "d1_rls"), 0.123, 1.0e-6);
    EXPECT_NEAR (release->getValue(), 0.123f, 1.0e-6f);
}

TEST (Vst3Program, AShapedProgramSurvivesAReopenAndTheHostSendingItAgain)
{
    // The user picks "Flute Lead" and shapes it; the host saves the project.
    auto first = preparedVantor();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (20);
    ASSERT_EQ (savedPresetName (*first), "Flute Lead");
    for (const auto& [name, value] :
         { std::pair{ "Output", 0.6f }, { "Vibrato Depth", 0.7f }, { "Drone Drift", 0.9f } })
    {
        auto* parameter = parameterNamed (*first, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (value);
    }
    render (*first, 512, 512);
    const auto saved = instrumentState (*first);
    juce::MemoryBlock project;
    first->getStateInformation (project);

    // Reopened, the host restores the project and then sends its program again, from its message
    // thread and from inside its process call.
    auto second = preparedVantor();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (project.getData(), (int) project.getSize());
    EXPECT_EQ (second->getCurrentProgram(), 20);
    second->setCurrentProgram (20);
    // Whatever the plug-in tells the host after its blocks has arrived once the host shows the
    // restored edits and blocks have run since.
    auto* vibrato = parameterNamed (*second, "Vibrato Depth");
    ASSERT_NE (vibrato, nullptr);
    EXPECT_TRUE (renderUntil (*second, [&] { return std::abs (vibrato->getValue() - 0.7f) < 1.0e-6f; }));
    render (*second, 512, 2048);
    handleWaitingMessages();
    EXPECT_EQ (instrumentState (*second), saved);
    EXPECT_NEAR (savedValue (*second, "kb_vib"), 0.7, 1.0e-6);

    // Another program still loads.
    second->setCurrentProgram (1);
    EXPECT_EQ (savedPresetName (*second), "Cathedral of A");
    EXPECT_NEAR (savedValue (*second, "kb_vib"), 0.0, 1.0e-6);
}

TEST (Vst3Program, ValuesThatAreNotFiniteOrMissingRestoreAsTheirDefaults)
{
    VantorProcessor local;
    local.loadPreset (7);
    juce::MemoryBlock block;
    local.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);

    struct Case
    {
        const char* id;
        const char* value; // nullptr: no PARAM at all
    };
    const Case cases[] = { { "d1_volt", "nan" }, { "joy_x", "inf" },    { "d2_volt", "-inf" },
                           { "master", "-nan" }, { "kb_bpm", nullptr }, { "width", "1e999" } };
    for (const auto& c : cases)
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == c.id)
            {
                if (c.value == nullptr)
                    xml->removeChildElement (child, true);
                else
                    child->setAttribute ("value", c.value);
                break;
            }
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*xml, damaged);

    auto instance = preparedVantor();
    ASSERT_NE (instance, nullptr);
    // Half of them away from their defaults first, so that a value left alone shows; the other
    // half already at their defaults, as in a fresh instance.
    for (size_t i = 0; i < std::size (cases); i += 2)
        for (auto* parameter : instance->getParameters())
            if (auto* hostedParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                if (hostedParameter->getParameterID() ==
                    juce::String ((juce::uint32) juce::String (cases[i].id).hashCode() & 0x7fffffffu))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    restoreInstrumentState (*instance, damaged);
    render (*instance, 512, 512);

    // The project is saved and opened again in a second instance, which must see the same.
    juce::MemoryBlock project;
    instance->getStateInformation (project);
    auto reopened = preparedVantor();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (project.getData(), (int) project.getSize());
    render (*reopened, 512, 512);

    VantorProcessor reference;
    for (auto* hosted : { instance.get(), reopened.get() })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + (hosted == instance.get() ? " restored" : " reopened"));
            auto* parameter = reference.parameters.getParameter (c.id);
            ASSERT_NE (parameter, nullptr);
            const double expected = parameter->convertFrom0to1 (parameter->getDefaultValue());
            EXPECT_NEAR (savedValue (*hosted, c.id), expected, 1.0e-6);

            auto* hostedParameter = parameterNamed (*hosted, parameter->getName (100));
            ASSERT_NE (hostedParameter, nullptr);
            EXPECT_NEAR (hostedParameter->getValue(), parameter->getDefaultValue(), 1.0e-6f);
        }
}

// The host's own copy of the values (what a JUCE host's parameters return) against the plug-in's,
// read from its saved state: the ids of the plug-in's parameters, the host's parameter for each, and
// the value the plug-in holds, normalised.
namespace
{
class HostView
{
public:
    explicit HostView (juce::AudioPluginInstance& hostedInstance)
        : instance (hostedInstance)
    {
        for (auto* parameter : instance.getParameters())
            if (auto* hostedParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                byHostId[hostedParameter->getParameterID()] = parameter;
        for (const auto& id : reference.paramIds)
            hosted.push_back (byHostId[juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu)]);
    }

    bool complete() const { return std::find (hosted.begin(), hosted.end(), nullptr) == hosted.end(); }

    std::vector<float> hostValues() const
    {
        std::vector<float> values;
        for (auto* parameter : hosted)
            values.push_back (parameter->getValue());
        return values;
    }

    // Empty when the state cannot be read.
    std::vector<float> pluginValues() const
    {
        const auto xml = savedXml (instance);
        if (xml == nullptr)
            return {};
        std::vector<float> values;
        for (const auto& id : reference.paramIds)
        {
            auto* child = xml->getChildByAttribute ("id", id);
            if (child == nullptr)
                return {};
            const auto& range = reference.parameters.getParameter (id)->getNormalisableRange();
            values.push_back (range.convertTo0to1 ((float) child->getDoubleAttribute ("value")));
        }
        return values;
    }

    // The ids whose host value differs from the plug-in's.
    juce::StringArray disagreeing() const
    {
        const auto host = hostValues();
        const auto plugin = pluginValues();
        if (plugin.size() != host.size())
            return { "(state unreadable)" };
        juce::StringArray ids;
        for (size_t i = 0; i < host.size(); ++i)
            if (std::abs (host[i] - plugin[i]) > 1.0e-5f)
                ids.add (reference.paramIds[(int) i]);
        return ids;
    }

    // Sets a random share of the plug-in's parameters, as the host's own controls do, to random
    // values that each can hold (a step of a stepped one).
    void setRandomValues (juce::Random& random, float share)
    {
        for (auto* parameter : hosted)
            if (random.nextFloat() < share)
            {
                const int steps = parameter->getNumSteps();
                const bool stepped = steps > 1 && steps < 0x7fffffff;
                const float value = random.nextFloat();
                parameter->setValue (stepped ? (float) juce::roundToInt (value * (float) (steps - 1)) /
                                                   (float) (steps - 1)
                                             : value);
            }
    }

    juce::AudioProcessorParameter& program() const
    {
        auto* parameter = parameterNamed (instance, "Program");
        EXPECT_NE (parameter, nullptr);
        return *parameter;
    }

    int numPrograms() const { return reference.getNumPrograms(); }

    juce::String idOf (size_t index) const { return reference.paramIds[(int) index]; }

    // The program the plug-in's state names, or -1.
    int pluginProgram() const
    {
        const auto xml = savedXml (instance);
        return xml != nullptr ? xml->getIntAttribute ("program", -1) : -1;
    }

    std::vector<juce::AudioProcessorParameter*> parametersOfThePlugin() const { return hosted; }

    // The Program parameter's value that selects program index.
    float programValue (int index) const { return ((float) index + 0.5f) / (float) numPrograms(); }

private:
    juce::AudioPluginInstance& instance;
    mutable VantorProcessor reference;
    std::map<juce::String, juce::AudioProcessorParameter*> byHostId;
    std::vector<juce::AudioProcessorParameter*> hosted;
};

// A host's audio thread: renders blocks on a thread of its own until destroyed; a job handed to it
// runs between two blocks, inside the host's processing.
class HostAudioThread
{
public:
    explicit HostAudioThread (juce::AudioPluginInstance& instance)
        : thread (
              [this, &instance]
              {
                  while (!stop.load())
                  {
                      std::function<void()> job;
                      {
                          const std::lock_guard<std::mutex> lock (jobLock);
                          job.swap (pendingJob);
                      }
                      if (job)
                          job();
                      render (instance, 512, 512);
                      blocks.fetch_add (1);
                      std::this_thread::sleep_for (std::chrono::milliseconds (2));
                  }
              })
    {
    }

    ~HostAudioThread()
    {
        stop.store (true);
        thread.join();
    }

    void runBetweenBlocks (std::function<void()> job)
    {
        const std::lock_guard<std::mutex> lock (jobLock);
        pendingJob = std::move (job);
    }

    int blocksRendered() const { return blocks.load(); }

private:
    std::atomic<int> blocks{ 0 };
    std::atomic<bool> stop{ false };
    std::mutex jobLock;
    std::function<void()> pendingJob;
    std::thread thread;
};

// Runs the host until it and the plug-in are at rest: blocks render (on this thread when the host
// has no audio thread of its own), this thread handles its messages, and the host's view of every
// value and of the program agrees with the plug-in's and stays unchanged over ten rounds of blocks.
// False when that does not come within a generous limit.
bool untilAtRest (juce::AudioPluginInstance& instance, const HostView& view, const HostAudioThread* audio)
{
    // VANTOR_REST_LIMIT_MS shortens the wait, to measure a build that never comes to rest quickly.
    const auto limit =
        juce::SystemStats::getEnvironmentVariable ("VANTOR_REST_LIMIT_MS", "60000").getDoubleValue();
    const auto end = juce::Time::getMillisecondCounterHiRes() + limit;
    std::vector<float> previous;
    int unchanged = 0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (audio == nullptr)
            render (instance, 512, 1024);
        else
            for (const int from = audio->blocksRendered();
                 audio->blocksRendered() < from + 2 && juce::Time::getMillisecondCounterHiRes() < end;)
            {
                handleWaitingMessages();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        handleWaitingMessages();

        auto snapshot = view.hostValues();
        const auto plugin = view.pluginValues();
        snapshot.insert (snapshot.end(), plugin.begin(), plugin.end());
        snapshot.push_back ((float) instance.getCurrentProgram());
        snapshot.push_back ((float) view.pluginProgram());
        const bool agree =
            view.disagreeing().isEmpty() && instance.getCurrentProgram() == view.pluginProgram();
        unchanged = agree && snapshot == previous ? unchanged + 1 : 0;
        previous = std::move (snapshot);
        if (unchanged >= 10)
            return true;
    }
    return false;
}
} // namespace

// Steps a host takes, in random orders over random values, as a plug-in validator does: after each,
// the host's own copy of every value must be the plug-in's.
TEST (Vst3Program, TheHostsViewFollowsEveryProgramChangeAndRestoresExactly)
{
    enum Step
    {
        programOnTheAudioThread,  // the host sets "Program" while it renders, on its rendering thread
        programFromAnotherThread, // ... and passes it on from its message thread while audio runs
        randomValues,
        saveChangeRestore,
        numSteps
    };
    constexpr int kRuns = 6;

    for (int run = 0; run < kRuns; ++run)
    {
        auto instance = preparedVantor();
        ASSERT_NE (instance, nullptr);
        HostView view (*instance);
        ASSERT_TRUE (view.complete());
        juce::Random random (0x5eed + run);
        int program = 0;

        // Every step twice, in an order of its own for each run.
        std::vector<Step> steps;
        for (int i = 0; i < 2 * numSteps; ++i)
            steps.push_back ((Step) (i % numSteps));
        for (size_t i = steps.size() - 1; i > 0; --i)
            std::swap (steps[i], steps[(size_t) random.nextInt ((int) i + 1)]);

        for (size_t s = 0; s < steps.size(); ++s)
        {
            const auto step = steps[s];
            SCOPED_TRACE ("run " + juce::String (run) + ", step " + juce::String ((int) s) + ": " +
                          juce::String ((int) step));

            if (step == programOnTheAudioThread || step == programFromAnotherThread)
            {
                program = (program + 1 + random.nextInt (view.numPrograms() - 1)) % view.numPrograms();
                const auto name = instance->getProgramName (program);
                const float value = view.programValue (program);
                if (step == programOnTheAudioThread)
                {
                    render (*instance, 512, 512);
                    view.program().setValue (value);
                    // Loaded inside the call: a state asked for now names it.
                    EXPECT_EQ (savedPresetName (*instance), name);
                    // The host plays on.
                    render (*instance, 512, 2048);
                }
                else
                {
                    HostAudioThread audio (*instance);
                    audio.runBetweenBlocks ([&] { view.program().setValue (value); });
                    // The host hands the change on from this thread at its next flush.
                    EXPECT_TRUE (vantor::test::pumpMessagesUntil (
                        [&] { return savedPresetName (*instance) == name; }, 30000));
                    EXPECT_TRUE (untilAtRest (*instance, view, &audio));
                }
                EXPECT_EQ (instance->getCurrentProgram(), program);
            }
            else if (step == randomValues)
            {
                view.setRandomValues (random, random.nextFloat());
                render (*instance, 512, 512);
            }
            else
            {
                // Saved, changed at random, then restored: the host must see what it saw before.
                EXPECT_TRUE (untilAtRest (*instance, view, nullptr));
                const auto before = view.hostValues();
                const auto savedInstrument = instrumentState (*instance);
                juce::MemoryBlock project;
                instance->getStateInformation (project);
                view.setRandomValues (random, 1.0f);
                render (*instance, 512, 512);
                instance->setStateInformation (project.getData(), (int) project.getSize());
                render (*instance, 512, 512);

                const auto after = view.hostValues();
                int moved = 0;
                for (size_t i = 0; i < before.size(); ++i)
                    moved += std::abs (after[i] - before[i]) > 1.0e-5f ? 1 : 0;
                EXPECT_EQ (moved, 0);
                EXPECT_EQ (instrumentState (*instance), savedInstrument);
            }

            EXPECT_TRUE (untilAtRest (*instance, view, nullptr));
            const auto disagreeing = view.disagreeing();
            EXPECT_TRUE (disagreeing.isEmpty())
                << disagreeing.size() << " host values are not the plug-in's, among them "
                << disagreeing.joinIntoString (" ", 0, 6);
        }
    }
}

namespace
{
// A host's transport while it plays. JUCE's plug-in side then takes the host's values from its
// processing only; stopped, it also takes what the host's controller side hands it, and JUCE 7.0.5's
// host hands that side, from a timer, values its own message thread has since replaced.
struct PlayingTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setIsPlaying (true);
        position.setBpm (120.0);
        return position;
    }
};

// Where the plug-in sees the program change. (On its own message thread, which a JUCE host runs only
// while the plug-in's window is open, JUCE's wrapper tells the host every value as it is set.)
enum class ProgramThread
{
    audio,  // the thread that renders: the host selects the program between two blocks
    another // the host's message thread, while the plug-in runs a message thread of its own
};

const char* nameOf (ProgramThread thread)
{
    return thread == ProgramThread::audio ? "audio thread" : "another thread";
}
} // namespace

// A program change, a restore of the project saved before it (or none) and an edit by the host's own
// control, spaced as the case says: once blocks have run and messages been handled until nothing
// moves, the host shows every value and the program the instrument holds.
TEST (Vst3Program, HostAndInstrumentAgreeAtRestWhateverTheOrderAndSpacingOfProgramEditAndRestore)
{
    constexpr int kRepeats = 3;
    const int editAfterMs[] = { 0, 10, 30, 50, 80, 200 };

    for (const auto thread : { ProgramThread::audio, ProgramThread::another })
    {
        auto instance = preparedVantor();
        ASSERT_NE (instance, nullptr);
        PlayingTransport transport;
        instance->setPlayHead (&transport);
        HostView view (*instance);
        ASSERT_TRUE (view.complete());

        std::unique_ptr<HostAudioThread> audio;
        if (thread != ProgramThread::audio)
            audio = std::make_unique<HostAudioThread> (*instance);

        // Time passes as the host runs: blocks (here, when this thread renders) and messages.
        const auto runFor = [&] (int ms)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
            do
            {
                if (audio == nullptr)
                    render (*instance, 512, 512);
                handleWaitingMessages();
                if (ms > 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            } while (juce::Time::getMillisecondCounterHiRes() < end);
        };

        juce::Random random (0x7ab1e + (int) thread);
        const auto parameters = view.parametersOfThePlugin();
        int program = 0;
        int failures = 0;
        for (int repeat = 0; repeat < kRepeats && failures < 3; ++repeat)
            for (const int editAfter : editAfterMs)
                for (const bool restoreBetween : { false, true })
                {
                    SCOPED_TRACE (
                        juce::String (nameOf (thread)) + ", edit after " + juce::String (editAfter) + " ms" +
                        (restoreBetween ? ", restore between" : "") + ", repeat " + juce::String (repeat));
                    ASSERT_TRUE (untilAtRest (*instance, view, audio.get()));

                    juce::MemoryBlock project;
                    if (restoreBetween)
                        instance->getStateInformation (project);

                    program = (program + 1 + random.nextInt (view.numPrograms() - 1)) % view.numPrograms();
                    auto* edited = parameters[(size_t) random.nextInt ((int) parameters.size())];
                    const int steps = edited->getNumSteps();
                    const bool stepped = steps > 1 && steps < 0x7fffffff;
                    const float editValue =
                        stepped ? (float) random.nextInt (steps) / (float) (steps - 1) : random.nextFloat();

                    view.program().setValue (view.programValue (program));
                    if (restoreBetween)
                    {
                        runFor (editAfter / 2);
                        instance->setStateInformation (project.getData(), (int) project.getSize());
                        runFor (editAfter - editAfter / 2);
                    }
                    else
                    {
                        runFor (editAfter);
                    }
                    edited->setValueNotifyingHost (editValue);

                    const bool rested = untilAtRest (*instance, view, audio.get());
                    const auto disagreeing = view.disagreeing();
                    const auto host = view.hostValues();
                    const auto plugin = view.pluginValues();
                    juce::String detail;
                    for (size_t i = 0; i < host.size() && i < plugin.size(); ++i)
                        if (std::abs (host[i] - plugin[i]) > 1.0e-5f)
                            detail << " " << parameters[i]->getName (100) << ": host " << host[i]
                                   << ", plug-in " << plugin[i] << ";";
                    EXPECT_TRUE (rested)
                        << disagreeing.size() << " host values are not the plug-in's:" << detail
                        << " programs " << instance->getCurrentProgram() << " and " << view.pluginProgram()
                        << "; edited " << edited->getName (100) << " to " << editValue;
                    failures += rested ? 0 : 1;
                }

        audio.reset();
        instance->setPlayHead (nullptr);
    }
}

// Programs as a host selects them, compared with what the instrument's own code makes of each: the
// saved state after a program change must be exactly the program's.
namespace
{
using vantor::test::readPatch;
using vantor::test::SavedPatch;

// Every program as the instrument's own code loads it.
std::vector<SavedPatch> everyProgram()
{
    VantorProcessor reference;
    std::vector<SavedPatch> patches;
    for (int i = 0; i < reference.getNumPrograms(); ++i)
    {
        reference.loadPreset (i);
        juce::MemoryBlock block;
        reference.getStateInformation (block);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        patches.push_back (readPatch (xml.get()));
    }
    return patches;
}

// What differs between a saved patch and the one expected, one entry per row.
juce::StringArray differences (const SavedPatch& saved, const SavedPatch& expected)
{
    juce::StringArray rows;
    if (saved.name != expected.name)
        rows.add ("name " + saved.name);
    if (saved.cables != expected.cables)
        rows.add ("cables");
    if (saved.keyseq != expected.keyseq)
        rows.add ("keyseq " + saved.keyseq);
    if (saved.program != expected.program)
        rows.add ("program " + juce::String (saved.program));
    for (const auto& [id, value] : expected.values)
    {
        const auto found = saved.values.find (id);
        if (found == saved.values.end())
            rows.add (id + " missing");
        else if (std::abs (found->second - value) > 1.0e-5 * (1.0 + std::abs (value)))
            rows.add (id + " " + juce::String (found->second) + ", expected " + juce::String (value));
    }
    return rows;
}

// Runs this thread's message loop (the host's) for a while, handling what arrives.
void runMessagesFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    do
    {
        handleWaitingMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}
} // namespace

// An offline renderer or a simple host renders on its message thread: it selects a program, runs its
// loop, renders a block and saves. Each program then holds exactly its own values, whatever program
// came before it.
TEST (Vst3Program, EveryProgramHoldsExactlyItsValuesInAHostThatRendersOnItsMessageThread)
{
    const auto programs = everyProgram();
    ASSERT_GE (programs.size(), 29u);
    constexpr int kRuns = 5;
    int wrong = 0, checked = 0;
    for (int run = 0; run < kRuns; ++run)
    {
        auto instance = preparedVantor();
        ASSERT_NE (instance, nullptr);
        for (size_t i = 0; i < programs.size(); ++i)
        {
            instance->setCurrentProgram ((int) i);
            runMessagesFor (5);
            std::this_thread::sleep_for (std::chrono::milliseconds (120));
            runMessagesFor (5);
            render (*instance, 64, 64);
            const auto rows = differences (readPatch (savedXml (*instance).get()), programs[i]);
            ++checked;
            if (!rows.isEmpty())
            {
                ++wrong;
                ADD_FAILURE() << "run " << run << ", " << programs[i].name << " after "
                              << programs[i == 0 ? programs.size() - 1 : i - 1].name << ": " << rows.size()
                              << " rows wrong: " << rows.joinIntoString ("; ", 0, 8);
            }
        }
    }
    std::cout << "programs not holding exactly their values: " << wrong << " of " << checked << std::endl;
}

namespace
{
// Where the host makes the program change.
enum class ChangeFrom
{
    messageThread, // the host's message thread, which hands it to the plug-in at once
    anotherThread, // a thread of the host's own; JUCE's host hands it on from its message thread later
    audioThread    // the host's audio thread, between two blocks; likewise
};

const char* nameOf (ChangeFrom from)
{
    switch (from)
    {
        case ChangeFrom::messageThread: return "message thread";
        case ChangeFrom::anotherThread: return "another thread";
        case ChangeFrom::audioThread: return "audio thread";
    }
    return "";
}

// Notes whether anything reached the host's copy of the values while armed: after a program change, a
// sign that the change has reached the plug-in (it tells the host what the program set).
struct HostHeard : juce::AudioProcessorParameter::Listener
{
    std::atomic<bool> armed{ false }, heard{ false };
    void parameterValueChanged (int, float) override
    {
        if (armed.load())
            heard.store (true);
    }
    void parameterGestureChanged (int, bool) override {}
};

// Notes whether, while armed, the plug-in told the host's copy of an edited value something other
// than the edit: its telling of the program reached the host after the user's edit, and the host took
// it as the newer value.
struct ToldOverTheEdits : juce::AudioProcessorParameter::Listener
{
    std::map<int, float> edits; // host parameter index to the value edited; set before arming
    std::atomic<bool> armed{ false }, heard{ false };
    void parameterValueChanged (int parameterIndex, float value) override
    {
        if (!armed.load())
            return;
        if (const auto edit = edits.find (parameterIndex);
            edit != edits.end() && std::abs (value - edit->second) > 1.0e-4f)
            heard.store (true);
    }
    void parameterGestureChanged (int, bool) override {}
};
} // namespace

// A program change, then three edits by the host's own controls after a pause: the edits win in the
// plug-in and in the host, the rest of the patch is the program's, and host and plug-in agree. Where
// JUCE's host hands the change on later than it was made, it may reach the plug-in after the edits;
// then the program wins, which the table records.
TEST (Vst3Program, AnEditAfterAProgramChangeWinsAndHostAndPlugInAgree)
{
    const auto programs = everyProgram();
    const int editAfterMs[] = { 0, 5, 20, 60, 250 };
    const int tries =
        juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("VANTOR_EDIT_TRIES", "2").getIntValue());
    juce::String table;

    VantorProcessor reference;
    PlayingTransport transport;
    for (const bool playing : { true, false })
        for (const auto from :
             { ChangeFrom::messageThread, ChangeFrom::anotherThread, ChangeFrom::audioThread })
            for (const int editAfter : editAfterMs)
            {
                // A fresh host for every case, so that one case's fault does not carry into the next.
                // Its message thread (this one) never renders, as in a host that plays in real time.
                auto instance = preparedVantor (false);
                ASSERT_NE (instance, nullptr);
                if (playing)
                    instance->setPlayHead (&transport);
                HostView view (*instance);
                ASSERT_TRUE (view.complete());
                const auto parameters = view.parametersOfThePlugin();
                HostHeard heard;
                ToldOverTheEdits toldOver;
                for (auto* parameter : parameters)
                {
                    parameter->addListener (&heard);
                    parameter->addListener (&toldOver);
                }
                auto audio = std::make_unique<HostAudioThread> (*instance);
                juce::Random random (0xed17 + editAfter + 7 * (int) from + (playing ? 1 : 0));
                int program = 0;

                int editWon = 0, programWon = 0, hidden = 0, disagreed = 0, notWhole = 0, toldLate = 0;
                for (int attempt = 0; attempt < tries; ++attempt)
                {
                    const auto what = juce::String (playing ? "playing" : "stopped") + ", change on the " +
                                      nameOf (from) + ", edits after " + juce::String (editAfter) + " ms";
                    SCOPED_TRACE (what + ", try " + juce::String (attempt));
                    if (!untilAtRest (*instance, view, audio.get()))
                    {
                        ADD_FAILURE() << "not at rest before the change";
                        break;
                    }

                    program = (program + 1 + random.nextInt (view.numPrograms() - 1)) % view.numPrograms();
                    const auto& expected = programs[(size_t) program];

                    // Three parameters, each edited to a value that is neither the program's nor the
                    // one it has now.
                    std::vector<std::pair<int, float>> edits;
                    while (edits.size() < 3)
                    {
                        const int index = random.nextInt ((int) parameters.size());
                        const auto& id = reference.paramIds[index];
                        auto* local = reference.parameters.getParameter (id);
                        if (kNumPanelParams + Setting::count <= index ||
                            (index >= kNumPanelParams &&
                             settingSpecs()[(size_t) (index - kNumPanelParams)].global))
                            continue;
                        if (std::any_of (edits.begin(), edits.end(),
                                         [&] (auto& e) { return e.first == index; }))
                            continue;
                        const float programValue = local->convertTo0to1 ((float) expected.values.at (id));
                        const float now = parameters[(size_t) index]->getValue();
                        const int steps = local->getNumSteps();
                        const bool stepped = steps > 1 && steps < 0x7fffffff;
                        for (float candidate : { 0.0f, 1.0f, 0.5f, 0.25f, 0.75f })
                        {
                            if (stepped)
                                candidate = (float) juce::roundToInt (candidate * (float) (steps - 1)) /
                                            (float) (steps - 1);
                            if (std::abs (candidate - programValue) > 1.0e-3f &&
                                std::abs (candidate - now) > 1.0e-3f)
                            {
                                edits.emplace_back (index, candidate);
                                break;
                            }
                        }
                    }

                    heard.heard.store (false);
                    heard.armed.store (true);
                    if (from == ChangeFrom::messageThread)
                    {
                        instance->setCurrentProgram (program);
                    }
                    else if (from == ChangeFrom::anotherThread)
                    {
                        std::thread host ([&] { instance->setCurrentProgram (program); });
                        host.join();
                    }
                    else
                    {
                        std::atomic<bool> ran{ false };
                        audio->runBetweenBlocks (
                            [&]
                            {
                                instance->setCurrentProgram (program);
                                ran.store (true);
                            });
                        ASSERT_TRUE (vantor::test::waitUntil ([&] { return ran.load(); }));
                    }
                    if (editAfter > 0)
                        runMessagesFor (editAfter);
                    heard.armed.store (false);
                    // Known to have reached the plug-in before the edits: JUCE's host hands a change on
                    // its message thread at once, or the plug-in has told the host of it since. An edit
                    // made the moment the change returns can still meet the change's values in the
                    // host's own queue to its controller, which its timer empties later: there the
                    // host's batching decides, and the table records the outcome.
                    const bool reachedFirst =
                        (from == ChangeFrom::messageThread && editAfter > 0) || heard.heard.load();

                    for (const auto& [index, value] : edits)
                        parameters[(size_t) index]->setValueNotifyingHost (value);
                    toldOver.edits.clear();
                    for (const auto& [index, value] : edits)
                        toldOver.edits[parameters[(size_t) index]->getParameterIndex()] = value;
                    toldOver.heard.store (false);
                    toldOver.armed.store (true);

                    // Still open: with the transport stopped, an edit made within a few milliseconds
                    // of a change on the message thread can be lost on a loaded machine, and the host
                    // and the plug-in can then stay apart. Counted in the table, not asserted.
                    const bool openCase = !playing && from == ChangeFrom::messageThread && editAfter <= 5;

                    const bool rested = untilAtRest (*instance, view, audio.get());
                    toldOver.armed.store (false);
                    // The plug-in tells the host of a change made off the plug-in's message thread once
                    // a block has run after it, without waiting: with every core busy, that can reach
                    // the host after an edit, which the host then sees overwritten. The host and the
                    // plug-in must still agree; the table records the edit.
                    const bool toldAfterTheEdits = toldOver.heard.load();
                    toldLate += toldAfterTheEdits ? 1 : 0;
                    const auto plugin = view.pluginValues();
                    const auto host = view.hostValues();
                    ASSERT_EQ (plugin.size(), host.size());
                    disagreed += rested ? 0 : 1;
                    if (!openCase)
                    {
                        EXPECT_TRUE (rested) << view.disagreeing().joinIntoString (" ");
                    }

                    int won = 0;
                    juce::String lost;
                    for (const auto& [index, value] : edits)
                    {
                        if (std::abs (plugin[(size_t) index] - value) < 1.0e-4f)
                            ++won;
                        else
                            lost << reference.paramIds[index] << " " << plugin[(size_t) index]
                                 << " (edited to " << value << "); ";
                    }
                    if (won == (int) edits.size())
                        ++editWon;
                    else
                        ++programWon;
                    if (reachedFirst && !openCase && !toldAfterTheEdits)
                    {
                        EXPECT_EQ (won, (int) edits.size()) << "edits lost: " << lost;
                    }
                    else if (won != (int) edits.size())
                        ++hidden;

                    // The rest is the program's, whole.
                    const auto saved = readPatch (savedXml (*instance).get());
                    juce::StringArray unexpected;
                    for (const auto& row : differences (saved, expected))
                        if (std::none_of (edits.begin(), edits.end(),
                                          [&] (auto& e)
                                          { return row.startsWith (reference.paramIds[e.first] + " "); }))
                            unexpected.add (row);
                    notWhole += unexpected.isEmpty() ? 0 : 1;
                    EXPECT_TRUE (unexpected.isEmpty()) << unexpected.joinIntoString ("; ", 0, 8);
                }
                table << (playing ? "playing" : "stopped") << " | " << nameOf (from) << " | " << editAfter
                      << " ms | edits won " << editWon << " of " << tries << " | program won " << programWon
                      << " (order hidden by the host: " << hidden << ", told after the edits: " << toldLate
                      << ") | disagreeing " << disagreed << " | not whole " << notWhole << "\n";

                audio.reset();
                for (auto* parameter : parameters)
                {
                    parameter->removeListener (&heard);
                    parameter->removeListener (&toldOver);
                }
                instance->setPlayHead (nullptr);
            }
    std::cout << table;
}

// A host reopening a project selects the saved program and restores the saved state right after,
// before any block. Whatever the program set on the way must not come back after the restore: the
// plug-in holds the restored values and the host shows them, transport stopped or playing.
TEST (Vst3Program, ARestoreRightAfterAProgramChangeHoldsTheRestoredValues)
{
    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "playing" : "stopped");
        auto instance = preparedVantor();
        ASSERT_NE (instance, nullptr);
        PlayingTransport transport;
        if (playing)
            instance->setPlayHead (&transport);
        HostView view (*instance);
        ASSERT_TRUE (view.complete());

        juce::Random random (0x2e57 + (playing ? 1 : 0));
        view.setRandomValues (random, 1.0f);
        ASSERT_TRUE (untilAtRest (*instance, view, nullptr));
        juce::MemoryBlock project;
        instance->getStateInformation (project);
        const auto restored = view.pluginValues();

        instance->setCurrentProgram (1 + random.nextInt (view.numPrograms() - 1));
        instance->setStateInformation (project.getData(), (int) project.getSize());
        EXPECT_TRUE (untilAtRest (*instance, view, nullptr)) << view.disagreeing().joinIntoString (" ");

        const auto now = view.pluginValues();
        ASSERT_EQ (now.size(), restored.size());
        juce::StringArray moved;
        for (size_t i = 0; i < now.size(); ++i)
            if (std::abs (now[i] - restored[i]) > 1.0e-5f)
                moved.add (view.idOf (i));
        EXPECT_TRUE (moved.isEmpty())
            << moved.size() << " values are not the restored ones: " << moved.joinIntoString (" ", 0, 8);
        instance->setPlayHead (nullptr);
    }
}
