// SIGTERM, SIGINT and SIGHUP only note a request to stop; the reading and the writing look for
// it after every wait (no SA_RESTART, so a wait on a slow file ends with EINTR), and the program
// then ends leaving the old page as it was.
#pragma once

// Catches the three stop signals (one the caller ignores stays ignored) and ignores SIGPIPE
// and SIGXFSZ, so that a file size limit is a failed write, not the end of the process.
void CatchStopRequests();
bool StopRequested();
