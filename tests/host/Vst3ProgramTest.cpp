#include "PanelParams.h"
#include "VantorProcessor.h"

#include "../support/MessagePump.h"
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

std::unique_ptr<juce::AudioPluginInstance> preparedVantor()
{
    auto instance = loadPlugin (48000.0, 512);
    if (instance != nullptr)
    {
        instance->prepareToPlay (48000.0, 512);
        render (*instance, 512, 512);
    }
    return instance;
}

// Waits, without running the message loop, until the saved preset name is the one given.
double millisecondsUntilPreset (juce::AudioPluginInstance& instance, const juce::String& name)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (savedPresetName (instance) != name && juce::Time::getMillisecondCounterHiRes() - start < 2000.0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

TEST (Vst3Program, AProgramFromTheAudioThreadIsAppliedAtOnceAndKeepsTheHostsNextEdit)
{
    auto instance = preparedVantor();
    ASSERT_NE (instance, nullptr);
    auto* release = parameterNamed (*instance, "Drone 1 Release");
    ASSERT_NE (release, nullptr);

    instance->setCurrentProgram (12);
    release->setValueNotifyingHost (0.123f);

    const double delay = millisecondsUntilPreset (*instance, "Siren Tower");
    std::cout << "[ program change applied after " << delay << " ms ]" << std::endl;
    EXPECT_EQ (savedPresetName (*instance), "Siren Tower");
    EXPECT_LT (delay, 500.0);

    // Long after, the edit made right after the change still stands.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    render (*instance, 512, 2048);
    EXPECT_NEAR (savedValue (*instance, "d1_rls"), 0.123, 1.0e-6);
    EXPECT_NEAR (release->getValue(), 0.123f, 1.0e-6f);
}

TEST (Vst3Program, AShapedProgramSurvivesAReopenAndTheHostSendingItAgain)
{
    // The user picks "Flute Lead" and shapes it; the host saves the project.
    auto first = preparedVantor();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (20);
    ASSERT_LT (millisecondsUntilPreset (*first, "Flute Lead"), 2000.0);
    // The host's loop runs on before a person can turn a knob: the plug-in tells the host the
    // program's values some 60 ms after the load, and a JUCE host hands the plug-in what it was told
    // from the plug-in's own message thread at its next flush, some 16 ms later.
    vantor::test::pumpMessagesFor (200);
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
    render (*second, 512, 512);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    render (*second, 512, 512);
    EXPECT_EQ (instrumentState (*second), saved);
    EXPECT_NEAR (savedValue (*second, "kb_vib"), 0.7, 1.0e-6);

    // Another program still loads.
    second->setCurrentProgram (1);
    EXPECT_LT (millisecondsUntilPreset (*second, "Cathedral of A"), 2000.0);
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

private:
    std::atomic<bool> stop{ false };
    std::mutex jobLock;
    std::function<void()> pendingJob;
    std::thread thread;
};

// Runs this (the host's message) thread's loop until the host's view of every value is the
// plug-in's, or two seconds have passed, and on for a few of the host's 60 Hz flushes to the
// plug-in, as a host's loop runs on; the ids that then disagree.
juce::StringArray waitForAgreement (const HostView& view)
{
    vantor::test::pumpMessagesUntil ([&] { return view.disagreeing().isEmpty(); }, 2000);
    vantor::test::pumpMessagesFor (60);
    return view.disagreeing();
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
                    render (*instance, 512, 512);
                    EXPECT_LT (millisecondsUntilPreset (*instance, name), 100.0);
                    // The host plays on.
                    render (*instance, 512, 2048);
                }
                else
                {
                    HostAudioThread audio (*instance);
                    audio.runBetweenBlocks ([&] { view.program().setValue (value); });
                    EXPECT_TRUE (vantor::test::pumpMessagesUntil (
                        [&] { return savedPresetName (*instance) == name; }));
                    vantor::test::pumpMessagesFor (100);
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
                EXPECT_TRUE (waitForAgreement (view).isEmpty());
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

            const auto disagreeing = waitForAgreement (view);
            EXPECT_TRUE (disagreeing.isEmpty())
                << disagreeing.size() << " host values are not the plug-in's, among them "
                << disagreeing.joinIntoString (" ", 0, 6);
        }
    }
}
