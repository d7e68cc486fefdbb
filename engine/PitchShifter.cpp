/*
 * Sizes the pitch shifter's memory and sweep by sample rate.
 */
#include "PitchShifter.h"

void PitchShifter::prepare (float sampleRate)
{
    line.resize (DelayLine::truncateLength (sampleRate * 0.2f));
    // At 48 kHz about 2160 samples, well inside the line's 9600.
    window = sampleRate * 0.045f;
}
