// Counts allocations through the global operator new while armed, on this thread.
#pragma once

namespace bitexact {

class AllocationGuard {
public:
    AllocationGuard();
    ~AllocationGuard();
    AllocationGuard(const AllocationGuard&) = delete;
    AllocationGuard& operator=(const AllocationGuard&) = delete;
    long count() const;

private:
    long before_;
};

}  // namespace bitexact
