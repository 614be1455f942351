// The processor's interrupt flag for a process: "disabled" blocks every asynchronous signal, so
// no handler runs; "enabled" unblocks them again, and one that came meanwhile is served then.
// The synchronous fault signals stay deliverable throughout.
#pragma once

void BlockAsynchronousSignals();
void UnblockAsynchronousSignals();
bool AsynchronousSignalsUnblocked();
