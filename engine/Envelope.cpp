/*
 * Turns the envelope's knobs into time constants, then into the coefficients that step() applies,
 * recomputed when a knob or the rate changes.
 */
#include "Envelope.h"

#include "DspPrimitives.h"

double envelopeAttackSeconds (float knob) noexcept
{
    // Heading for 1.2, the level passes 1 after ln 6, about 1.79 time constants, so 0.55 makes a
    // full attack last roughly the unscaled time.
    return expRange (knob, 0.001f, 8.0f) * 0.55f;
}
double envelopeDecaySeconds (float knob) noexcept
{
    return expRange (knob, 0.002f, 10.0f) * 0.3f;
}
double envelopeReleaseSeconds (float knob) noexcept
{
    return expRange (knob, 0.002f, 10.0f) * 0.3f;
}

void Envelope::setTimes (float attackKnob, float decayKnob, float releaseKnob, float rate) noexcept
{
    attackCoef =
        attackMemo ([] (float k, float r) { return onePoleCoefficient (envelopeAttackSeconds (k), r); },
                    attackKnob, rate);
    decayCoef = decayMemo ([] (float k, float r) { return onePoleCoefficient (envelopeDecaySeconds (k), r); },
                           decayKnob, rate);
    releaseCoef =
        releaseMemo ([] (float k, float r) { return onePoleCoefficient (envelopeReleaseSeconds (k), r); },
                     releaseKnob, rate);
}
