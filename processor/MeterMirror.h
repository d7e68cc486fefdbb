#pragma once

#include <atomic>
#include <cstddef>

// Atomics that mirror plain engine fields for other threads: a field of type T gets an
// std::atomic<T>, an array T[N] gets an array of N atomics.
namespace vantor
{
template <typename T>
struct AtomicMirrorOf
{
    using type = std::atomic<T>;
};

template <typename T, size_t N>
struct AtomicMirrorOf<T[N]>
{
    using type = std::atomic<T>[N];
};

template <typename T>
using AtomicMirror = typename AtomicMirrorOf<T>::type;

// Copies a field, or each element of an array field, into its mirror.
template <typename T>
void mirror (std::atomic<T>& to, T from) noexcept
{
    to.store (from);
}

template <typename T, size_t N>
void mirror (std::atomic<T> (&to)[N], const T (&from)[N]) noexcept
{
    for (size_t i = 0; i < N; ++i)
        to[i].store (from[i]);
}

// A sticky flag: a set field sets its mirror, which stays set until the reader clears it, and the
// field starts afresh for the next block.
template <typename T>
void latch (std::atomic<T>& to, T& from) noexcept
{
    if (from != 0)
        to.store (1);
    from = 0;
}

template <typename T, size_t N>
void latch (std::atomic<T> (&to)[N], T (&from)[N]) noexcept
{
    for (size_t i = 0; i < N; ++i)
        latch (to[i], from[i]);
}
} // namespace vantor
