// SIGTERM, SIGINT and SIGHUP only note a request to stop; the reading and the writing look for
// it between their steps, and the program then ends leaving the old page as it was. A wait for
// input (a named pipe given as a CSV file) also watches a pipe that the handler writes to, so a
// stop that comes just before the wait still ends it.
#pragma once

// Catches the three stop signals (one the caller ignores stays ignored; one it left blocked is
// unblocked, and one already pending is taken here) and ignores SIGPIPE and SIGXFSZ, so that a
// file size limit is a failed write, not the end of the process. The first step of the program:
// until NoteStopsFromNowOn, a stop ends it at once with status 255, as nothing is begun yet that
// a stop would leave half done; an answer to --help or --version waiting for room in a pipe that
// nobody reads is ended so too.
void CatchStopRequests();
// From here on a stop is only noted, for the steps to look for.
void NoteStopsFromNowOn();
bool StopRequested();
// Waits until fd has something to read (at once for a plain file); false when a stop came.
bool WaitUntilReadable(int fd);
