#include "Envelope.h"

#include "DspPrimitives.h"

#include <cmath>

double envelopeAttackSeconds (float knob) noexcept { return expRange (knob, 0.001f, 8.0f) * 0.55f; }
double envelopeDecaySeconds (float knob) noexcept { return expRange (knob, 0.002f, 10.0f) * 0.3f; }
double envelopeReleaseSeconds (float knob) noexcept { return expRange (knob, 0.002f, 10.0f) * 0.3f; }

float Envelope::tick (bool gateIn, bool loop, float attackKnob, float decayKnob, float sustainLevel,
                      float releaseKnob, float rate) noexcept
{
    if (gateIn)
    {
        if (! gate)
            stage = attack;
    }
    else if (! loop && (gate || stage == attack || stage == decay || stage == sustain))
    {
        // Also catches a loop switched off mid-cycle with no gate: nothing would ever release it.
        stage = release;
    }
    gate = gateIn;
    if (loop && stage == idle)
        stage = attack;

    if (rate != lastRate)
    {
        lastRate = rate;
        lastAttack = lastDecay = lastRelease = -1.0f;
    }
    // expm1 in double is too slow for every tick; the knobs rarely move.
    if (attackKnob != lastAttack)
    {
        lastAttack = attackKnob;
        attackCoef = onePoleCoefficient (envelopeAttackSeconds (attackKnob), rate);
    }
    if (decayKnob != lastDecay)
    {
        lastDecay = decayKnob;
        decayCoef = onePoleCoefficient (envelopeDecaySeconds (decayKnob), rate);
    }
    if (releaseKnob != lastRelease)
    {
        lastRelease = releaseKnob;
        releaseCoef = onePoleCoefficient (envelopeReleaseSeconds (releaseKnob), rate);
    }

    switch (stage)
    {
        case attack:
            level += (1.2f - level) * attackCoef;
            if (level >= 1.0f)
            {
                level = 1.0f;
                stage = decay;
            }
            break;
        case decay:
            if (loop)
            {
                level -= level * decayCoef;
                if (level < 0.01f)
                    stage = attack;
            }
            else
            {
                level += (sustainLevel - level) * decayCoef;
                if (std::fabs (level - sustainLevel) < 0.0001f)
                    stage = sustain;
            }
            break;
        case sustain:
            level += (sustainLevel - level) * 0.001f;
            break;
        case release:
            level *= 1.0f - releaseCoef;
            if (level < 0.000001f)
            {
                level = 0.0f;
                stage = idle;
            }
            break;
        default:
            break;
    }
    return level;
}
