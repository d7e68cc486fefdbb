#pragma once

#include "VantorProcessor.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <thread>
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

// Short decaying noise bursts, two a second, as a contact microphone gives them. The noise is a
// generator of its own stepped once a sample, so the bursts hold no pitch.
struct TapSource
{
    double sampleRate = 48000.0;
    int64_t index = 0;
    uint32_t state = 0x9e3779b9u;

    float next() noexcept
    {
        const auto period = (int64_t) (0.5 * sampleRate);
        const double t = (double) (index++ % period) / sampleRate;
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const auto noise = (float) (state >> 8) / 16777216.0f * 2.0f - 1.0f;
        return (float) (0.6 * std::exp (-t * 60.0)) * noise;
    }
};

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
            processor.editorInput.droneKeys[key].store (1);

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
    TapSource tap{ sampleRate };
    for (int64_t done = 0; done < total; done += blockSize)
    {
        const int n = (int) std::min<int64_t> (blockSize, total - done);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        if (taps)
            for (int i = 0; i < n; ++i)
            {
                const float sample = tap.next();
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, sample);
            }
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

    // As a listener hears it: EBU R128 integrated loudness and true peak.
    double loudnessLufs = -200.0;
    double truePeakDb = -200.0;
    double balanceLu = 0.0;    // loudness of the left channel minus the right
    double balanceRmsDb = 0.0; // the same for the plain level, which also hears what K-weighting drops

    // Below hearing: the share of the energy under 20 Hz, and the strongest line under 25 Hz
    // relative to all the energy, in dB.
    double lowShare = 0.0;
    double lowLineDb = -200.0;

    // Movement after the first two seconds: how far the levels of the octaves that carry the sound
    // wander (dB, standard deviation over half-second windows, averaged over those octaves) and how
    // far the spectral centroid wanders (octaves).
    double bandMovementDb = 0.0;
    double centroidMovement = 0.0;
    double centroidHz = 0.0;

    // Strikes: onsets a second (a rise of 12 dB within 10 ms near the top of the level range) and the
    // median fall of the level over the quarter second after one.
    double onsetsPerSecond = 0.0;
    double strikeDecayDb = 0.0;
    double ringDecayDb = 0.0; // the same over the second after a strike

    // Timbre: the share of the strongest spectral peaks' energy that lies off the harmonic series of
    // the lowest of them, how far the loudest third octave between 250 Hz and 1.5 kHz stands above the
    // spectrum's overall tilt, and the spectral centroid in octaves above the strongest peak.
    double inharmonicShare = 0.0;
    double formantDb = 0.0;
    double formantShare = 0.0; // the share of the energy between 250 Hz and 1.5 kHz, where vowels sit
    double brightness = 0.0;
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
        // Twiddles from a table kept per thread for the last size, multiplied out by hand:
        // std::complex's operator* guards against infinities on every call, which costs more than
        // the rest of the transform.
        thread_local std::vector<double> cosines, sines;
        if (cosines.size() != n / 2)
        {
            cosines.resize (n / 2);
            sines.resize (n / 2);
            for (size_t k = 0; k < n / 2; ++k)
            {
                const double angle = -2.0 * juce::MathConstants<double>::pi * (double) k / (double) n;
                cosines[k] = std::cos (angle);
                sines[k] = std::sin (angle);
            }
        }
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const size_t half = len / 2, stride = n / len;
            for (size_t i = 0; i < n; i += len)
                for (size_t k = 0; k < half; ++k)
                {
                    const double wr = cosines[k * stride], wi = sines[k * stride];
                    const double xr = a[i + k + half].real(), xi = a[i + k + half].imag();
                    const std::complex<double> v (xr * wr - xi * wi, xr * wi + xi * wr);
                    const auto u = a[i + k];
                    a[i + k] = u + v;
                    a[i + k + half] = u - v;
                }
        }
    }

    // Two real frames go through one transform, one as the real part and one as the imaginary part;
    // this adds their power spectra into power (bins 0 .. N/2).
    inline void addPairedPower (std::vector<std::complex<double>>& buffer, std::vector<double>& power)
    {
        fft (buffer);
        const size_t n = buffer.size();
        for (size_t k = 0; k <= n / 2; ++k)
            power[k] += 0.5 * (std::norm (buffer[k]) + std::norm (buffer[(n - k) % n]));
    }

    // The octave band (from 20 Hz) of each bin of a frame, -1 below 20 Hz.
    inline std::vector<int> octaveOfBins (size_t frame, double sampleRate)
    {
        std::vector<int> band (frame / 2 + 1, -1);
        for (size_t k = 1; k < frame / 2; ++k)
        {
            const double hz = (double) k * sampleRate / (double) frame;
            if (hz >= 20.0)
                band[k] = std::min (9, (int) std::floor (std::log2 (hz / 20.0)));
        }
        return band;
    }

    inline std::vector<double> hann (size_t frame)
    {
        std::vector<double> window (frame);
        for (size_t i = 0; i < frame; ++i)
            window[i] =
                0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) frame);
        return window;
    }

    // Adds the power spectra of the mono sum's windowed frames from begin up to end into power
    // (bins 0 .. N/2, N the buffer's size). Frames overlap by half; each transform takes a frame
    // and the next one.
    inline void addMonoPower (const StereoRender& render, size_t begin, size_t end,
                              const std::vector<double>& window, std::vector<std::complex<double>>& buffer,
                              std::vector<double>& power)
    {
        const size_t frame = buffer.size();
        auto mono = [&] (size_t i) { return 0.5 * ((double) render.left[i] + render.right[i]); };
        for (size_t start = begin; start + frame <= end; start += frame)
        {
            const bool second = start + frame / 2 + frame <= end;
            for (size_t i = 0; i < frame; ++i)
                buffer[i] = { mono (start + i) * window[i],
                              second ? mono (start + frame / 2 + i) * window[i] : 0.0 };
            addPairedPower (buffer, power);
        }
    }
} // namespace detail

inline SoundFeatures analyse (const StereoRender& render)
{
    SoundFeatures f;
    const size_t n = render.left.size();
    double sumSquares = 0.0, mid2 = 0.0, side2 = 0.0, left2 = 0.0, right2 = 0.0;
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
        left2 += (double) l * l;
        right2 += (double) r * r;
        mid2 += 0.25 * ((double) l + r) * ((double) l + r);
        side2 += 0.25 * ((double) l - r) * ((double) l - r);
    }
    if (n == 0)
        return f;

    f.rmsDb = (float) (10.0 * std::log10 (sumSquares / (double) n + 1.0e-20));
    f.nearFullScale = (float) loud / (float) (2 * n);
    f.width = (float) std::sqrt (side2 / (mid2 + 1.0e-20));
    f.balanceRmsDb = 10.0 * std::log10 ((left2 + 1.0e-20) / (right2 + 1.0e-20));

    // Spectrum of the mono sum in Hann-windowed frames, summed into octave bands.
    constexpr size_t frame = 4096;
    std::array<double, SoundFeatures::kBands> bands{};
    std::vector<std::complex<double>> buffer (frame);
    std::vector<double> power (frame / 2 + 1, 0.0);
    const auto octave = detail::octaveOfBins (frame, render.sampleRate);
    detail::addMonoPower (render, 0, n, detail::hann (frame), buffer, power);
    for (size_t k = 1; k < frame / 2; ++k)
        if (octave[k] >= 0)
            bands[(size_t) octave[k]] += power[k];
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

namespace detail
{
    inline double percentile (std::vector<double> values, double fraction)
    {
        if (values.empty())
            return 0.0;
        const auto at =
            (size_t) juce::jlimit (0.0, (double) values.size() - 1.0, fraction * (double) values.size());
        std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) at, values.end());
        return values[at];
    }

    inline double standardDeviation (const std::vector<double>& values)
    {
        if (values.size() < 2)
            return 0.0;
        double mean = 0.0;
        for (double v : values)
            mean += v;
        mean /= (double) values.size();
        double variance = 0.0;
        for (double v : values)
            variance += (v - mean) * (v - mean);
        return std::sqrt (variance / (double) values.size());
    }

    struct Ebur128Deleter
    {
        void operator() (ebur128_state* state) const
        {
            if (state != nullptr)
                ebur128_destroy (&state);
        }
    };
    using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

    inline void measureLoudness (const StereoRender& render, SoundFeatures& f)
    {
        const size_t n = render.left.size();
        const auto rate = (unsigned long) render.sampleRate;
        Ebur128 both (ebur128_init (2, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
        Ebur128 left (ebur128_init (1, rate, EBUR128_MODE_I));
        Ebur128 right (ebur128_init (1, rate, EBUR128_MODE_I));
        if (both == nullptr || left == nullptr || right == nullptr)
            return;

        constexpr size_t chunk = 4096;
        std::vector<float> interleaved (2 * chunk);
        for (size_t start = 0; start < n; start += chunk)
        {
            const size_t count = std::min (chunk, n - start);
            for (size_t i = 0; i < count; ++i)
            {
                interleaved[2 * i] = render.left[start + i];
                interleaved[2 * i + 1] = render.right[start + i];
            }
            ebur128_add_frames_float (both.get(), interleaved.data(), count);
            ebur128_add_frames_float (left.get(), render.left.data() + start, count);
            ebur128_add_frames_float (right.get(), render.right.data() + start, count);
        }

        double lufs = 0.0, l = 0.0, r = 0.0;
        if (ebur128_loudness_global (both.get(), &lufs) == EBUR128_SUCCESS && std::isfinite (lufs))
            f.loudnessLufs = lufs;
        if (ebur128_loudness_global (left.get(), &l) == EBUR128_SUCCESS &&
            ebur128_loudness_global (right.get(), &r) == EBUR128_SUCCESS)
            f.balanceLu =
                std::isfinite (l) && std::isfinite (r) ? l - r : (std::isfinite (l) ? 100.0 : -100.0);

        double peak = 0.0;
        for (unsigned int c = 0; c < 2; ++c)
        {
            double channelPeak = 0.0;
            if (ebur128_true_peak (both.get(), c, &channelPeak) == EBUR128_SUCCESS)
                peak = std::max (peak, channelPeak);
        }
        f.truePeakDb = 20.0 * std::log10 (peak + 1.0e-10);
    }

    // Power spectrum of both channels in long Hann-windowed frames, averaged: fine enough to tell
    // 20 Hz from 25 Hz and a bell's partials apart.
    inline std::vector<double> longSpectrum (const StereoRender& render, size_t frame)
    {
        const size_t n = render.left.size();
        std::vector<double> power (frame / 2 + 1, 0.0);
        std::vector<std::complex<double>> buffer (frame);
        const auto window = hann (frame);
        for (size_t start = 0; start + frame <= n; start += frame / 2)
        {
            for (size_t i = 0; i < frame; ++i)
                buffer[i] = { (double) render.left[start + i] * window[i],
                              (double) render.right[start + i] * window[i] };
            addPairedPower (buffer, power);
        }
        return power;
    }

    inline void measureLowEnd (const std::vector<double>& power, double binHz, SoundFeatures& f)
    {
        double total = 0.0, below = 0.0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            total += power[k];
            if ((double) k * binHz < 20.0)
                below += power[k];
        }
        if (total <= 0.0)
            return;
        f.lowShare = below / total;
        double line = 0.0;
        for (size_t k = 2; (double) (k + 1) * binHz <= 25.0 && k + 1 < power.size(); ++k)
            if ((double) k * binHz >= 1.0)
                line = std::max (line, power[k - 1] + power[k] + power[k + 1]);
        f.lowLineDb = 10.0 * std::log10 (line / total + 1.0e-20);
    }

    inline void measureTimbre (const std::vector<double>& power, double binHz, SoundFeatures& f)
    {
        auto bandPower = [&] (double lo, double hi)
        {
            double sum = 0.0;
            for (auto k = (size_t) std::ceil (lo / binHz); k < power.size() && (double) k * binHz < hi; ++k)
                sum += power[k];
            return sum;
        };

        double total = 0.0, weighted = 0.0;
        for (size_t k = 1; k < power.size(); ++k)
        {
            total += power[k];
            weighted += power[k] * (double) k * binHz;
        }
        if (total <= 0.0)
            return;
        f.centroidHz = weighted / total;

        // Third-octave levels from 100 Hz to 6.4 kHz against the straight line (dB over octaves) that
        // fits them best: a formant stands above that line between 250 Hz and 1.5 kHz.
        std::vector<double> octaves, levels;
        for (double centre = 100.0; centre <= 6500.0; centre *= 1.2599)
        {
            octaves.push_back (std::log2 (centre / 100.0));
            levels.push_back (10.0 * std::log10 (bandPower (centre * 0.8909, centre * 1.1225) + 1.0e-20));
        }
        double mx = 0.0, my = 0.0;
        for (size_t i = 0; i < octaves.size(); ++i)
        {
            mx += octaves[i];
            my += levels[i];
        }
        mx /= (double) octaves.size();
        my /= (double) octaves.size();
        double sxy = 0.0, sxx = 0.0;
        for (size_t i = 0; i < octaves.size(); ++i)
        {
            sxy += (octaves[i] - mx) * (levels[i] - my);
            sxx += (octaves[i] - mx) * (octaves[i] - mx);
        }
        const double slope = sxx > 0.0 ? sxy / sxx : 0.0;
        f.formantShare = bandPower (250.0, 1500.0) / total;
        f.formantDb = -100.0;
        for (size_t i = 0; i < octaves.size(); ++i)
        {
            const double hz = 100.0 * std::exp2 (octaves[i]);
            if (hz >= 250.0 && hz <= 1500.0)
                f.formantDb = std::max (f.formantDb, levels[i] - (my + slope * (octaves[i] - mx)));
        }

        // The strongest peaks above 40 Hz, each the top of its own +-3 % neighbourhood.
        struct Peak
        {
            double hz, power;
        };
        std::vector<Peak> peaks;
        for (size_t k = 2; k + 2 < power.size(); ++k)
        {
            const double hz = (double) k * binHz;
            if (hz < 40.0 || hz > 12000.0)
                continue;
            const auto reach = std::max<size_t> (2, (size_t) (0.03 * hz / binHz));
            bool top = true;
            for (size_t j = k > reach ? k - reach : 0; j <= std::min (power.size() - 1, k + reach) && top;
                 ++j)
                top = j == k || power[j] < power[k];
            if (top)
                peaks.push_back ({ hz, power[k - 1] + power[k] + power[k + 1] });
        }
        std::sort (peaks.begin(), peaks.end(),
                   [] (const Peak& a, const Peak& b) { return a.power > b.power; });
        if (peaks.size() > 8)
            peaks.resize (8);
        if (peaks.empty())
            return;
        f.brightness = std::log2 (f.centroidHz / peaks.front().hz);
        double lowest = 1.0e9, sum = 0.0, off = 0.0;
        for (const auto& p : peaks)
            if (p.power > peaks.front().power * 0.01)
                lowest = std::min (lowest, p.hz);
        for (const auto& p : peaks)
        {
            if (p.power <= peaks.front().power * 0.01)
                continue;
            const double ratio = p.hz / lowest;
            sum += p.power;
            if (std::abs (ratio - std::round (ratio)) > 0.06 * std::max (1.0, std::round (ratio) / 2.0))
                off += p.power;
        }
        f.inharmonicShare = sum > 0.0 ? off / sum : 0.0;
    }

    // Octave levels over half-second windows and the spectral centroid's path, after the first two
    // seconds, and the strikes in 5 ms level frames.
    inline void measureMovement (const StereoRender& render, SoundFeatures& f)
    {
        const size_t n = render.left.size();
        constexpr size_t frame = 4096;
        const auto window = (size_t) (0.5 * render.sampleRate);
        const auto skip = (size_t) (2.0 * render.sampleRate);
        std::vector<std::array<double, SoundFeatures::kBands>> windows;
        std::vector<double> centroids;
        std::vector<std::complex<double>> buffer (frame);
        std::vector<double> power (frame / 2 + 1);
        const auto hannFrame = hann (frame);
        const auto octave = octaveOfBins (frame, render.sampleRate);
        for (size_t begin = skip; begin + window <= n; begin += window)
        {
            std::array<double, SoundFeatures::kBands> bands{};
            double total = 0.0, weighted = 0.0;
            std::fill (power.begin(), power.end(), 0.0);
            addMonoPower (render, begin, begin + window, hannFrame, buffer, power);
            for (size_t k = 1; k < frame / 2; ++k)
                if (octave[k] >= 0)
                {
                    bands[(size_t) octave[k]] += power[k];
                    total += power[k];
                    weighted += power[k] * (double) k * render.sampleRate / (double) frame;
                }
            windows.push_back (bands);
            if (total > 0.0)
                centroids.push_back (std::log2 (weighted / total));
        }

        double movement = 0.0;
        int counted = 0;
        for (size_t b = 0; b < (size_t) SoundFeatures::kBands; ++b)
        {
            if (f.bandDb[b] < -13.0f)
                continue;
            std::vector<double> levels;
            for (const auto& w : windows)
                levels.push_back (10.0 * std::log10 (w[b] + 1.0e-12));
            movement += standardDeviation (levels);
            ++counted;
        }
        f.bandMovementDb = counted > 0 ? movement / counted : 0.0;
        f.centroidMovement = standardDeviation (centroids);

        const auto hop = (size_t) (0.005 * render.sampleRate);
        std::vector<double> levels;
        for (size_t start = 0; start + hop <= n; start += hop)
        {
            double s = 0.0;
            for (size_t i = start; i < start + hop; ++i)
                s += 0.5 *
                     ((double) render.left[i] * render.left[i] + (double) render.right[i] * render.right[i]);
            levels.push_back (10.0 * std::log10 (s / (double) hop + 1.0e-12));
        }
        if (levels.empty())
            return;
        const double top = *std::max_element (levels.begin(), levels.end());
        std::vector<size_t> onsets;
        for (size_t i = 2; i < levels.size(); ++i)
            if (levels[i] - levels[i - 2] >= 12.0 && levels[i] > top - 30.0 &&
                (onsets.empty() || i > onsets.back() + 20)) // one strike, not each frame of its rise
                onsets.push_back (i);
        f.onsetsPerSecond = (double) onsets.size() / ((double) n / render.sampleRate);

        // The fall from a strike's peak to a later frame, for strikes that the next one leaves alone.
        auto medianFall = [&] (size_t later)
        {
            std::vector<double> falls;
            for (size_t k = 0; k < onsets.size(); ++k)
            {
                const size_t i = onsets[k];
                const size_t next = k + 1 < onsets.size() ? onsets[k + 1] : levels.size();
                if (i + later >= next)
                    continue;
                const double peak = *std::max_element (levels.begin() + (std::ptrdiff_t) i,
                                                       levels.begin() + (std::ptrdiff_t) (i + 10));
                falls.push_back (peak - levels[i + later]);
            }
            return percentile (falls, 0.5);
        };
        f.strikeDecayDb = medianFall (50); // a quarter of a second
        f.ringDecayDb = medianFall (200);  // a second
    }
} // namespace detail

// Everything analyse() measures plus what a listener judges: loudness, the low end, balance,
// movement, strikes and timbre.
inline SoundFeatures listen (const StereoRender& render)
{
    auto f = analyse (render);
    if (!f.finite || render.left.empty())
        return f;
    detail::measureLoudness (render, f);
    constexpr size_t longFrame = 32768;
    const auto power = detail::longSpectrum (render, longFrame);
    const double binHz = render.sampleRate / (double) longFrame;
    detail::measureLowEnd (power, binHz, f);
    detail::measureTimbre (power, binHz, f);
    detail::measureMovement (render, f);
    return f;
}

// Renders documents and listens to them on several threads, one processor each. The processors are
// made, loaded and destroyed on the calling thread; only the rendering runs on the workers.
inline std::vector<std::pair<StereoRender, SoundFeatures>>
    auditionAll (const std::vector<juce::var>& documents, double seconds, bool keepAudio = false)
{
    std::vector<std::pair<StereoRender, SoundFeatures>> results (documents.size());
    const size_t threads = std::max (1u, std::min (8u, std::thread::hardware_concurrency()));
    for (size_t first = 0; first < documents.size(); first += threads)
    {
        const size_t count = std::min (threads, documents.size() - first);
        std::vector<std::unique_ptr<VantorProcessor>> processors;
        for (size_t i = 0; i < count; ++i)
        {
            processors.push_back (std::make_unique<VantorProcessor>());
            processors.back()->applyPreset (parsePreset (documents[first + i]));
        }
        std::vector<std::thread> workers;
        for (size_t i = 0; i < count; ++i)
            workers.emplace_back (
                [&, i]
                {
                    auto render = renderDemo (*processors[i], documents[first + i], seconds);
                    results[first + i].second = listen (render);
                    if (keepAudio)
                        results[first + i].first = std::move (render);
                });
        for (auto& worker : workers)
            worker.join();
    }
    return results;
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
