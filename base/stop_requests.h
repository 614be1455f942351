// How a program without a screen is stopped: SIGTERM, SIGINT and SIGHUP only note the request,
// and every wait of the program watches for it, so the program ends between its steps, never
// inside one.
#pragma once

#include <cstdint>

// Catches the three stop signals (one that the caller ignores, as nohup ignores SIGHUP, stays
// ignored; one that it left blocked is unblocked, and one already pending is taken here) and
// ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a file size limit is a failed write
// rather than the end of the process. The first step of the program: until NoteStopsFromNowOn,
// a stop ends it at once with status_at_once, as nothing is begun yet that a stop would leave
// half done; an answer to --help or --version waiting for room in a pipe that nobody reads is
// ended so too.
void CatchStopSignals(int status_at_once);
// From here on a stop is only noted, for the program to end between its steps.
void NoteStopsFromNowOn();
bool StopRequested();
// A stop that the program asks for itself, from any of its threads, as a stop signal does.
void RequestStop();

enum class WaitEnd { kReady, kTimedOut, kStopped };
// Waits until fd is ready for events (fd < 0: waits for nothing), for at most timeout_ns
// (negative: without limit), or until a stop is requested, whichever comes first. A stop
// requested before the call ends it at once.
WaitEnd WaitFor(int fd, short events, int64_t timeout_ns);
