#pragma once

#include <cstddef>

// Counts operator new calls made by the current thread while a scope is armed.
// Replaces the global allocation functions for the whole test program.
namespace vantor::test
{
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    std::size_t count() const;

private:
    std::size_t startCount = 0;
    bool wasArmed = false;
};

// Total allocations counted on this thread while any scope was armed.
std::size_t allocationsOnThisThread();
} // namespace vantor::test
