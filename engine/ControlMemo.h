#pragma once

#include <limits>

#if defined(__GNUC__)
#define VANTOR_MEMO_INLINE inline __attribute__ ((always_inline))
#else
#define VANTOR_MEMO_INLINE inline
#endif

// The engine's one way of caching what follows from controls: a Memo keeps the result of a law for the
// inputs it last ran on, and runs the law again only when one of them moved. Controls move far less
// often than the tick runs, and repeated inputs give exactly what running the law would. Inputs compare
// with ==, so a NaN input always runs the law, and a fresh (or reset) Memo runs it on its first call.
template <typename Result, int N = 1>
struct Memo
{
    float inputs[N];
    Result output{};

    Memo() noexcept { reset(); }

    // Forgets the inputs: the next call runs the law (for a law that depends on more, such as the rate).
    void reset() noexcept
    {
        for (auto& x : inputs)
            x = std::numeric_limits<float>::quiet_NaN();
    }

    // Built into its caller: the check runs on every tick.
    template <typename Law, typename... Inputs>
    VANTOR_MEMO_INLINE const Result& operator() (Law&& law, Inputs... now) noexcept
    {
        static_assert (sizeof...(Inputs) == N);
        const float key[N] = { now... };
        bool same = true;
        for (int i = 0; i < N; ++i)
            same = same && key[i] == inputs[i];
        if (!same)
        {
            for (int i = 0; i < N; ++i)
                inputs[i] = key[i];
            output = law (now...);
        }
        return output;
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
