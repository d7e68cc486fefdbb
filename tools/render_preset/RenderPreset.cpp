/*
 * Renders preset files to sound from the command line and reports measurements of each. The
 * presets are parsed first and auditioned in one call, which yields a render and a feature set for
 * each. The render goes to a WAV file, while the features become a table row and are kept in a
 * list. Only when that list is full can the last pass compare every preset with the others.
 * Documents, names and results are matched by index, so their order must stay the same.
 */
#include "PresetAudition.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

// Usage: vantor_render_preset SECONDS OUTPUT_FOLDER PRESET.json...
// Plays each preset with its demo keys or notes, writes NAME.wav into the folder and prints what the
// preset sound test judges (loudness, true peak, low end, balance, movement, strikes, timbre) with the
// octave spectrum, then each preset's nearest neighbour.
namespace
{
void writeWav (const juce::File& file, const vantor::test::StereoRender& render)
{
    // An existing file would otherwise be opened at its end, leaving the old recording in front of
    // the new one.
    file.deleteFile();
    juce::WavAudioFormat format;
    // Two channels at 24 bits. The writer takes over the stream, and the WAV is completed when the
    // writer is destroyed at the end of this function.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), render.sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return;
    const float* channels[] = { render.left.data(), render.right.data() };
    // The length comes from the left channel alone, so the right one must hold at least as many
    // samples.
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

    std::vector<juce::var> documents;
    std::vector<juce::String> names;
    for (int i = 3; i < argc; ++i)
    {
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]);
        // A file that doesn't parse gives a void var but still takes its slot, which keeps
        // documents and names aligned.
        documents.push_back (juce::JSON::parse (file.loadFileAsString()));
        names.push_back (file.getFileNameWithoutExtension());
    }
    const auto results = vantor::test::auditionAll (documents, seconds, true);

    std::cout << "preset                    LUFS   dBTP  <20Hz line<25  L-R  Lrms  move  cmove  hits decay  "
                 "ring inharm formant share"
                 "  bright  rms  width  octaves from 20 Hz\n";
    std::vector<std::pair<juce::String, vantor::test::SoundFeatures>> all;
    for (size_t i = 0; i < documents.size(); ++i)
    {
        // The name has lost its folder, so "a/pad.json" and "b/pad.json" both go to "pad.wav" and
        // the later one remains.
        writeWav (folder.getChildFile (names[i] + ".wav"), results[i].first);
        const auto& f = results[i].second;
        // The leading space counts towards the width and keeps columns apart even when a value is
        // too long: -14.23 with 1 decimal and width 6 gives " -14.2".
        auto number = [] (double value, int decimals, int width)
        { return " " + juce::String (value, decimals).paddedLeft (' ', width - 1); };
        // The order and widths here must follow the header string above, as nothing else ties a
        // value to its title.
        juce::String line =
            names[i].paddedRight (' ', 24) + number (f.loudnessLufs, 1, 6) + number (f.truePeakDb, 1, 7) +
            number (100.0 * f.lowShare, 1, 6) + "%" + number (f.lowLineDb, 1, 7) +
            number (f.balanceLu, 1, 6) + number (f.balanceRmsDb, 1, 6) + number (f.bandMovementDb, 1, 6) +
            number (f.centroidMovement, 2, 7) + number (f.onsetsPerSecond, 1, 6) +
            number (f.strikeDecayDb, 1, 6) + number (f.ringDecayDb, 1, 6) + number (f.inharmonicShare, 2, 7) +
            number (f.formantDb, 1, 8) + number (f.formantShare, 2, 6) + number (f.brightness, 1, 8) +
            number (f.rmsDb, 1, 6) + number (f.width, 2, 7) + " ";
        for (float b : f.bandDb)
            line << " " << juce::String (juce::roundToInt (b)).paddedLeft (' ', 3);
        if (!f.finite)
            line << "  NOT FINITE";
        std::cout << line << std::endl;
        all.emplace_back (names[i], f);
    }

    for (size_t a = 0; a < all.size(); ++a)
    {
        float nearest = 1.0e9f;
        // Pointing at itself means no neighbour found, as with a single preset, and then nothing
        // is printed. The strict comparison keeps the earlier of two equals: distances 0.8, 0.5,
        // 0.5 select the second.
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
