#pragma once

#include <juce_core/juce_core.h>

// Draws new values into a patch's panel rows (kPanelParams order) for every row that has a random
// draw, one number from the generator per row, in the rows' draw order.
void drawRandomPanel (float* panel, juce::Random& random);
