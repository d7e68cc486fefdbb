/*
 * Operator new forms go through two helpers that add to a thread-local counter while the thread is
 * armed, then take memory from the C heap, so each delete below can simply call free. An
 * AllocationScope arms the thread and notes the counter at its start. Its count is the difference
 * since then, so scopes can nest if they end in reverse order.
 */
#include "AllocCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool armed = false;
thread_local std::size_t allocations = 0;

void* allocate (std::size_t size)
{
    // Counted before the attempt, so a failed allocation counts too.
    if (armed)
        ++allocations;

    // malloc (0) may return null, which would look like a failure here.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    if (armed)
        ++allocations;

    auto alignment = static_cast<std::size_t> (align);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 = 128.
    // Size 0 stays 0 and gets one whole alignment unit below.
    auto rounded = (size + alignment - 1) / alignment * alignment;

    if (void* p = std::aligned_alloc (alignment, rounded == 0 ? alignment : rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t align)
{
    return allocateAligned (size, align);
}
void* operator new[] (std::size_t size, std::align_val_t align)
{
    return allocateAligned (size, align);
}

void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

namespace vantor::test
{
AllocationScope::AllocationScope()
    : startCount (allocations)
    , wasArmed (armed)
{
    armed = true;
}

AllocationScope::~AllocationScope()
{
    // An inner scope leaves the thread armed for the outer one.
    armed = wasArmed;
}

std::size_t AllocationScope::count() const
{
    // The total is never reset: with 2 allocations before an inner scope and 3 within it, the
    // inner counts 3 and the outer 5.
    return allocations - startCount;
}

std::size_t allocationsOnThisThread()
{
    return allocations;
}
} // namespace vantor::test
