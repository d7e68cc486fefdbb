#include "Jacks.h"
#include "VantorProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadVantor()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VANTOR_VST3_PATH);
    if (types.size() != 1)
        return {};
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The instrument's own state block inside a JUCE host's VST3 state: the component's chunk begins
// with it; JUCE's client adds its private data behind it.
juce::MemoryBlock instrumentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};

    juce::MemoryBlock chunk;
    chunk.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    if (chunk.getSize() < 9 || std::memcmp (chunk.getData(), "VC2!", 4) != 0)
        return {};
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4);
    return juce::MemoryBlock (chunk.getData(), juce::jmin ((size_t) length + 9, chunk.getSize()));
}

// Hands a state block to the plug-in the way a host restores a project.
void restoreInstrumentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (xml, nullptr);
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*xml, hostState);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}
} // namespace

TEST (Vst3State, AHostedInstanceRestoresEverythingExactly)
{
    // A state as a user would leave it: a preset changed by hand, cables, a recorded sequence,
    // learned controllers and a name of their own.
    VantorProcessor local;
    local.loadPreset (21);
    for (int i = 0; i < local.paramIds.size(); i += 3)
        local.parameters.getParameter (local.paramIds[i])
            ->setValueNotifyingHost (std::fmod (0.31f * (float) i, 1.0f));
    local.setCables ({ { Jack::lfoa_out, Jack::flt_cvl, "blue" },
                       { Jack::seq_gateout, Jack::d4_gate, "yellow" },
                       { Jack::joy_xout, Jack::fx_cvx, "custom colour" } });
    const int steps[] = { 0, 7, -1, 12, 3, -3 };
    for (int i = 0; i < 16; ++i)
        local.keySeq[(size_t) i] = i < 6 ? steps[i] : -1;
    local.keySeqPending.store (6);
    local.ccMap[1].store (local.paramIds.indexOf ("joy_y"));
    local.ccMap[74].store (local.paramIds.indexOf ("flt_freq_l"));
    local.ccMap[20].store (local.paramIds.indexOf ("output"));
    local.setPresetName (juce::String::fromUTF8 ("Project ☾ take 3"));
    juce::MemoryBlock ours;
    local.getStateInformation (ours);

    auto first = loadVantor();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    restoreInstrumentState (*first, ours);

    // The host sees every parameter at the restored value.
    for (auto* parameter : first->getParameters())
    {
        const auto name = parameter->getName (100);
        for (int i = 0; i < local.paramIds.size(); ++i)
        {
            auto* original = local.parameters.getParameter (local.paramIds[i]);
            if (original->getName (100) == name)
            {
                EXPECT_NEAR (parameter->getValue(), original->getValue(), 1.0e-6f) << name;
            }
        }
    }

    // Saved again, the plug-in gives back exactly what it was given: every parameter, the cables,
    // the sequence, the controller map and the name.
    const auto saved = instrumentState (*first);
    EXPECT_EQ (saved, ours);

    // A second instance restored from the first one's project state holds the same.
    juce::MemoryBlock project;
    first->getStateInformation (project);
    auto second = loadVantor();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (project.getData(), (int) project.getSize());
    EXPECT_EQ (instrumentState (*second), ours);

    // And read back here, it is the state that was made.
    VantorProcessor check;
    check.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (check.getPresetName(), juce::String::fromUTF8 ("Project ☾ take 3"));
    ASSERT_EQ (check.cables.size(), 3u);
    EXPECT_EQ (check.cables[2].colour, "custom colour");
    EXPECT_EQ (check.keySeqPending.load(), 6);
    EXPECT_EQ (check.keySeq[5].load(), -3);
    EXPECT_EQ (check.ccMap[20].load(), check.paramIds.indexOf ("output"));
}
