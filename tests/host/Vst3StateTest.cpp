#include "Jacks.h"
#include "VantorProcessor.h"

#include "HostedVantor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
using namespace hosted;

std::unique_ptr<juce::AudioPluginInstance> loadVantor()
{
    return loadPlugin (48000.0, 512);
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
        local.editorInput.keySeq[(size_t) i] = i < 6 ? steps[i] : -1;
    local.editorInput.keySeqPending.store (6);
    local.midiLearn.ccMap[1].store (local.paramIds.indexOf ("joy_y"));
    local.midiLearn.ccMap[74].store (local.paramIds.indexOf ("flt_freq_l"));
    local.midiLearn.ccMap[20].store (local.paramIds.indexOf ("output"));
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
    ASSERT_EQ (check.patchBay.cables.size(), 3u);
    EXPECT_EQ (check.patchBay.cables[2].colour, "custom colour");
    EXPECT_EQ (check.editorInput.keySeqPending.load(), 6);
    EXPECT_EQ (check.editorInput.keySeq[5].load(), -3);
    EXPECT_EQ (check.midiLearn.ccMap[20].load(), check.paramIds.indexOf ("output"));
}

TEST (Vst3State, ALearnedControllerMovesItsParameterInTheHostedInstrument)
{
    // A project whose controller map sends controller 74 to FILTER FREQ L; the host then plays
    // that controller and saves the project again.
    VantorProcessor local;
    const int cutoff = local.paramIds.indexOf ("flt_freq_l");
    local.midiLearn.ccMap[74].store (cutoff);
    juce::MemoryBlock ours;
    local.getStateInformation (ours);

    auto instance = loadVantor();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    restoreInstrumentState (*instance, ours);

    const auto valueAfter = [&] (int controllerValue)
    {
        render (*instance, 512, 1024,
                oneMessage (juce::MidiMessage::controllerEvent (1, 74, controllerValue)));
        const auto saved = instrumentState (*instance);
        VantorProcessor check;
        check.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (check.midiLearn.ccMap[74].load(), cutoff);
        return check.parameters.getParameter ("flt_freq_l")->getValue();
    };

    EXPECT_NEAR (valueAfter (0), 0.0f, 1.0e-6f);
    EXPECT_NEAR (valueAfter (127), 1.0f, 1.0e-6f);
    EXPECT_NEAR (valueAfter (64), 64.0f / 127.0f, 1.0e-3f);
}
