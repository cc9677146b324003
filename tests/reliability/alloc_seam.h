// Allocation failures on demand for the fault tests. The test program is
// linked with malloc, calloc and realloc wrapped (--wrap) and with its own
// nothrow operator new, so every allocation the game can survive failing
// passes through here; the plain operator new of objects, which has no
// failure path but an exception, is left alone.
#ifndef QBX_TESTS_RELIABILITY_ALLOC_SEAM_H
#define QBX_TESTS_RELIABILITY_ALLOC_SEAM_H

namespace allocseam {

// The nth allocation from now fails (1 = the next); only that one.
void FailNth(long nth);
// Every allocation from the nth on fails, until Disarm.
void FailFrom(long nth);
// No more failures; the counts stay readable.
void Disarm();
// Allocations seen and failures injected since the last FailNth or FailFrom.
long Seen();
long Injected();

}  // namespace allocseam

#endif
