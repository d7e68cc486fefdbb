// Renders a benchmark patch for a fixed number of blocks, for instruction counts that repeat exactly:
//   valgrind --tool=callgrind --toggle-collect='*timedBlocks*' vantor_engine_blocks every 2 200
// counts only the timed blocks (after ten warm-up blocks); divide the total by the block count.
// Prints a checksum of the output, so two builds can be seen to render the same samples.

#include "EngineBlocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
using namespace enginePatches;

struct NamedPatch
{
    const char* name;
    void (*setUp) (SynthEngine&);
    bool liveInput;
};

constexpr NamedPatch kPatches[] = {
    { "default", defaultPatch, false }, // as renderBlocks
    { "playing", playingPatch, false }, // as renderPlayingPatch
    { "every", everyVoicePatch, true }, // as everyVoiceSounding
};

__attribute__ ((noinline)) double timedBlocks (BlockRunner& runner, int blocks)
{
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        runner.renderBlock();
        sum += runner.left[0] + runner.right[BlockRunner::kBlock - 1];
    }
    return sum;
}
} // namespace

int main (int argc, char** argv)
{
    const NamedPatch* patch = nullptr;
    for (const auto& p : kPatches)
        if (argc == 4 && std::strcmp (argv[1], p.name) == 0)
            patch = &p;
    const int factor = argc == 4 ? std::atoi (argv[2]) : 0;
    const int blocks = argc == 4 ? std::atoi (argv[3]) : 0;
    if (patch == nullptr || factor < 1 || blocks < 1)
    {
        std::fprintf (stderr, "usage: vantor_engine_blocks default|playing|every OVERSAMPLING BLOCKS\n");
        return 2;
    }

    const FlushDenormals flush;
    BlockRunner runner (patch->setUp, factor, patch->liveInput);
    for (int warm = 0; warm < 10; ++warm)
        runner.renderBlock();
    std::printf ("%.9g\n", timedBlocks (runner, blocks));
    return 0;
}
