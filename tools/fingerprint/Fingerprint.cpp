// Prints a hash of every output bit the engine renders in a fixed set of scenarios: the default,
// playing and every-voice patches at 1x, 2x and 4x, all 39 effector programs, and random panels with
// random cables. Run it before and after a change that should not alter the sound and diff the two.
//
// Two builds that may differ in rounding (the portable lanes against the SSE2/AVX2 ones) are compared
// by their samples instead: `--write DIR` saves every scenario's output from one build, and
// `--compare DIR TOLERANCE` renders the same scenarios in the other and fails if any sample is further
// than TOLERANCE from the saved one.

#include "EngineBlocks.h"
#include "EnginePatches.h"
#include "SynthEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
        e.controls.params[p] = steps == 0 ? random01() : std::floor (random01() * static_cast<float> (steps));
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
        e.controls.droneGate[d] = random01() < 0.7f;
    e.settings.vintage = random01();
    e.settings.drift = random01();
    e.settings.mismatch = random01();
    e.settings.busDrive = random01();
    e.settings.ambient = random01();
    e.keyboard.noteOn (static_cast<int> (random01() * 24.0f), 0.7f, false);
}

struct Effects
{
    int cartL = -1, progL = 0, cartR = 0, progR = 0;
};

// Renders in uneven pieces with the host position moving, changes a few controls half-way and
// hashes both outputs; samples, when given, gets every block of left then right.
uint64_t render (int factor, void (*setUp) (SynthEngine&), float seconds, Effects fx, bool liveInput,
                 std::vector<float>* samples)
{
    auto e = std::make_unique<SynthEngine>();
    e->prepare (kSampleRate, kBlock, factor);
    setUp (*e);
    if (fx.cartL >= 0)
    {
        e->controls.params[Param::fx_cart_l] = static_cast<float> (fx.cartL);
        e->controls.params[Param::fx_prog_l] = static_cast<float> (fx.progL);
        e->controls.params[Param::fx_cart_r] = static_cast<float> (fx.cartR);
        e->controls.params[Param::fx_prog_r] = static_cast<float> (fx.progR);
        e->controls.params[Param::fx_blend] = 0.8f;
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
            e->controls.ppq += e->controls.bpm / 60.0 / kSampleRate * n;
            pos += n;
        }

        if (b == blocks / 2)
        {
            e->controls.params[Param::fx_x] = 0.8f;
            e->controls.params[Param::fx_z] = 0.2f;
            e->controls.params[Param::d1_volt] = 0.9f;
            e->keyboard.noteOff (7);
        }

        h = hashSamples (h, left.data(), kBlock);
        h = hashSamples (h, right.data(), kBlock);

        if (samples != nullptr)
        {
            samples->insert (samples->end(), left.begin(), left.end());
            samples->insert (samples->end(), right.begin(), right.end());
        }
    }
    return h;
}

enum class Mode
{
    hash,
    write,
    compare
};

struct Run
{
    Mode mode = Mode::hash;
    std::string folder;
    double tolerance = 0.0;
    double worst = 0.0;
    bool failed = false;
};

std::string fileFor (const Run& run, const char* name)
{
    std::string file = run.folder + "/";
    for (const char* c = name; *c != 0; ++c)
        file += *c == ' ' ? '_' : *c;
    return file + ".f32";
}

// One scenario: its hash line, its samples saved, or its samples checked against the saved ones.
void scenario (Run& run, const char* name, int factor, void (*setUp) (SynthEngine&), float seconds,
               Effects fx, bool liveInput)
{
    std::vector<float> samples;
    const uint64_t h =
        render (factor, setUp, seconds, fx, liveInput, run.mode == Mode::hash ? nullptr : &samples);

    if (run.mode == Mode::hash)
    {
        std::printf ("%s %016llx\n", name, static_cast<unsigned long long> (h));
        return;
    }

    const std::string file = fileFor (run, name);

    if (run.mode == Mode::write)
    {
        FILE* out = std::fopen (file.c_str(), "wb");
        if (out == nullptr ||
            std::fwrite (samples.data(), sizeof (float), samples.size(), out) != samples.size())
        {
            std::fprintf (stderr, "cannot write %s\n", file.c_str());
            run.failed = true;
        }
        if (out != nullptr)
            std::fclose (out);
        return;
    }

    std::vector<float> saved (samples.size() + 1);
    FILE* in = std::fopen (file.c_str(), "rb");
    const size_t got = in != nullptr ? std::fread (saved.data(), sizeof (float), saved.size(), in) : 0;
    if (in != nullptr)
        std::fclose (in);

    if (got != samples.size())
    {
        std::printf ("%s: %zu saved samples, %zu rendered\n", name, got, samples.size());
        run.failed = true;
        return;
    }

    double worst = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double d = std::abs (static_cast<double> (samples[i]) - static_cast<double> (saved[i]));
        if (!(d <= worst)) // a NaN on one side only counts as the worst
            worst = std::isnan (d) ? INFINITY : d;
    }

    run.worst = std::max (run.worst, worst);
    const bool over = !(worst <= run.tolerance);
    run.failed = run.failed || over;
    std::printf ("%s largest difference %.3g%s\n", name, worst, over ? "  OVER TOLERANCE" : "");
}
} // namespace

int main (int argc, char** argv)
{
    const FlushDenormals flush;

    Run run;
    const std::string option = argc > 1 ? argv[1] : "";

    if (option == "--write" && argc == 3)
    {
        run.mode = Mode::write;
        run.folder = argv[2];
    }
    else if (option == "--compare" && argc == 4)
    {
        run.mode = Mode::compare;
        run.folder = argv[2];
        run.tolerance = std::atof (argv[3]);
    }
    else if (argc != 1)
    {
        std::fprintf (stderr, "usage: %s [--write DIR | --compare DIR TOLERANCE]\n", argv[0]);
        return 2;
    }

    char name[64];
    void (*const patches[]) (SynthEngine&) = { defaultPatch, playingPatch, everyVoicePatch };
    for (int factor : { 1, 2, 4 })
        for (int p = 0; p < 3; ++p)
        {
            std::snprintf (name, sizeof name, "patch %d x%d", p, factor);
            scenario (run, name, factor, patches[p], 3.0f, {}, p == 2);
        }

    for (int cart = 0; cart < 13; ++cart)
        for (int prog = 0; prog < 3; ++prog)
        {
            const Effects fx{ cart, prog, (cart + 5) % 13, (prog + 1) % 3 };
            std::snprintf (name, sizeof name, "fx %d.%d", cart, prog);
            scenario (run, name, 2, everyVoicePatch, 1.5f, fx, true);
        }

    for (int s = 0; s < 12; ++s)
    {
        randomState = 1000u + static_cast<uint32_t> (s) * 7919u;
        const int factor = 1 << (s % 3);
        std::snprintf (name, sizeof name, "random %d x%d", s, factor);
        scenario (run, name, factor, randomPanel, 2.0f, {}, s % 2 == 1);
    }

    if (run.mode == Mode::compare)
        std::printf ("largest difference %.3g, tolerance %.3g: %s\n", run.worst, run.tolerance,
                     run.failed ? "FAILED" : "passed");

    return run.failed ? 1 : 0;
}
