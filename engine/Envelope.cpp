#include "Envelope.h"

#include "DspPrimitives.h"

double envelopeAttackSeconds (float knob) noexcept
{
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

void Envelope::updateCoefficients (float attackKnob, float decayKnob, float releaseKnob, float rate) noexcept
{
    const bool newRate = rate != lastRate;
    lastRate = rate;
    if (newRate || attackKnob != lastAttack)
    {
        lastAttack = attackKnob;
        attackCoef = onePoleCoefficient (envelopeAttackSeconds (attackKnob), rate);
    }
    if (newRate || decayKnob != lastDecay)
    {
        lastDecay = decayKnob;
        decayCoef = onePoleCoefficient (envelopeDecaySeconds (decayKnob), rate);
    }
    if (newRate || releaseKnob != lastRelease)
    {
        lastRelease = releaseKnob;
        releaseCoef = onePoleCoefficient (envelopeReleaseSeconds (releaseKnob), rate);
    }
}
