#pragma once

#include "VantorProcessor.h"

#include <array>
#include <cmath>
#include <complex>
#include <vector>

// Plays a preset the way its document suggests ("demoKeys": drone keys held, "demoNotes": chords
// played on the keyboard one after another) and measures what comes out. Shared by the factory
// preset tests and the render tool used while designing the presets.
namespace vantor::test
{
struct DemoChord
{
    std::vector<int> offsets; // keyboard notes, semitones above C3 (MIDI note 48)
    double seconds = 0.0;
};

inline std::vector<int> parseDemoKeys (const juce::String& text)
{
    std::vector<int> keys;
    for (const auto& token : juce::StringArray::fromTokens (text, ",", ""))
        if (token.trim().isNotEmpty())
            keys.push_back (token.trim().getIntValue());
    return keys;
}

inline std::vector<DemoChord> parseDemoNotes (const juce::String& text)
{
    std::vector<DemoChord> chords;
    for (const auto& group : juce::StringArray::fromTokens (text, ",", ""))
    {
        if (group.trim().isEmpty())
            continue;
        DemoChord chord;
        for (const auto& note :
             juce::StringArray::fromTokens (group.upToFirstOccurrenceOf (":", false, false), "+", ""))
            chord.offsets.push_back (note.trim().getIntValue());
        chord.seconds = group.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
        chords.push_back (chord);
    }
    return chords;
}

struct StereoRender
{
    std::vector<float> left, right;
    double sampleRate = 48000.0;
};

// A patch that listens to the envelope follower is played by tapping the audio input.
inline bool listensToTheInput (const juce::var& document)
{
    if (const auto* cables = document["cables"].getArray())
        for (const auto& cable : *cables)
            if (cable["src"].toString().startsWith ("ef_"))
                return true;
    return false;
}

// Short decaying noise bursts, two a second, as a contact microphone gives them.
inline float tapSample (int64_t i, double sampleRate)
{
    const auto period = (int64_t) (0.5 * sampleRate);
    const double t = (double) (i % period) / sampleRate;
    const auto noise = (float) ((uint32_t) (i * 1103515245 + 12345) >> 8) / 16777216.0f * 2.0f - 1.0f;
    return (float) (0.6 * std::exp (-t * 60.0)) * noise;
}

// Renders the processor's current patch for the given time with the document's demo played.
inline StereoRender renderDemo (VantorProcessor& processor, const juce::var& document, double seconds,
                                double sampleRate = 48000.0, int blockSize = 512)
{
    const bool taps = listensToTheInput (document);
    if (taps)
        processor.setBusesLayout (
            { { juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() } });
    processor.prepareToPlay (sampleRate, blockSize);

    for (int key : parseDemoKeys (document["demoKeys"].toString()))
        if (key >= 1 && key <= 6)
            processor.droneKeysUi[key].store (1);

    // Note-on and note-off times in samples, looped over the whole render.
    struct Event
    {
        int64_t time;
        juce::MidiMessage message;
    };
    std::vector<Event> events;
    const auto chords = parseDemoNotes (document["demoNotes"].toString());
    const auto total = (int64_t) (seconds * sampleRate);
    double cycle = 0.0;
    for (const auto& chord : chords)
        cycle += chord.seconds;
    if (cycle > 0.01)
    {
        double start = 0.0;
        while ((int64_t) (start * sampleRate) < total)
        {
            for (const auto& chord : chords)
            {
                const auto on = (int64_t) (start * sampleRate);
                const auto off = (int64_t) ((start + chord.seconds) * sampleRate) - 1;
                for (int offset : chord.offsets)
                {
                    events.push_back ({ on, juce::MidiMessage::noteOn (1, 48 + offset, (juce::uint8) 100) });
                    events.push_back ({ off, juce::MidiMessage::noteOff (1, 48 + offset) });
                }
                start += chord.seconds;
            }
        }
    }

    StereoRender result;
    result.sampleRate = sampleRate;
    result.left.reserve ((size_t) total);
    result.right.reserve ((size_t) total);

    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int64_t done = 0; done < total; done += blockSize)
    {
        const int n = (int) std::min<int64_t> (blockSize, total - done);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        if (taps)
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, tapSample (done + i, sampleRate));
        juce::MidiBuffer midi;
        for (const auto& event : events)
            if (event.time >= done && event.time < done + n)
                midi.addEvent (event.message, (int) (event.time - done));
        processor.processBlock (buffer, midi);
        for (int i = 0; i < n; ++i)
        {
            result.left.push_back (buffer.getSample (0, i));
            result.right.push_back (buffer.getSample (1, i));
        }
    }
    return result;
}

struct SoundFeatures
{
    static constexpr int kBands = 10; // octaves from 20 Hz up

    bool finite = true;
    float peak = 0.0f;
    float rmsDb = -200.0f;
    float nearFullScale = 0.0f;         // share of samples above 0.98
    std::array<float, kBands> bandDb{}; // each octave's share of the energy, in dB
    float envelopeSpread = 0.0f;        // standard deviation of the 20 ms level in dB
    float width = 0.0f;                 // side level over mid level
};

namespace detail
{
    inline void fft (std::vector<std::complex<double>>& a)
    {
        const size_t n = a.size();
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (a[i], a[j]);
        }
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const double angle = -2.0 * juce::MathConstants<double>::pi / (double) len;
            const std::complex<double> step (std::cos (angle), std::sin (angle));
            for (size_t i = 0; i < n; i += len)
            {
                std::complex<double> w (1.0);
                for (size_t k = 0; k < len / 2; ++k)
                {
                    const auto u = a[i + k];
                    const auto v = a[i + k + len / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                    w *= step;
                }
            }
        }
    }
} // namespace detail

inline SoundFeatures analyse (const StereoRender& render)
{
    SoundFeatures f;
    const size_t n = render.left.size();
    double sumSquares = 0.0, mid2 = 0.0, side2 = 0.0;
    size_t loud = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const float l = render.left[i], r = render.right[i];
        if (!std::isfinite (l) || !std::isfinite (r))
        {
            f.finite = false;
            return f;
        }
        f.peak = std::max ({ f.peak, std::abs (l), std::abs (r) });
        loud += (std::abs (l) > 0.98f ? 1 : 0) + (std::abs (r) > 0.98f ? 1 : 0);
        sumSquares += 0.5 * ((double) l * l + (double) r * r);
        mid2 += 0.25 * ((double) l + r) * ((double) l + r);
        side2 += 0.25 * ((double) l - r) * ((double) l - r);
    }
    if (n == 0)
        return f;

    f.rmsDb = (float) (10.0 * std::log10 (sumSquares / (double) n + 1.0e-20));
    f.nearFullScale = (float) loud / (float) (2 * n);
    f.width = (float) std::sqrt (side2 / (mid2 + 1.0e-20));

    // Spectrum of the mono sum in Hann-windowed frames, summed into octave bands.
    constexpr size_t frame = 4096;
    std::array<double, SoundFeatures::kBands> bands{};
    std::vector<std::complex<double>> buffer (frame);
    for (size_t start = 0; start + frame <= n; start += frame / 2)
    {
        for (size_t i = 0; i < frame; ++i)
        {
            const double window =
                0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / frame);
            buffer[i] = 0.5 * ((double) render.left[start + i] + render.right[start + i]) * window;
        }
        detail::fft (buffer);
        for (size_t k = 1; k < frame / 2; ++k)
        {
            const double hz = (double) k * render.sampleRate / frame;
            const int band =
                juce::jlimit (0, SoundFeatures::kBands - 1, (int) std::floor (std::log2 (hz / 20.0)));
            if (hz >= 20.0)
                bands[(size_t) band] += std::norm (buffer[k]);
        }
    }
    double bandTotal = 0.0;
    for (double b : bands)
        bandTotal += b;
    for (size_t b = 0; b < bands.size(); ++b)
        f.bandDb[b] = (float) (10.0 * std::log10 (bands[b] / (bandTotal + 1.0e-30) + 1.0e-6));

    // How much the level moves from one 20 ms frame to the next.
    const size_t hop = (size_t) (0.02 * render.sampleRate);
    std::vector<double> levels;
    for (size_t start = 0; start + hop <= n; start += hop)
    {
        double s = 0.0;
        for (size_t i = start; i < start + hop; ++i)
            s +=
                0.5 * ((double) render.left[i] * render.left[i] + (double) render.right[i] * render.right[i]);
        levels.push_back (std::max (-80.0, 10.0 * std::log10 (s / (double) hop + 1.0e-20)));
    }
    double mean = 0.0;
    for (double l : levels)
        mean += l;
    mean /= (double) std::max<size_t> (1, levels.size());
    double variance = 0.0;
    for (double l : levels)
        variance += (l - mean) * (l - mean);
    f.envelopeSpread = (float) std::sqrt (variance / (double) std::max<size_t> (1, levels.size()));
    return f;
}

// How different two sounds are: spectral shape, level, movement and width on comparable scales.
inline float distance (const SoundFeatures& a, const SoundFeatures& b)
{
    double d = 0.0;
    for (size_t i = 0; i < a.bandDb.size(); ++i)
    {
        const double x = (std::max (a.bandDb[i], -40.0f) - std::max (b.bandDb[i], -40.0f)) / 6.0;
        d += x * x;
    }
    const double level = (a.rmsDb - b.rmsDb) / 6.0;
    const double movement = (a.envelopeSpread - b.envelopeSpread) / 3.0;
    const double width = (a.width - b.width) / 0.3;
    d += level * level + movement * movement + width * width;
    return (float) std::sqrt (d);
}
} // namespace vantor::test
