/*
 * Loads the built VST3 through JUCE's plugin hosting and checks it from the host's side: its
 * description, its parameters and the sound it renders. The parameter test walks the hosted list
 * in step with the tables kPanelParams and settingSpecs, so their order matters as much as their
 * content. The sound tests prepare an instance, send it MIDI through render and judge the peak
 * that comes back. No instance is shared between tests, but within one the order counts, because
 * notes and parameter changes carry over from one render call to the next.
 */
#include "PanelParams.h"
#include "Settings.h"
#include "ValueTexts.h"

#include "HostedVantor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace hosted;

// Keeps the host's order, which the parameter test relies on when it matches entries to table rows
// by index.
std::vector<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* parameter : instance.getParameters())
        if (!isWrapperParameter (*parameter))
            result.push_back (parameter);
    return result;
}

// Returns the first match, or nullptr when no name fits, so callers check the result before they
// use it.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// The id a VST3 host sees for a parameter id of ours.
juce::String hostId (const char* id)
{
    // The cast comes before the mask, so a negative hash becomes a large unsigned number and then
    // loses its top bit: a hash of -1 gives 0xffffffff, then 0x7fffffff, and the id "2147483647".
    return juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu);
}
} // namespace

TEST (Vst3Host, FindsTheInstrument)
{
    ASSERT_TRUE (juce::File (VANTOR_VST3_PATH).isDirectory()) << juce::String (VANTOR_VST3_PATH);
    const auto description = describePlugin();
    EXPECT_EQ (description.name, "Vantor");
    EXPECT_EQ (description.manufacturerName, "Halvane");
    EXPECT_TRUE (description.category.contains ("Instrument|Synth")) << description.category;
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.version, "1.0.3");
    EXPECT_EQ (description.pluginFormatName, "VST3");
}

TEST (Vst3Host, ExposesTheParametersWithIdsRangesDefaultsAndTexts)
{
    auto instance = loadPlugin (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    const auto parameters = instrumentParameters (*instance);
    // Has to stop the test on a mismatch, since the loop below indexes both tables by position.
    ASSERT_EQ (parameters.size(), (size_t) (kNumPanelParams + Setting::count));

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto& parameter = *parameters[i];
        const bool panel = i < (size_t) kNumPanelParams;
        // Both references are bound on every pass, so the table not in use is pinned to its entry
        // 0 to stay in range. At i == kNumPanelParams the row is a mere placeholder and spec is
        // settingSpecs()[0].
        const auto& row = kPanelParams[panel ? i : 0];
        const auto& spec = settingSpecs()[panel ? 0 : i - (size_t) kNumPanelParams];
        const char* id = panel ? row.id : spec.id;
        const int steps = panel ? row.steps : spec.steps;
        const float min = panel ? 0.0f : spec.min;
        // A stepped panel parameter counts from 0 to steps - 1 and a continuous one runs from 0 to
        // 1. With 3 steps max is 2, so a default of 1 is expected at 0.5 normalised.
        const float max = panel ? (steps < 1 ? 1.0f : (float) (steps - 1)) : spec.max;
        const float defaultValue = panel ? row.defaultValue : spec.defaultValue;
        SCOPED_TRACE (id);

        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), hostId (id));
        EXPECT_EQ (parameter.getName (100), juce::String (panel ? row.name : spec.name));
        EXPECT_TRUE (parameter.isAutomatable());
        EXPECT_EQ (parameter.getNumSteps(),
                   steps < 1 ? juce::AudioProcessor::getDefaultNumParameterSteps() : steps);
        EXPECT_NEAR (parameter.getDefaultValue(), (defaultValue - min) / (max - min), 1.0e-6f);

        if (steps >= 1)
        {
            const auto choices = panel ? panelChoices ((int) i) : splitChoices (spec);
            for (int index = 0; index < steps; ++index)
                EXPECT_EQ (parameter.getText ((float) index / (float) (steps - 1), 100), choices[index]);
        }
        else
        {
            for (float normalised : { 0.0f, 0.25f, 0.5f, 1.0f })
            {
                const float plain = min + normalised * (max - min);
                EXPECT_EQ (parameter.getText (normalised, 100),
                           panel ? formatPanelValue ((int) i, plain) : formatSetting (spec, plain))
                    << "at " << normalised;
            }
        }
    }

    struct Case
    {
        const char* name;
        float normalised;
        const char* text;
    };
    // Texts written out by hand, because the loop above takes its expected texts from the
    // project's own formatting functions and would not notice a mistake in them.
    const Case cases[] = { { "Output", 0.8f, "+0.0 dB" },        { "Output", 0.0f, "-24.0 dB" },
                           { "Keys Tempo", 1.0f, "300 BPM" },    { "Ambient Light", 0.18f, "1.8" },
                           { "Mixer Drone 1 Pan", 0.5f, "C" },   { "Filter Freq L", 1.0f, "20.00 kHz" },
                           { "Oversampling", 0.5f, "2x" },       { "FX Cartridge R", 2.0f / 12.0f, "Time" },
                           { "Drone 1 Tune 1", 0.0f, "16.4 Hz" } };
    for (const auto& c : cases)
    {
        auto* parameter = parameterNamed (*instance, c.name);
        ASSERT_NE (parameter, nullptr) << c.name;
        EXPECT_EQ (parameter->getText (c.normalised, 100), c.text) << c.name;
    }
}

TEST (Vst3Host, RendersFiniteAudioAtEveryRateBlockSizeAndLayout)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto instance = loadPlugin (rate, 512);
        ASSERT_NE (instance, nullptr);

        for (auto output : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            // JUCE wants a processor released before its bus layout changes, and the previous pass
            // leaves it prepared.
            instance->releaseResources();
            ASSERT_TRUE (instance->setBusesLayout ({ { juce::AudioChannelSet::disabled() }, { output } }));
            EXPECT_EQ (instance->getTotalNumOutputChannels(), output.size());

            for (int blockSize : { 1, 32, 100, 512, 4096 })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + output.getDescription() + ", block " +
                              juce::String (blockSize));
                instance->releaseResources();
                instance->prepareToPlay (rate, blockSize);

                // A tenth of a second, but at least one whole block: at 44100 Hz that is 4410
                // samples, just above the largest block of 4096.
                const int length = juce::jmax (blockSize, (int) (rate * 0.1));
                const float peak = render (*instance, blockSize, length,
                                           oneMessage (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 110)));
                EXPECT_GE (peak, 0.0f) << "a sample was not finite";
                EXPECT_GT (peak, 1.0e-4f) << "a held drone key sounds";
                EXPECT_LE (peak, 1.05f);
            }
        }
    }
}

TEST (Vst3Host, DroneKeysMakeSound)
{
    auto instance = loadPlugin (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    // Measured before any note is sent, so the level checked afterwards can only come from the
    // key.
    EXPECT_LT (render (*instance, 256, 24000), 1.0e-4f) << "the default patch is silent until played";

    // The "Init" preset that a new instance loads plays drones 1 and 2.
    const float drone =
        render (*instance, 256, 24000, oneMessage (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100)));
    EXPECT_GT (drone, 1.0e-2f);
}

TEST (Vst3Host, KeyboardNotesMakeSound)
{
    auto instance = loadPlugin (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    // The keyboard plays through VCO A, whose mixer channel starts closed.
    auto* vcoVolume = parameterNamed (*instance, "Mixer VCO A Volume");
    ASSERT_NE (vcoVolume, nullptr);
    vcoVolume->setValueNotifyingHost (0.8f);
    // Opening the channel must not make a sound by itself, otherwise the check after the note
    // would prove nothing.
    EXPECT_LT (render (*instance, 256, 4800), 1.0e-4f);

    const float note =
        render (*instance, 256, 24000, oneMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 120)));
    EXPECT_GT (note, 1.0e-2f);
}

TEST (Vst3Host, ControllersReachTheInstrument)
{
    // JUCE's VST3 client turns a host's controller messages into parameter changes and back into
    // MIDI for the instrument. All-notes-off lets go of a drone key held by MIDI.
    auto instance = loadPlugin (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    render (*instance, 512, 48000, oneMessage (juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100)));
    // Sends no new message, so this is the level of the key still held after its first second.
    const float held = render (*instance, 512, 4800);
    ASSERT_GT (held, 1.0e-2f);

    render (*instance, 512, 512, oneMessage (juce::MidiMessage::allNotesOff (1)));
    // Twelve seconds for the sound to die away before the level is measured again.
    render (*instance, 512, 48000 * 12);
    // The limit is relative to the held level, 40 dB below it: a peak of 0.2 has to fall under
    // 0.002.
    EXPECT_LT (render (*instance, 512, 4800), held * 0.01f);
}
