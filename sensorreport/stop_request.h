// SIGTERM, SIGINT and SIGHUP only note a request to stop; the reading and the writing look for
// it between their steps, and the program then ends leaving the old page as it was. A wait for
// input (a named pipe given as a CSV file) also watches a pipe that the handler writes to, so a
// stop that comes just before the wait still ends it.
#pragma once

// Catches the three stop signals (one the caller ignores stays ignored) and ignores SIGPIPE
// and SIGXFSZ, so that a file size limit is a failed write, not the end of the process.
void CatchStopRequests();
bool StopRequested();
// Waits until fd has something to read (at once for a plain file); false when a stop came.
bool WaitUntilReadable(int fd);
