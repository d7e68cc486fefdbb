/*
 * Builds the scale table at compile time and turns a plate number into semitones; a scale's
 * position in the table is the index plateNote takes.
 */
#include "KeyboardScales.h"

#include "DspPrimitives.h"

namespace
{
// The count comes from the number of arguments; unused slots of the twelve stay zero and lie
// beyond end().
template <typename... Steps>
constexpr ScaleDef makeScale (const char* name, Steps... steps)
{
    // At least one step, since plateNote divides by the count; at most twelve, the array's size.
    static_assert (sizeof...(Steps) >= 1 && sizeof...(Steps) <= 12);
    return ScaleDef{ name, ScaleIntervals{ { static_cast<int32_t> (steps)... },
                                           static_cast<int32_t> (sizeof...(Steps)) } };
}

constexpr std::array<ScaleDef, kNumScales> kScales{ {
    makeScale ("Semitones", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11),
    makeScale ("Ionian", 0, 2, 4, 5, 7, 9, 11),
    makeScale ("Dorian", 0, 2, 3, 5, 7, 9, 10),
    makeScale ("Phrygian", 0, 1, 3, 5, 7, 8, 10),
    makeScale ("Lydian", 0, 2, 4, 6, 7, 9, 11),
    makeScale ("Mixolydian", 0, 2, 4, 5, 7, 9, 10),
    makeScale ("Aeolian", 0, 2, 3, 5, 7, 8, 10),
    makeScale ("Locrian", 0, 1, 3, 5, 6, 8, 10),
    makeScale ("Blues major", 0, 2, 3, 4, 7, 9),
    makeScale ("Blues minor", 0, 3, 5, 6, 7, 10),
    makeScale ("Pentatonic major", 0, 2, 4, 7, 9),
    makeScale ("Pentatonic minor", 0, 3, 5, 7, 10),
    makeScale ("Folk", 0, 1, 3, 4, 5, 7, 8, 10),
    makeScale ("Japanese", 0, 1, 5, 7, 8),
    makeScale ("Gamelan", 0, 1, 3, 7, 8),
    makeScale ("Gypsy", 0, 2, 3, 6, 7, 8, 11),
    makeScale ("Arabian", 0, 1, 4, 5, 7, 8, 11),
    makeScale ("Flamenco", 0, 1, 4, 5, 7, 8, 10),
    makeScale ("Whole tone", 0, 2, 4, 6, 8, 10),
} };
} // namespace

const std::array<ScaleDef, kNumScales>& scaleTable() noexcept
{
    return kScales;
}

int32_t plateNote (int scale, int root, int plate) noexcept
{
    const auto& steps = kScales[static_cast<std::size_t> (clampValue (scale, 0, kNumScales - 1))].intervals;
    const int n = steps.count;
    // Floor division keeps a stray negative plate inside the row.
    int octave = plate / n;
    // For a five-step scale, plate -1 gives octave 0 and degree -1, corrected below to degree 4 in
    // octave -1.
    int degree = plate % n;
    if (degree < 0)
    {
        degree += n;
        --octave;
    }
    // Pentatonic minor, root 0, plate 7: octave 1 and degree 2, so 5 + 12 = 17.
    return steps[static_cast<std::size_t> (degree)] + 12 * octave + root;
}
