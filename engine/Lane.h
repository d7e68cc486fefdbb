#pragma once

// The one place that decides which instruction sets the engine uses, and a small lane type, Lane<W> of
// one, four or eight floats, so that each per-sample law is written once and built for every width.
//
// VANTOR_SIMD_SSE2: the processor has SSE2; the few intrinsics the lanes need are spelled out here only.
// VANTOR_SIMD_AVX2: GCC vector lanes and an eight-lane AVX2 build of the busiest loops, picked at run time.
// Building with VANTOR_PORTABLE_SIMD defined turns both off: plain C++ loops, what a processor without
// SSE2 builds, so x86 machines can check that path too.

#include <cmath>
#include <cstdint>
#include <cstring>

#if !defined(VANTOR_PORTABLE_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#include <emmintrin.h>
#define VANTOR_SIMD_SSE2 1
#endif

// GCC builds the vector lanes in an AVX2 function from code written for any width; clang checks the
// AVX2 builtins where the code is written, so it takes the portable lanes.
#if VANTOR_SIMD_SSE2 && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#include <immintrin.h>
#define VANTOR_SIMD_AVX2 1
#define VANTOR_TARGET_AVX2 __attribute__ ((target ("avx2")))
#endif

// The busiest per-sample functions are built twice, for processors with AVX2 and for the rest, and the
// loader picks one. The AVX2 build only encodes the same IEEE operations more compactly (no fused
// multiply-add), so both give the same samples.
#if VANTOR_SIMD_AVX2 && !defined(__clang__) && defined(__ELF__) && !defined(VANTOR_NO_TARGET_CLONES)
#define VANTOR_HOT_PATH __attribute__ ((target_clones ("avx2", "default")))
#else
#define VANTOR_HOT_PATH
#endif

// Per-tick helpers that must be built into each of those versions of their caller.
#if defined(__GNUC__)
#define VANTOR_ALWAYS_INLINE inline __attribute__ ((always_inline))
#define VANTOR_UNROLL _Pragma ("GCC unroll 8")
#else
#define VANTOR_ALWAYS_INLINE inline
#define VANTOR_UNROLL
#endif

#if VANTOR_SIMD_AVX2
// Lanes pass by value between inlined helpers only, never across a call built for another processor,
// so GCC's note that 32-byte arguments changed their ABI does not apply; kept to this header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lanes
{
// Every operation is the plain IEEE one, lane by lane, so a law gives the same sample at every width.
// min and max follow the x86 rule: min (a, b) is a < b ? a : b, so a NaN in a gives b.
template <int W>
struct Lane;

template <int W>
struct Mask;

// One float: the scalar build of a law.
template <>
struct Lane<1>
{
    float v;

    Lane() = default;
    Lane (float x) noexcept
        : v (x)
    {
    }
    static Lane load (const float* p) noexcept { return *p; }
    static Lane loadUnaligned (const float* p) noexcept { return *p; }
    void store (float* p) const noexcept { *p = v; }
    float lane (int) const noexcept { return v; }
};

template <>
struct Mask<1>
{
    bool v;

    static Mask load (const uint32_t* p) noexcept { return { *p != 0 }; }
    int bits() const noexcept { return v ? 1 : 0; }
};

VANTOR_ALWAYS_INLINE Lane<1> operator+ (Lane<1> a, Lane<1> b) noexcept
{
    return a.v + b.v;
}
VANTOR_ALWAYS_INLINE Lane<1> operator- (Lane<1> a, Lane<1> b) noexcept
{
    return a.v - b.v;
}
VANTOR_ALWAYS_INLINE Lane<1> operator* (Lane<1> a, Lane<1> b) noexcept
{
    return a.v * b.v;
}
VANTOR_ALWAYS_INLINE Lane<1> operator/ (Lane<1> a, Lane<1> b) noexcept
{
    return a.v / b.v;
}
VANTOR_ALWAYS_INLINE Mask<1> operator<(Lane<1> a, Lane<1> b) noexcept
{
    return { a.v < b.v };
}
VANTOR_ALWAYS_INLINE Mask<1> operator> (Lane<1> a, Lane<1> b) noexcept
{
    return { a.v > b.v };
}
VANTOR_ALWAYS_INLINE Mask<1> operator>= (Lane<1> a, Lane<1> b) noexcept
{
    return { a.v >= b.v };
}
VANTOR_ALWAYS_INLINE Mask<1> operator!= (Lane<1> a, Lane<1> b) noexcept
{
    return { a.v != b.v };
}
VANTOR_ALWAYS_INLINE Mask<1> operator& (Mask<1> a, Mask<1> b) noexcept
{
    return { a.v && b.v };
}
VANTOR_ALWAYS_INLINE Mask<1> andNot (Mask<1> a, Mask<1> b) noexcept
{
    return { !a.v && b.v };
}
VANTOR_ALWAYS_INLINE Mask<1> select (Mask<1> m, Mask<1> a, Mask<1> b) noexcept
{
    return m.v ? a : b;
}
VANTOR_ALWAYS_INLINE Mask<1> operator| (Mask<1> a, Mask<1> b) noexcept
{
    return { a.v || b.v };
}
VANTOR_ALWAYS_INLINE Lane<1> select (Mask<1> m, Lane<1> a, Lane<1> b) noexcept
{
    return m.v ? a : b;
}
VANTOR_ALWAYS_INLINE Lane<1> keep (Mask<1> m, Lane<1> a) noexcept
{
    return m.v ? a : Lane<1> (0.0f);
}
VANTOR_ALWAYS_INLINE Lane<1> min (Lane<1> a, Lane<1> b) noexcept
{
    return a.v < b.v ? a : b;
}
VANTOR_ALWAYS_INLINE Lane<1> max (Lane<1> a, Lane<1> b) noexcept
{
    return a.v > b.v ? a : b;
}
VANTOR_ALWAYS_INLINE bool any (Mask<1> m) noexcept
{
    return m.v;
}

// 2^x on a lane; the scalar form already is one.
VANTOR_ALWAYS_INLINE Lane<1> floorExp2Parts (Lane<1> c, Lane<1>& fraction) noexcept
{
    auto i = static_cast<int32_t> (c.v);
    if (static_cast<float> (i) > c.v)
        --i;
    fraction = c.v - static_cast<float> (i);
    const auto bits = static_cast<uint32_t> (i + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return scale;
}

// Integer lanes, equality, bit tests and pair shuffles (first used by the noise voices' lanes).
template <int W>
struct Word;

// W unsigned 32-bit integers, as the random generators step them: one here.
template <>
struct Word<1>
{
    uint32_t v;

    static Word load (const uint32_t* p) noexcept { return { *p }; }
    void store (uint32_t* p) const noexcept { *p = v; }
    uint32_t lane (int) const noexcept { return v; }
};

VANTOR_ALWAYS_INLINE Word<1> operator^ (Word<1> a, Word<1> b) noexcept
{
    return { a.v ^ b.v };
}
VANTOR_ALWAYS_INLINE Word<1> operator<< (Word<1> a, int n) noexcept
{
    return { a.v << n };
}
VANTOR_ALWAYS_INLINE Word<1> operator>> (Word<1> a, int n) noexcept
{
    return { a.v >> n };
}
// Additions wrap.
VANTOR_ALWAYS_INLINE Word<1> operator+ (Word<1> a, uint32_t b) noexcept
{
    return { a.v + b };
}
VANTOR_ALWAYS_INLINE Word<1> operator& (Word<1> a, uint32_t b) noexcept
{
    return { a.v & b };
}
VANTOR_ALWAYS_INLINE Mask<1> isZero (Word<1> a) noexcept
{
    return { a.v == 0u };
}
// Each lane read as a signed 32-bit integer, rounded to the nearest float.
VANTOR_ALWAYS_INLINE Lane<1> signedToFloat (Word<1> a) noexcept
{
    return static_cast<float> (static_cast<int32_t> (a.v));
}
VANTOR_ALWAYS_INLINE Mask<1> operator== (Lane<1> a, Lane<1> b) noexcept
{
    return { a.v == b.v };
}
// Lanes that hold +0 exactly (-0 does not count).
VANTOR_ALWAYS_INLINE Mask<1> isPlusZero (Lane<1> a) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &a.v, sizeof bits);
    return { bits == 0 };
}

#if VANTOR_SIMD_AVX2

// Four and eight floats as GCC vector types: the compiler emits SSE2 in ordinary functions and AVX in
// functions built for AVX2 (VANTOR_TARGET_AVX2), from the same source.
template <int W>
struct VectorOf;

template <>
struct VectorOf<4>
{
    typedef float F __attribute__ ((vector_size (16), __may_alias__));
    typedef int32_t I __attribute__ ((vector_size (16), __may_alias__));
};

template <>
struct VectorOf<8>
{
    typedef float F __attribute__ ((vector_size (32), __may_alias__));
    typedef int32_t I __attribute__ ((vector_size (32), __may_alias__));
};

template <int W>
struct Lane
{
    using F = typename VectorOf<W>::F;
    using I = typename VectorOf<W>::I;
    F v;

    Lane() = default;
    Lane (F x) noexcept
        : v (x)
    {
    }
    Lane (float x) noexcept // every lane x
    {
        if constexpr (W == 4)
            v = F{ x, x, x, x };
        else
            v = F{ x, x, x, x, x, x, x, x };
    }
    static Lane load (const float* p) noexcept { return *reinterpret_cast<const F*> (p); }
    static Lane loadUnaligned (const float* p) noexcept
    {
        F x;
        std::memcpy (&x, p, sizeof x);
        return x;
    }
    void store (float* p) const noexcept { *reinterpret_cast<F*> (p) = v; }
    float lane (int i) const noexcept { return v[i]; }
};

template <int W>
struct Mask
{
    typename VectorOf<W>::I v; // all ones or all zeros per lane

    static Mask load (const uint32_t* p) noexcept
    {
        return { *reinterpret_cast<const typename VectorOf<W>::I*> (p) };
    }
    int bits() const noexcept
    {
        if constexpr (W == 4)
            return __builtin_ia32_movmskps ((__m128) v);
        else
            return __builtin_ia32_movmskps256 ((__m256) v);
    }
};

template <int W>
VANTOR_ALWAYS_INLINE Lane<W> operator+ (Lane<W> a, Lane<W> b) noexcept
{
    return a.v + b.v;
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> operator- (Lane<W> a, Lane<W> b) noexcept
{
    return a.v - b.v;
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> operator* (Lane<W> a, Lane<W> b) noexcept
{
    return a.v * b.v;
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> operator/ (Lane<W> a, Lane<W> b) noexcept
{
    return a.v / b.v;
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> operator<(Lane<W> a, Lane<W> b) noexcept
{
    return { a.v < b.v };
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> operator> (Lane<W> a, Lane<W> b) noexcept
{
    return { a.v > b.v };
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> operator>= (Lane<W> a, Lane<W> b) noexcept
{
    return { a.v >= b.v };
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> operator!= (Lane<W> a, Lane<W> b) noexcept
{
    return { a.v != b.v };
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> operator| (Mask<W> a, Mask<W> b) noexcept
{
    return { a.v | b.v };
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> operator& (Mask<W> a, Mask<W> b) noexcept
{
    return { a.v & b.v };
}
// b where a is clear.
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> andNot (Mask<W> a, Mask<W> b) noexcept
{
    return { ~a.v & b.v };
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> select (Mask<W> m, Mask<W> a, Mask<W> b) noexcept
{
    return { (m.v & a.v) | (~m.v & b.v) };
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> select (Mask<W> m, Lane<W> a, Lane<W> b) noexcept
{
    using I = typename VectorOf<W>::I;
    using F = typename VectorOf<W>::F;
    return (F) ((m.v & (I) a.v) | (~m.v & (I) b.v));
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> keep (Mask<W> m, Lane<W> a) noexcept
{
    using I = typename VectorOf<W>::I;
    using F = typename VectorOf<W>::F;
    return (F) (m.v & (I) a.v);
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> min (Lane<W> a, Lane<W> b) noexcept
{
    using F = typename VectorOf<W>::F;
    if constexpr (W == 4)
        return (F) __builtin_ia32_minps ((__m128) a.v, (__m128) b.v);
    else
        return (F) __builtin_ia32_minps256 ((__m256) a.v, (__m256) b.v);
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> max (Lane<W> a, Lane<W> b) noexcept
{
    using F = typename VectorOf<W>::F;
    if constexpr (W == 4)
        return (F) __builtin_ia32_maxps ((__m128) a.v, (__m128) b.v);
    else
        return (F) __builtin_ia32_maxps256 ((__m256) a.v, (__m256) b.v);
}

// Per-lane counters of how often a mask was set.
template <int W>
struct Counts
{
    typename VectorOf<W>::I v{};

    void store (int32_t* p) const noexcept { *reinterpret_cast<typename VectorOf<W>::I*> (p) = v; }
};

template <int W>
VANTOR_ALWAYS_INLINE void tally (Counts<W>& c, Mask<W> m) noexcept
{
    c.v -= m.v; // a set lane is -1
}
template <int W>
VANTOR_ALWAYS_INLINE bool any (Mask<W> m) noexcept
{
    return m.bits() != 0;
}

template <int W>
VANTOR_ALWAYS_INLINE Lane<W> floorExp2Parts (Lane<W> c, Lane<W>& fraction) noexcept
{
    using I = typename VectorOf<W>::I;
    using F = typename VectorOf<W>::F;
    I i = __builtin_convertvector(c.v, I);
    i += (__builtin_convertvector(i, F) > c.v); // a true lane is -1: floor
    fraction = c.v - __builtin_convertvector(i, F);
    return (F) ((i + 127) << 23);
}

// Integer lanes, equality, bit tests and pair shuffles (first used by the noise voices' lanes).
template <int W>
struct WordVectorOf;

template <>
struct WordVectorOf<4>
{
    typedef uint32_t U __attribute__ ((vector_size (16), __may_alias__));
};

template <>
struct WordVectorOf<8>
{
    typedef uint32_t U __attribute__ ((vector_size (32), __may_alias__));
};

template <int W>
struct Word
{
    using U = typename WordVectorOf<W>::U;
    U v;

    static Word load (const uint32_t* p) noexcept { return { *reinterpret_cast<const U*> (p) }; }
    void store (uint32_t* p) const noexcept { *reinterpret_cast<U*> (p) = v; }
    uint32_t lane (int i) const noexcept { return v[i]; }
};

template <int W>
VANTOR_ALWAYS_INLINE Word<W> operator^ (Word<W> a, Word<W> b) noexcept
{
    return { a.v ^ b.v };
}
template <int W>
VANTOR_ALWAYS_INLINE Word<W> operator<< (Word<W> a, int n) noexcept
{
    return { a.v << n };
}
template <int W>
VANTOR_ALWAYS_INLINE Word<W> operator>> (Word<W> a, int n) noexcept
{
    return { a.v >> n };
}
template <int W>
VANTOR_ALWAYS_INLINE Word<W> operator+ (Word<W> a, uint32_t b) noexcept
{
    return { a.v + b };
}
template <int W>
VANTOR_ALWAYS_INLINE Word<W> operator& (Word<W> a, uint32_t b) noexcept
{
    return { a.v & b };
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> isZero (Word<W> a) noexcept
{
    return { (typename VectorOf<W>::I) (a.v == 0u) };
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> signedToFloat (Word<W> a) noexcept
{
    using I = typename VectorOf<W>::I;
    using F = typename VectorOf<W>::F;
    return __builtin_convertvector((I) a.v, F);
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> operator== (Lane<W> a, Lane<W> b) noexcept
{
    return { a.v == b.v };
}
template <int W>
VANTOR_ALWAYS_INLINE Mask<W> isPlusZero (Lane<W> a) noexcept
{
    using I = typename VectorOf<W>::I;
    return { (I) a.v == I{} };
}
// Lanes 0 and 1 of a, then lanes 0 and 1 of b.
VANTOR_ALWAYS_INLINE Lane<4> lowPairs (Lane<4> a, Lane<4> b) noexcept
{
    return __builtin_shuffle (a.v, b.v, VectorOf<4>::I{ 0, 1, 4, 5 });
}
// Lanes 2 and 3 of a, twice.
VANTOR_ALWAYS_INLINE Lane<4> highPair (Lane<4> a) noexcept
{
    return __builtin_shuffle (a.v, VectorOf<4>::I{ 2, 3, 2, 3 });
}

#else

// Portable lanes: loops the compiler may vectorise for whatever processor it builds for.
template <int W>
struct Lane
{
    float v[W];

    Lane() = default;
    Lane (float x) noexcept
    {
        for (auto& e : v)
            e = x;
    }
    static Lane load (const float* p) noexcept
    {
        Lane r;
        std::memcpy (r.v, p, sizeof r.v);
        return r;
    }
    static Lane loadUnaligned (const float* p) noexcept { return load (p); }
    void store (float* p) const noexcept { std::memcpy (p, v, sizeof v); }
    float lane (int i) const noexcept { return v[i]; }
};

template <int W>
struct Mask
{
    bool v[W];

    static Mask load (const uint32_t* p) noexcept
    {
        Mask r;
        for (int i = 0; i < W; ++i)
            r.v[i] = p[i] != 0;
        return r;
    }
    int bits() const noexcept
    {
        int b = 0;
        for (int i = 0; i < W; ++i)
            b |= (v[i] ? 1 : 0) << i;
        return b;
    }
};

#define VANTOR_LANEWISE(result, expression)                                                                  \
    result r;                                                                                                \
    for (int i = 0; i < W; ++i)                                                                              \
        r.v[i] = expression;                                                                                 \
    return r;

template <int W>
inline Lane<W> operator+ (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Lane<W>, a.v[i] + b.v[i])
}
template <int W>
inline Lane<W> operator- (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Lane<W>, a.v[i] - b.v[i])
}
template <int W>
inline Lane<W> operator* (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Lane<W>, a.v[i] * b.v[i])
}
template <int W>
inline Lane<W> operator/ (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Lane<W>, a.v[i] / b.v[i])
}
template <int W>
inline Mask<W> operator<(Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, a.v[i] < b.v[i])
}
template <int W>
inline Mask<W> operator> (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, a.v[i] > b.v[i])
}
template <int W>
inline Mask<W> operator>= (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, a.v[i] >= b.v[i])
}
template <int W>
inline Mask<W> operator!= (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, a.v[i] != b.v[i])
}
template <int W>
inline Mask<W> operator| (Mask<W> a, Mask<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, a.v[i] || b.v[i])
}
template <int W>
inline Mask<W> operator& (Mask<W> a, Mask<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, a.v[i] && b.v[i])
}
template <int W>
inline Mask<W> andNot (Mask<W> a, Mask<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, !a.v[i] && b.v[i])
}
template <int W>
inline Mask<W> select (Mask<W> m, Mask<W> a, Mask<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, m.v[i] ? a.v[i] : b.v[i])
}
template <int W>
inline Lane<W> select (Mask<W> m, Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Lane<W>, m.v[i] ? a.v[i] : b.v[i])
}
template <int W>
inline Lane<W> keep (Mask<W> m, Lane<W> a) noexcept
{
    VANTOR_LANEWISE (Lane<W>, m.v[i] ? a.v[i] : 0.0f)
}
template <int W>
inline Lane<W> min (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Lane<W>, a.v[i] < b.v[i] ? a.v[i] : b.v[i])
}
template <int W>
inline Lane<W> max (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Lane<W>, a.v[i] > b.v[i] ? a.v[i] : b.v[i])
}
template <int W>
inline bool any (Mask<W> m) noexcept
{
    return m.bits() != 0;
}

template <int W>
struct Counts
{
    int32_t v[W] = {};

    void store (int32_t* p) const noexcept { std::memcpy (p, v, sizeof v); }
};

template <int W>
inline void tally (Counts<W>& c, Mask<W> m) noexcept
{
    for (int i = 0; i < W; ++i)
        c.v[i] += m.v[i] ? 1 : 0;
}

template <int W>
inline Lane<W> floorExp2Parts (Lane<W> c, Lane<W>& fraction) noexcept
{
    Lane<W> scale;
    for (int i = 0; i < W; ++i)
    {
        Lane<1> f;
        scale.v[i] = floorExp2Parts (Lane<1> (c.v[i]), f).v;
        fraction.v[i] = f.v;
    }
    return scale;
}

// Integer lanes, equality, bit tests and pair shuffles (first used by the noise voices' lanes).
template <int W>
struct Word
{
    uint32_t v[W];

    static Word load (const uint32_t* p) noexcept
    {
        Word r;
        std::memcpy (r.v, p, sizeof r.v);
        return r;
    }
    void store (uint32_t* p) const noexcept { std::memcpy (p, v, sizeof v); }
    uint32_t lane (int i) const noexcept { return v[i]; }
};

template <int W>
inline Word<W> operator^ (Word<W> a, Word<W> b) noexcept
{
    VANTOR_LANEWISE (Word<W>, a.v[i] ^ b.v[i])
}
template <int W>
inline Word<W> operator<< (Word<W> a, int n) noexcept
{
    VANTOR_LANEWISE (Word<W>, a.v[i] << n)
}
template <int W>
inline Word<W> operator>> (Word<W> a, int n) noexcept
{
    VANTOR_LANEWISE (Word<W>, a.v[i] >> n)
}
template <int W>
inline Word<W> operator+ (Word<W> a, uint32_t b) noexcept
{
    VANTOR_LANEWISE (Word<W>, a.v[i] + b)
}
template <int W>
inline Word<W> operator& (Word<W> a, uint32_t b) noexcept
{
    VANTOR_LANEWISE (Word<W>, a.v[i] & b)
}
template <int W>
inline Mask<W> isZero (Word<W> a) noexcept
{
    VANTOR_LANEWISE (Mask<W>, a.v[i] == 0u)
}
template <int W>
inline Lane<W> signedToFloat (Word<W> a) noexcept
{
    VANTOR_LANEWISE (Lane<W>, static_cast<float> (static_cast<int32_t> (a.v[i])))
}
template <int W>
inline Mask<W> operator== (Lane<W> a, Lane<W> b) noexcept
{
    VANTOR_LANEWISE (Mask<W>, a.v[i] == b.v[i])
}
template <int W>
inline Mask<W> isPlusZero (Lane<W> a) noexcept
{
    VANTOR_LANEWISE (Mask<W>, isPlusZero (Lane<1> (a.v[i])).v)
}
inline Lane<4> lowPairs (Lane<4> a, Lane<4> b) noexcept
{
    Lane<4> r;
    r.v[0] = a.v[0];
    r.v[1] = a.v[1];
    r.v[2] = b.v[0];
    r.v[3] = b.v[1];
    return r;
}
inline Lane<4> highPair (Lane<4> a) noexcept
{
    Lane<4> r;
    r.v[0] = r.v[2] = a.v[2];
    r.v[1] = r.v[3] = a.v[3];
    return r;
}

#undef VANTOR_LANEWISE

#endif

// A float operand stands for every lane.
#define VANTOR_LANE_WITH_FLOAT(op, Result)                                                                   \
    template <int W>                                                                                         \
    VANTOR_ALWAYS_INLINE Result<W> operator op (Lane<W> a, float b) noexcept                                 \
    {                                                                                                        \
        return a op Lane<W> (b);                                                                             \
    }                                                                                                        \
    template <int W>                                                                                         \
    VANTOR_ALWAYS_INLINE Result<W> operator op (float a, Lane<W> b) noexcept                                 \
    {                                                                                                        \
        return Lane<W> (a) op b;                                                                             \
    }
VANTOR_LANE_WITH_FLOAT (+, Lane)
VANTOR_LANE_WITH_FLOAT (-, Lane)
VANTOR_LANE_WITH_FLOAT (*, Lane)
VANTOR_LANE_WITH_FLOAT (/, Lane)
VANTOR_LANE_WITH_FLOAT (<, Mask)
VANTOR_LANE_WITH_FLOAT (>, Mask)
VANTOR_LANE_WITH_FLOAT (>=, Mask)
#undef VANTOR_LANE_WITH_FLOAT

template <int W>
VANTOR_ALWAYS_INLINE Lane<W> min (Lane<W> a, float b) noexcept
{
    return min (a, Lane<W> (b));
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> max (Lane<W> a, float b) noexcept
{
    return max (a, Lane<W> (b));
}

template <int W>
VANTOR_ALWAYS_INLINE Lane<W> keep (Mask<W> m, float a) noexcept
{
    return keep (m, Lane<W> (a));
}

// How many lanes of a mask are set.
template <int W>
VANTOR_ALWAYS_INLINE int count (Mask<W> m) noexcept
{
    constexpr int kSet[16] = { 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4 };
    const int b = m.bits();
    if constexpr (W <= 4)
        return kSet[b];
    else
        return kSet[b & 15] + kSet[b >> 4];
}

// The first and the last four lanes of eight.
VANTOR_ALWAYS_INLINE Lane<4> lowHalf (Lane<8> x) noexcept
{
    Lane<4> r;
    std::memcpy (&r.v, &x.v, sizeof r.v);
    return r;
}
VANTOR_ALWAYS_INLINE Lane<4> highHalf (Lane<8> x) noexcept
{
    Lane<4> r;
    std::memcpy (&r.v, reinterpret_cast<const char*> (&x.v) + sizeof r.v, sizeof r.v);
    return r;
}

// Four per-voice values spread over a lane of W = 4 or 8: voice v in lanes v and v + 4.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> perVoice (const float (&values)[4]) noexcept
{
    if constexpr (W == 4)
        return Lane<W>::load (values);
    else
    {
        alignas (32) float repeated[8];
        for (int i = 0; i < 8; ++i)
            repeated[i] = values[i % 4];
        return Lane<W>::load (repeated);
    }
}

// Polynomial 2^x (fastExp2 in DspPrimitives.h lane by lane). A NaN lane takes the lowest exponent.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> fastExp2 (Lane<W> x) noexcept
{
    const Lane<W> c = min (max (x, -126.0f), 126.0f);
    Lane<W> f;
    const Lane<W> scale = floorExp2Parts (c, f);
    const Lane<W> p =
        ((((Lane<W> (0.00189439f) * f + 0.00894063f) * f + 0.05587644f) * f + 0.24013177f) * f + 0.6931568f) *
            f +
        0.99999976f;
    return p * scale;
}

// PolyBLEP residual of a unit step at phase t for a phase step dt (polyBlep in DspPrimitives.h lane by
// lane; the divisions run in every lane, the masks pick).
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> polyBlep (Lane<W> t, Lane<W> dt) noexcept
{
    const Lane<W> u1 = t / dt;
    const Lane<W> rise = Lane<W> (2.0f) * u1 - u1 * u1 - 1.0f;
    const Lane<W> u2 = (t - 1.0f) / dt;
    const Lane<W> fall = u2 * u2 + Lane<W> (2.0f) * u2 + 1.0f;
    return select (t < dt, rise, keep (t > Lane<W> (1.0f) - dt, fall));
}

// 7/6 Pade tanh; the clamp keeps it just below +-1 (about 0.9999994 at the edge). The limits go first in
// min and max, so a NaN passes through.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> fastTanh (Lane<W> x) noexcept
{
    const Lane<W> c = min (Lane<W> (4.97f), max (Lane<W> (-4.97f), x));
    const Lane<W> s = c * c;
    return c * (((s + 378.0f) * s + 17325.0f) * s + 135135.0f) /
           (((Lane<W> (28.0f) * s + 3150.0f) * s + 62370.0f) * s + 135135.0f);
}

// Attack/release envelope step (see ArEnvelope): the attack aims at 1.25 and is cut at 1; the release
// falls to +0 below 1e-6. A lane at the top with its gate open and its attack done stays put.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> arEnvelopeStep (Lane<W>& value, Mask<W>& attacking, Mask<W> gate,
                                             Lane<W> attackCoef, Lane<W> releaseCoef) noexcept
{
    const Mask<W> resting = andNot (attacking, gate) & (value >= 0.999f);

    Lane<W> rising = value + (1.25f - value) * attackCoef;
    const Mask<W> arrived = rising >= 1.0f;
    rising = select (arrived, Lane<W> (1.0f), rising);

    Lane<W> falling = value * (1.0f - releaseCoef);
    falling = select (falling < 0.000001f, Lane<W> (0.0f), falling);

    value = select (resting, value, select (gate, rising, falling));
    attacking = select (resting, attacking, andNot (arrived, gate));
    return value;
}

// Stores and loads for per-voice counters and flags kept beside the float lanes. Each has a vector
// body and a plain one that give the same lanes.

VANTOR_ALWAYS_INLINE void storeMask (Mask<1> m, uint32_t* p) noexcept
{
    *p = m.v ? ~0u : 0u;
}
VANTOR_ALWAYS_INLINE Lane<1> fromInts (const int32_t* p) noexcept
{
    return static_cast<float> (*p);
}

#if VANTOR_SIMD_AVX2

// All ones in each set lane, as Mask::load reads it back.
template <int W>
VANTOR_ALWAYS_INLINE void storeMask (Mask<W> m, uint32_t* p) noexcept
{
    *reinterpret_cast<typename VectorOf<W>::I*> (p) = m.v;
}
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> fromInts (const int32_t* p) noexcept
{
    using I = typename VectorOf<W>::I;
    return __builtin_convertvector(*reinterpret_cast<const I*> (p), typename VectorOf<W>::F);
}
// [a, b, 0, 0], from two single-lane loads.
VANTOR_ALWAYS_INLINE Lane<4> pair (float a, float b) noexcept
{
    return (Lane<4>::F) _mm_unpacklo_ps (_mm_set_ss (a), _mm_set_ss (b));
}

#else

template <int W>
inline void storeMask (Mask<W> m, uint32_t* p) noexcept
{
    for (int i = 0; i < W; ++i)
        p[i] = m.v[i] ? ~0u : 0u;
}
template <int W>
inline Lane<W> fromInts (const int32_t* p) noexcept
{
    Lane<W> r;
    for (int i = 0; i < W; ++i)
        r.v[i] = static_cast<float> (p[i]);
    return r;
}
inline Lane<4> pair (float a, float b) noexcept
{
    Lane<4> r;
    r.v[0] = a;
    r.v[1] = b;
    r.v[2] = r.v[3] = 0.0f;
    return r;
}

#endif

template <int W>
VANTOR_ALWAYS_INLINE void storeUnaligned (Lane<W> x, float* p) noexcept
{
    std::memcpy (p, &x.v, sizeof x.v);
}

// Laws and helpers first used by the noise voices' lanes.

// Whether every lane of a mask is set.
template <int W>
VANTOR_ALWAYS_INLINE bool all (Mask<W> m) noexcept
{
    return m.bits() == (1 << W) - 1;
}

// A scalar function lane by lane, for rare steps that need one from the library.
template <int W, typename Function>
VANTOR_ALWAYS_INLINE Lane<W> eachLane (Lane<W> x, Function&& function) noexcept
{
    alignas (32) float values[W];
    x.store (values);
    for (auto& value : values)
        value = function (value);
    return Lane<W>::load (values);
}

// The engine's random source lane by lane (xorshift32 in DspPrimitives.h is its one-lane form).
template <int W>
VANTOR_ALWAYS_INLINE Word<W> xorshift32 (Word<W> x) noexcept
{
    x = x ^ (x << 13);
    x = x ^ (x >> 17);
    x = x ^ (x << 5);
    return x;
}

// Whether arEnvelopeStep would leave every lane as it is: each one rests at the top with its gate open,
// or at +0 with its gate closed (any release factor but a NaN keeps +0 there).
template <int W>
VANTOR_ALWAYS_INLINE bool arEnvelopesRest (Lane<W> value, Mask<W> attacking, Mask<W> gate) noexcept
{
    return all (andNot (attacking, select (gate, value >= 0.999f, isPlusZero (value))));
}

// --- Mixer, output stage and patch bay: sign, lane moves and a byte scan ---
#if VANTOR_SIMD_AVX2
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> operator- (Lane<W> a) noexcept
{
    return -a.v;
}
// |a|: the sign bit cleared, as fabs does.
template <int W>
VANTOR_ALWAYS_INLINE Lane<W> abs (Lane<W> a) noexcept
{
    using I = typename VectorOf<W>::I;
    using F = typename VectorOf<W>::F;
    return (F) ((I) a.v & 0x7fffffff);
}
// Every lane takes lane I of x.
template <int I, int W>
VANTOR_ALWAYS_INLINE Lane<W> broadcast (Lane<W> x) noexcept
{
    return __builtin_shuffle (x.v, typename VectorOf<W>::I{} + I);
}
// { a0, b0, a1, b1 }.
VANTOR_ALWAYS_INLINE Lane<4> interleaveLow (Lane<4> a, Lane<4> b) noexcept
{
    return __builtin_shuffle (a.v, b.v, VectorOf<4>::I{ 0, 4, 1, 5 });
}
VANTOR_ALWAYS_INLINE Lane<4> lanesOf (float a, float b, float c, float d) noexcept
{
    return VectorOf<4>::F{ a, b, c, d };
}
#else
template <int W>
inline Lane<W> operator- (Lane<W> a) noexcept
{
    Lane<W> r;
    for (int i = 0; i < W; ++i)
        r.v[i] = -a.v[i];
    return r;
}
template <int W>
inline Lane<W> abs (Lane<W> a) noexcept
{
    Lane<W> r;
    for (int i = 0; i < W; ++i)
        r.v[i] = std::fabs (a.v[i]);
    return r;
}
template <int I, int W>
inline Lane<W> broadcast (Lane<W> x) noexcept
{
    return Lane<W> (x.v[I]);
}
inline Lane<4> lanesOf (float a, float b, float c, float d) noexcept
{
    Lane<4> r;
    r.v[0] = a;
    r.v[1] = b;
    r.v[2] = c;
    r.v[3] = d;
    return r;
}
inline Lane<4> interleaveLow (Lane<4> a, Lane<4> b) noexcept
{
    return lanesOf (a.v[0], b.v[0], a.v[1], b.v[1]);
}
#endif
VANTOR_ALWAYS_INLINE Lane<1> operator- (Lane<1> a) noexcept
{
    return -a.v;
}
VANTOR_ALWAYS_INLINE Lane<1> abs (Lane<1> a) noexcept
{
    return std::fabs (a.v);
}

// Bit i set where lo < bytes[i] < hi, for 64 signed bytes.
inline uint64_t bytesBetween (const int8_t (&bytes)[64], int8_t lo, int8_t hi) noexcept
{
    uint64_t bits = 0;
#if VANTOR_SIMD_SSE2
    for (int chunk = 0; chunk < 4; ++chunk)
    {
        const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + 16 * chunk));
        const __m128i inside =
            _mm_and_si128 (_mm_cmpgt_epi8 (x, _mm_set1_epi8 (lo)), _mm_cmplt_epi8 (x, _mm_set1_epi8 (hi)));
        bits |= uint64_t{ static_cast<uint32_t> (_mm_movemask_epi8 (inside)) } << (16 * chunk);
    }
#else
    for (int i = 0; i < 64; ++i)
        if (bytes[i] > lo && bytes[i] < hi)
            bits |= uint64_t{ 1 } << i;
#endif
    return bits;
}

} // namespace lanes

#if VANTOR_SIMD_AVX2
#pragma GCC diagnostic pop
#endif
