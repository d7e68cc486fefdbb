/*
 * Turns the knobs and switches of a noise voice into per-tick coefficients, and moves two voices
 * into four-lane form and back. prepare() sets the tick rate and the seed, update() derives
 * frequencies and coefficients through memos, and loadLanes() copies the results, together with
 * the running state, into lanes. storeLanes() then returns the state and the last outputs to the
 * voices. Controls travel one way only, so update() has to run before loadLanes() for a knob move
 * to reach the lanes.
 */
#include "NoiseVoice.h"

#include <cmath>

namespace
{
constexpr float kSlowestModHz = 0.1f;       // the rate knob's range,
constexpr float kFastestModHz = 30.0f;      // a slow sweep to a buzz
constexpr float kX10 = 10.0f;               // x10: up to 300 Hz
constexpr float kDividerSeconds = 0.35f;    // the divider's glide time at full (times divider squared),
constexpr float kDividerShortest = 0.0004f; // 0.4 ms at zero, a near jump
constexpr float kLowToneFrom = 16.35f;      // PITCH spans C0 (16.35 Hz)
constexpr float kLowToneTo = 1046.5f;       // to C6,
constexpr float kHighToneFrom = 130.81f;    // or C3
constexpr float kHighToneTo = 2637.0f;      // to E7 with hi on
} // namespace

// Phases, filter states and the envelope keep their values here; only the rate, the seed and the
// memos change. The rate must be above zero, since its reciprocal scales the phase steps.
void NoiseVoice::prepare (float oversampledRate, uint32_t seed) noexcept
{
    sampleRate = oversampledRate;
    secondsPerTick = 1.0f / oversampledRate;
    rng = seed;
    // Every law runs again at the next update(): the coefficients and the tone step follow the rate.
    modFreqMemo.reset();
    divCoefMemo.reset();
    toneFreqMemo.reset();
    attackMemo.reset();
    releaseMemo.reset();
    toneStepMemo.reset();
}

void NoiseVoice::update() noexcept
{
    // The laws below capture the tick rate rather than taking it as a memo key, so a new rate
    // reaches the coefficients only because prepare() resets the memos.
    const float tickRate = sampleRate;

    modFreq =
        modFreqMemo ([] (float r, float x10On) noexcept
                     { return expRange (r, kSlowestModHz, kFastestModHz) * (x10On != 0.0f ? kX10 : 1.0f); },
                     rate, x10 ? 1.0f : 0.0f);

    // Squaring gives the lower half of the knob finer control: divider 0.5 gives 0.25 * 0.35 +
    // 0.0004 = 0.0879 s, divider 1 gives 0.3504 s. The added minimum keeps the time above zero.
    divCoef =
        divCoefMemo ([tickRate] (float d) noexcept
                     { return onePoleCoefficient (d * d * kDividerSeconds + kDividerShortest, tickRate); },
                     divider);

    toneFreq = toneFreqMemo (
        [] (float p, float hiOn) noexcept {
            return hiOn != 0.0f ? expRange (p, kHighToneFrom, kHighToneTo)
                                : expRange (p, kLowToneFrom, kLowToneTo);
        },
        pitch, hi ? 1.0f : 0.0f);
    toneStepMemo.reset(); // the tone step follows the tone frequency

    attackCoef =
        attackMemo ([tickRate] (float a) noexcept { return arAttackCoefficient (a, tickRate); }, attack);
    // The long switch enters as exactly 1 or 0, so movement of longRelease on one side of 0.5
    // leaves the key unchanged.
    releaseCoef = releaseMemo ([tickRate] (float r, float longOn) noexcept
                               { return arReleaseCoefficient (r, longOn != 0.0f, tickRate); },
                               release, longRelease > 0.5f ? 1.0f : 0.0f);
}

void NoiseVoice::loadLanes (const NoiseVoice (&voices)[2], Lanes& lanes) noexcept
{
    // Lanes 2 and 3 repeat the two voices, so they only ever hold a voice's own numbers.
    const auto both = [&voices] (auto field) noexcept
    {
        // Lane i holds voice i & 1; storeLanes() relies on lanes 0 and 1 being voices 0 and 1.
        const float first = field (voices[0]), second = field (voices[1]);
        alignas (16) const float values[4] = { first, second, first, second };
        return lanes::Lane<4>::load (values);
    };
    const auto bothOn = [&voices] (auto flag) noexcept
    {
        // A set flag fills its lane with ones: voice 0 on and voice 1 off gives ~0, 0, ~0, 0.
        const uint32_t first = flag (voices[0]) ? ~0u : 0u, second = flag (voices[1]) ? ~0u : 0u;
        alignas (16) const uint32_t values[4] = { first, second, first, second };
        return lanes::Mask<4>::load (values);
    };

    auto& s = lanes.state;
    s.modPhase = both ([] (const NoiseVoice& v) { return v.modPhase; });
    s.divState = both ([] (const NoiseVoice& v) { return v.divState; });
    s.tonePhase = both ([] (const NoiseVoice& v) { return v.tonePhase; });
    s.amState = both ([] (const NoiseVoice& v) { return v.amState; });
    s.held = both ([] (const NoiseVoice& v) { return v.held; });
    s.envValue = both ([] (const NoiseVoice& v) { return v.env.value; });
    // The generator state goes in as integers, because a float lane would round values above 2^24.
    alignas (16) const uint32_t rng[4] = { voices[0].rng, voices[1].rng, voices[0].rng, voices[1].rng };
    s.rng = lanes::Word<4>::load (rng);
    s.prevClock = bothOn ([] (const NoiseVoice& v) { return v.prevClock; });
    s.attacking = bothOn ([] (const NoiseVoice& v) { return v.env.attacking; });

    auto& c = lanes.controls;
    // Cycles per tick: 30 Hz at 192000 ticks per second is a step of 0.00015625.
    c.modStep = both ([] (const NoiseVoice& v) { return v.modFreq * v.secondsPerTick; });
    c.divCoef = both ([] (const NoiseVoice& v) { return v.divCoef; });
    c.fmAmount = both ([] (const NoiseVoice& v) { return v.fmAmount; });
    c.toneFreq = both ([] (const NoiseVoice& v) { return v.toneFreq; });
    c.ceiling = both ([] (const NoiseVoice& v) { return noiseLaw::kToneCeiling * v.sampleRate; });
    c.tick = both ([] (const NoiseVoice& v) { return v.secondsPerTick; });
    c.attackCoef = both ([] (const NoiseVoice& v) { return v.attackCoef; });
    c.releaseCoef = both ([] (const NoiseVoice& v) { return v.releaseCoef; });
    c.noise = both ([] (const NoiseVoice& v) { return v.noise; });
    c.fm = bothOn ([] (const NoiseVoice& v) { return v.fm; });
    c.am = bothOn ([] (const NoiseVoice& v) { return v.am; });
    c.hold = bothOn ([] (const NoiseVoice& v) { return v.hold; });
    // Zero times a finite level is zero, but zero times an infinite or NaN level is NaN, so the
    // flag is off for those.
    c.silentWhenClosed = bothOn ([] (const NoiseVoice& v) { return std::isfinite (v.noise); });

    lanes.toneStep.reset(); // the controls may have moved
}

// Pass the same voices in the same order as to loadLanes(), as their running state is overwritten.
void NoiseVoice::storeLanes (NoiseVoice (&voices)[2], const Lanes& lanes, const LaneOutputs& last) noexcept
{
    const auto& s = lanes.state;
    // One bit per lane: 0b1010 reads as off for voice 0 and on for voice 1.
    const int prevClock = s.prevClock.bits();
    const int attacking = s.attacking.bits();

    for (int lane = 0; lane < 2; ++lane)
    {
        auto& v = voices[lane];
        v.modPhase = s.modPhase.lane (lane);
        v.divState = s.divState.lane (lane);
        v.tonePhase = s.tonePhase.lane (lane);
        v.amState = s.amState.lane (lane);
        v.rng = s.rng.lane (lane);
        v.held = s.held.lane (lane);
        v.prevClock = ((prevClock >> lane) & 1) != 0;
        v.env.value = s.envValue.lane (lane);
        v.env.attacking = ((attacking >> lane) & 1) != 0;
        // The outputs are not part of the lane state, so they come from last.
        v.modOut = last.modOut[lane];
        v.envOut = last.envOut[lane];
        v.noiseSample = last.noiseSample[lane];
        v.sampled = ((last.sampled >> lane) & 1) != 0;
    }
}
