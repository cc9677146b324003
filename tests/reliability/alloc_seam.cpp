#include "alloc_seam.h"

#include <cstddef>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace allocseam {
namespace {

bool armed = false;
bool sticky = false;  // every allocation from target on fails
long seen = 0;
long target = 0;
long injected = 0;

// Counts one allocation while armed; true when it is to fail.
bool ShouldFail() {
    if (!armed) return false;
    ++seen;
    if (seen == target || (sticky && seen > target)) {
        ++injected;
        return true;
    }
    return false;
}

void Arm(long nth, bool fromThenOn) {
    seen = 0;
    injected = 0;
    target = nth;
    sticky = fromThenOn;
    armed = nth > 0;
}

}  // namespace

void FailNth(long nth) { Arm(nth, false); }
void FailFrom(long nth) { Arm(nth, true); }
void Disarm() { armed = false; }
long Seen() { return seen; }
long Injected() { return injected; }

}  // namespace allocseam

extern "C" {

void* __wrap_malloc(size_t size) {
    if (allocseam::ShouldFail()) return nullptr;
    return __real_malloc(size);
}

void* __wrap_calloc(size_t count, size_t size) {
    if (allocseam::ShouldFail()) return nullptr;
    return __real_calloc(count, size);
}

// A failed realloc leaves the block as it was, as the C library's does.
void* __wrap_realloc(void* block, size_t size) {
    if (size != 0 && allocseam::ShouldFail()) return nullptr;
    return __real_realloc(block, size);
}

}  // extern "C"

// The nothrow forms take their memory from the ordinary operator new, so
// that the matching delete (and a sanitizer's bookkeeping) stays right.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (allocseam::ShouldFail()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (allocseam::ShouldFail()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
