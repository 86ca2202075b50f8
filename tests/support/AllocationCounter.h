// AllocationCounter: counts global operator new calls on the calling thread
// while a scope is open. Linking tests/support replaces the global allocation
// functions of the test executable, so a test can assert that a steady frame
// or a hot call allocates nothing.
#pragma once

#include <cstddef>

namespace testsupport {

class AllocationCounter {
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Allocations made on this thread since construction.
    std::size_t count() const;

private:
    std::size_t start_;
};

}  // namespace testsupport
