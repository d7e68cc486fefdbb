// Prints a hash of every output bit the engine renders in a fixed set of scenarios: the default,
// playing and every-voice patches at 1x, 2x and 4x, all 39 effector programs, and random panels with
// random cables. Run it before and after a change that should not alter the sound and diff the two.

#include "EnginePatches.h"
#include "SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace
{
using namespace enginePatches;

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;

uint64_t hashSamples (uint64_t h, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, &x[i], sizeof bits);
        h = (h ^ bits) * 1099511628211ull; // FNV-1a over whole samples
    }
    return h;
}

uint32_t randomState = 1;

float random01()
{
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    return static_cast<float> (randomState >> 8) * 5.9604645e-8f;
}

void randomPanel (SynthEngine& e)
{
    for (int p = 0; p < kNumPanelParams; ++p)
    {
        const int steps = kPanelParams[p].steps;
        e.params[p] = steps == 0 ? random01() : std::floor (random01() * static_cast<float> (steps));
    }
    for (int j = 0; j < kNumJacks; ++j)
    {
        if (kJacks[j].isOutput || random01() >= 0.4f)
            continue;
        int source;
        do
            source = static_cast<int> (random01() * kNumJacks);
        while (!kJacks[source].isOutput);
        patch (e, j, source);
    }
    for (int d = 1; d <= 6; ++d)
        e.droneGate[d] = random01() < 0.7f;
    e.vintage = random01();
    e.drift = random01();
    e.mismatch = random01();
    e.busDrive = random01();
    e.ambient = random01();
    e.keyboard.noteOn (static_cast<int> (random01() * 24.0f), 0.7f, false);
}

struct Effects
{
    int cartL = -1, progL = 0, cartR = 0, progR = 0;
};

// Renders in uneven pieces with the host position moving, changes a few controls half-way and
// hashes both outputs.
uint64_t render (int factor, void (*setUp) (SynthEngine&), float seconds, Effects fx, bool liveInput)
{
    auto e = std::make_unique<SynthEngine>();
    e->prepare (kSampleRate, kBlock, factor);
    setUp (*e);
    if (fx.cartL >= 0)
    {
        e->params[Param::fx_cart_l] = static_cast<float> (fx.cartL);
        e->params[Param::fx_prog_l] = static_cast<float> (fx.progL);
        e->params[Param::fx_cart_r] = static_cast<float> (fx.cartR);
        e->params[Param::fx_prog_r] = static_cast<float> (fx.progR);
        e->params[Param::fx_blend] = 0.8f;
    }

    std::vector<float> left (kBlock), right (kBlock), input (kBlock);
    constexpr int pieces[] = { 32, 32, 7, 25, 32, 32, 1, 31, 32 };
    const int blocks = static_cast<int> (seconds * static_cast<float> (kSampleRate) / kBlock);
    uint64_t h = 1469598103934665603ull;
    long t = 0;

    for (int b = 0; b < blocks; ++b)
    {
        for (auto& x : input)
        {
            x = liveInput
                    ? 0.3f * std::sin (0.0123f * static_cast<float> (t)) * (t % 9000 < 4500 ? 1.0f : 0.1f)
                    : 0.0f;
            ++t;
        }

        for (int pos = 0, k = 0; pos < kBlock; ++k)
        {
            const int n = std::min (pieces[k % std::size (pieces)], kBlock - pos);
            e->render (left.data() + pos, right.data() + pos, liveInput ? input.data() + pos : nullptr,
                       nullptr, n);
            e->ppq += e->bpm / 60.0 / kSampleRate * n;
            pos += n;
        }

        if (b == blocks / 2)
        {
            e->params[Param::fx_x] = 0.8f;
            e->params[Param::fx_z] = 0.2f;
            e->params[Param::d1_volt] = 0.9f;
            e->keyboard.noteOff (7);
        }

        h = hashSamples (h, left.data(), kBlock);
        h = hashSamples (h, right.data(), kBlock);
    }
    return h;
}
} // namespace

int main()
{
#if defined(__SSE__) || defined(_M_X64)
    _mm_setcsr (_mm_getcsr() | 0x8040u); // flush denormals, as the audio callback does
#endif

    void (*const patches[]) (SynthEngine&) = { defaultPatch, playingPatch, everyVoicePatch };
    for (int factor : { 1, 2, 4 })
        for (int p = 0; p < 3; ++p)
            std::printf ("patch %d x%d %016llx\n", p, factor,
                         static_cast<unsigned long long> (render (factor, patches[p], 3.0f, {}, p == 2)));

    for (int cart = 0; cart < 13; ++cart)
        for (int prog = 0; prog < 3; ++prog)
        {
            const Effects fx{ cart, prog, (cart + 5) % 13, (prog + 1) % 3 };
            std::printf ("fx %d.%d %016llx\n", cart, prog,
                         static_cast<unsigned long long> (render (2, everyVoicePatch, 1.5f, fx, true)));
        }

    for (int s = 0; s < 12; ++s)
    {
        randomState = 1000u + static_cast<uint32_t> (s) * 7919u;
        const int factor = 1 << (s % 3);
        std::printf ("random %d x%d %016llx\n", s, factor,
                     static_cast<unsigned long long> (render (factor, randomPanel, 2.0f, {}, s % 2 == 1)));
    }
}
