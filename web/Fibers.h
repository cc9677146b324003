// The browser gives a page no thread of its own: the kernel's scheduler
// runs on a fiber, and gives the browser back its thread between slices of
// ticks. Everything here runs on the page's one thread.
#ifndef QBX_WEB_FIBERS_H
#define QBX_WEB_FIBERS_H

namespace web {

// Makes the fiber that will run body(); call once.
void MakeHostFiber(void (*body)());
// From a call out of the page into the host fiber, until it yields or
// body returns. True while body has not returned (only for callers inside
// the program: the page never sees the value).
bool ResumeHostFiber();
// From the host fiber back to the page's call of ResumeHostFiber.
void YieldToBrowser();

}  // namespace web

#endif
