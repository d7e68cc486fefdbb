/*
 * Captures the current sound, redraws the panel rows that have a random draw and applies the
 * result as a whole patch, so cables, sequence and non-global settings carry over.
 */
#include "RandomPatch.h"

#include "PanelParams.h"
#include "VantorProcessor.h"

#include <algorithm>
#include <vector>

namespace
{
// The rows that have a draw, in draw order.
std::vector<int> drawSequence()
{
    std::vector<int> rows;
    for (int i = 0; i < kNumPanelParams; ++i)
        if (kPanelParams[i].draw.kind != RandomDraw::none)
            rows.push_back (i);

    // The order decides which row gets which number from the generator, so changing it changes
    // what a given seed produces.
    std::sort (rows.begin(), rows.end(),
               [] (int a, int b) { return kPanelParams[a].draw.order < kPanelParams[b].draw.order; });
    return rows;
}
} // namespace

void drawRandomPanel (float* panel, juce::Random& random)
{
    static const auto sequence = drawSequence();

    for (const int row : sequence)
    {
        const auto& spec = kPanelParams[row];
        const auto& draw = spec.draw;
        // A uniform draw with low -2 and span 4 runs from -2 up to 2; for chance, span is the
        // probability of 1; choice gives 0 to steps - 1.
        switch (draw.kind)
        {
            case RandomDraw::uniform: panel[row] = random.nextFloat() * draw.span + draw.low; break;
            case RandomDraw::chance: panel[row] = random.nextFloat() < draw.span ? 1.0f : 0.0f; break;
            case RandomDraw::choice: panel[row] = (float) random.nextInt (spec.steps); break;
            case RandomDraw::none: break;
        }
    }
}

void VantorProcessor::randomPatch()
{
    juce::Random random;
    random.setSeedRandomly();

    auto patch = capturePreset ("Random", {});
    drawRandomPanel (patch.panel, random);
    applyPreset (patch);
}
