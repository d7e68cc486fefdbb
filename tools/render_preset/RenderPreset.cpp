#include "PresetAudition.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

// Usage: vantor_render_preset SECONDS OUTPUT_FOLDER PRESET.json...
// Plays each preset with its demo keys or notes, writes NAME.wav into the folder and prints its
// level, octave spectrum, movement and width, then the closest pair of presets.
namespace
{
void writeWav (const juce::File& file, const vantor::test::StereoRender& render)
{
    file.deleteFile();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), render.sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return;
    const float* channels[] = { render.left.data(), render.right.data() };
    writer->writeFromFloatArrays (channels, 2, (int) render.left.size());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 4)
    {
        std::cerr << "usage: vantor_render_preset SECONDS OUTPUT_FOLDER PRESET.json...\n";
        return 1;
    }

    const double seconds = juce::String (argv[1]).getDoubleValue();
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    folder.createDirectory();

    std::vector<std::pair<juce::String, vantor::test::SoundFeatures>> all;
    for (int i = 3; i < argc; ++i)
    {
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]);
        const auto json = juce::JSON::parse (file.loadFileAsString());
        VantorProcessor processor;
        processor.applyPreset (parsePreset (json));
        const auto render = vantor::test::renderDemo (processor, json, seconds);
        writeWav (folder.getChildFile (file.getFileNameWithoutExtension() + ".wav"), render);

        const auto f = vantor::test::analyse (render);
        juce::String line = file.getFileNameWithoutExtension().paddedRight (' ', 24) + " peak " +
                            juce::String (f.peak, 3) + " rms " + juce::String (f.rmsDb, 1) + " dB  move " +
                            juce::String (f.envelopeSpread, 1) + "  width " + juce::String (f.width, 2) +
                            "  bands";
        for (float b : f.bandDb)
            line << " " << juce::String (juce::roundToInt (b)).paddedLeft (' ', 3);
        if (!f.finite)
            line << "  NOT FINITE";
        std::cout << line << std::endl;
        all.emplace_back (file.getFileNameWithoutExtension(), f);
    }

    for (size_t a = 0; a < all.size(); ++a)
    {
        float nearest = 1.0e9f;
        size_t which = a;
        for (size_t b = 0; b < all.size(); ++b)
            if (b != a && vantor::test::distance (all[a].second, all[b].second) < nearest)
            {
                nearest = vantor::test::distance (all[a].second, all[b].second);
                which = b;
            }
        if (which != a)
            std::cout << all[a].first.paddedRight (' ', 24) << " nearest " << all[which].first << " at "
                      << juce::String (nearest, 2) << std::endl;
    }
    return 0;
}
