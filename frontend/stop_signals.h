// Ctrl+C (SIGINT) and SIGTERM end the quibrox program cleanly: the signal
// only marks the run to stop, and the run stops between two ticks, where no
// save of the archive is under way (a save runs within one task's turn).
// The program then finishes its outputs and ends as the signal would have
// ended it, so a shell or a service manager sees the signal.
#ifndef QBX_FRONTEND_STOP_SIGNALS_H
#define QBX_FRONTEND_STOP_SIGNALS_H

namespace frontend {

// Catches SIGINT and SIGTERM from now on. A second one while the first is
// being handled ends the program at once, as the signal does by default.
void CatchStopSignals();

// The signal caught (0 while none was).
int StopSignal();

// The run's status for a stop by signal: 128 + the signal's number.
int StopStatus(int signal);

// Ends the program by the signal caught, its default action restored; the
// status 128 + signal should the signal not end it. Returns only when no
// signal was caught.
void EndBySignal();

}  // namespace frontend

#endif
