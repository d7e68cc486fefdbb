#pragma once

#include "Lane.h"

#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__GNUC__)
#define VANTOR_MEMO_INLINE inline __attribute__ ((always_inline))
#else
#define VANTOR_MEMO_INLINE inline
#endif

// A Memo key that compares bit patterns rather than values: -0 and +0 differ, and a NaN matches the
// very same NaN. For laws whose result depends on more than an input's value (the sign of a zero),
// or that must be skipped when an input repeats, NaN or not.
struct BitKey
{
    uint64_t bits = 0;

    BitKey() = default;
    BitKey (double x) noexcept { std::memcpy (&bits, &x, sizeof x); }
    BitKey (float x) noexcept
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof x);
        bits = b;
    }
    friend bool operator== (BitKey a, BitKey b) noexcept { return a.bits == b.bits; }
};

// The engine's one way of caching what follows from controls: a Memo keeps the result of a law for the
// inputs it last ran on, and runs the law again only when one of them moved. Controls move far less
// often than the tick runs, and repeated inputs give exactly what running the law would. Inputs compare
// with == (Key = float), so a NaN input always runs the law, and a fresh (or reset) Memo runs it on its
// first call. With Key = BitKey they compare bit for bit; a reset then holds float NaNs, which a call
// with those very bits would take as unchanged (remember() sets where such a Memo starts).
template <typename Result, int N = 1, typename Key = float>
struct Memo
{
    Key inputs[N];
    Result output{};

    Memo() noexcept { reset(); }
    explicit Memo (const Result& initial) noexcept
        : output (initial)
    {
        reset();
    }

    // Forgets the inputs: the next call runs the law (for a law that depends on more, such as the rate).
    void reset() noexcept
    {
        for (auto& x : inputs)
            x = Key (std::numeric_limits<float>::quiet_NaN());
    }

    // Takes result as what the law gives for these inputs (a result worked out elsewhere).
    template <typename... Inputs>
    void remember (const Result& result, Inputs... now) noexcept
    {
        static_assert (sizeof...(Inputs) == N);
        int i = 0;
        ((inputs[i++] = Key (now)), ...);
        output = result;
    }

    // Whether these are the inputs the law last ran on (or was remembered for). The check runs on every
    // tick, so it stops at the first input that moved.
    template <typename... Inputs>
    VANTOR_MEMO_INLINE bool holds (Inputs... now) const noexcept
    {
        static_assert (sizeof...(Inputs) == N);
        int i = 0;
        return ((Key (now) == inputs[i++]) && ...);
    }

    // Runs the law if an input moved and says whether it ran. Built into its caller.
    template <typename Law, typename... Inputs>
    VANTOR_MEMO_INLINE bool refresh (Law&& law, Inputs... now) noexcept
    {
        if (holds (now...))
            return false;
        int i = 0;
        ((inputs[i++] = Key (now)), ...);
        output = law (now...);
        return true;
    }

    template <typename Law, typename... Inputs>
    VANTOR_MEMO_INLINE const Result& operator() (Law&& law, Inputs... now) noexcept
    {
        refresh (law, now...);
        return output;
    }
};

// W Memos side by side, one per lane (a voice each, say): each input is a lane, and all lanes compare at
// once, with one branch, as the check runs on every tick. Inputs compare with == lane by lane, as in
// Memo. moved() is the check alone, for laws whose results live elsewhere (in each voice's own Memo).
template <typename Result, int W, int N = 1>
struct LaneMemo
{
    alignas (32) float inputs[N][W];
    Result output{};

    LaneMemo() noexcept { reset(); }

    void reset() noexcept
    {
        for (auto& lane : inputs)
            for (auto& x : lane)
                x = std::numeric_limits<float>::quiet_NaN();
    }

    // The lanes in which an input moved since the last call (bit i for lane i); keeps the new inputs.
    template <typename... Inputs>
    VANTOR_MEMO_INLINE int moved (Inputs... now) noexcept
    {
        static_assert (sizeof...(Inputs) == N);
        const lanes::Lane<W> key[N] = { now... };
        lanes::Mask<W> changed = key[0] != lanes::Lane<W>::load (inputs[0]);
        for (int i = 1; i < N; ++i)
            changed = changed | (key[i] != lanes::Lane<W>::load (inputs[i]));
        const int bits = changed.bits();
        if (bits != 0)
            for (int i = 0; i < N; ++i)
                key[i].store (inputs[i]);
        return bits;
    }

    // Takes result as what the law gives for these inputs.
    template <typename... Inputs>
    void remember (const Result& result, Inputs... now) noexcept
    {
        static_assert (sizeof...(Inputs) == N);
        const lanes::Lane<W> key[N] = { now... };
        for (int i = 0; i < N; ++i)
            key[i].store (inputs[i]);
        output = result;
    }

    template <typename Law, typename... Inputs>
    VANTOR_MEMO_INLINE const Result& operator() (Law&& law, Inputs... now) noexcept
    {
        if (moved (now...) != 0)
            output = law (now...);
        return output;
    }
};

// Memo's idea for a key too large to copy per call, compared bit for bit (as with BitKey), such as the
// whole panel: a NaN matches the same NaN and -0 does not match +0. Runs the law when any byte of a part
// moved, and on the first call after reset().
template <typename... Parts>
struct BitwiseMemo
{
    unsigned char seen[(sizeof (Parts) + ...)];
    bool valid = false;

    void reset() noexcept { valid = false; }

    template <typename Law>
    void operator() (Law&& law, const Parts&... now) noexcept
    {
        size_t at = 0;
        bool same = valid;
        ((same = same && std::memcmp (seen + at, &now, sizeof now) == 0, at += sizeof now), ...);
        if (same)
            return;
        at = 0;
        ((std::memcpy (seen + at, &now, sizeof now), at += sizeof now), ...);
        valid = true;
        law();
    }
};

// A knob's control law (log2, pow, exp2 or expm1 behind it).
struct ControlMemo : Memo<float>
{
    template <typename Law>
    float operator() (float x, Law&& law) noexcept
    {
        return Memo::operator() (law, x);
    }
};
