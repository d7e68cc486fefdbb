#include "PanelParams.h"
#include "VantorProcessor.h"

#include "HostedVantor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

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
