#pragma once

// FILTER L and FILTER R: a saturating trapezoidal state-variable filter, low-pass or band-pass.
struct Filter
{
    float s1 = 0.0f;
    float s2 = 0.0f;

    // One sample; cutoff in Hz, resonance 0..1, rate the tick rate. A state that turns non-finite
    // restarts from 0 (this sample is still returned as computed).
    float tick (float in, float cutoff, float resonance, bool bandpass, float rate) noexcept;

    void reset() noexcept { s1 = s2 = 0.0f; }
};

// The shared saturation after both filters: amount blends clean and driven, gain drives 1..25 times.
float drive (float x, float amount, float gain) noexcept;

// Panel controls of the filter pair, in plain units.
struct FilterPanel
{
    float freqL = 0.85f, resL = 0.15f, modL = 0.5f;
    float freqR = 0.85f, resR = 0.15f, modR = 0.5f;
    bool bandpassL = false, bandpassR = false, link = false;
};

struct FilterPairSettings
{
    float cutoffL, resonanceL, cutoffR, resonanceR;
    bool bandpassL, bandpassR;
};

// Cutoff law: the knob spans 20 Hz..20 kHz exponentially, the CV adds mod octaves per volt, scale
// is the right filter's mismatch offset.
float filterCutoff (float freqKnob, float mod, float cvVolts, float scale = 1.0f) noexcept;

// Both filters' settings for one tick. LINK makes the right filter take the left's frequency,
// resonance and mode, but it keeps its own CV amount; mismatch (0..1) lifts the right cutoff by up
// to 3 % and lowers its resonance by up to 4 %.
FilterPairSettings filterPairSettings (const FilterPanel& panel, float mismatch, float cvL, float cvR) noexcept;
