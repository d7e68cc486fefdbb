#include "RandomPatch.h"

#include "PanelParams.h"
#include "VantorProcessor.h"

#include <algorithm>
#include <array>

namespace
{
// The rows that have a draw, in draw order (-1 past the last).
std::array<int, kNumPanelParams> drawSequence()
{
    std::array<int, kNumPanelParams> rows;
    rows.fill (-1);
    int count = 0;
    for (int i = 0; i < kNumPanelParams; ++i)
        if (kPanelParams[i].draw.kind != RandomDraw::none)
            rows[(size_t) count++] = i;

    std::sort (rows.begin(), rows.begin() + count,
               [] (int a, int b) { return kPanelParams[a].draw.order < kPanelParams[b].draw.order; });
    return rows;
}
} // namespace

void drawRandomPanel (float* panel, juce::Random& random)
{
    static const auto sequence = drawSequence();

    for (const int row : sequence)
    {
        if (row < 0)
            break;

        const auto& spec = kPanelParams[row];
        const auto& draw = spec.draw;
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
