// Descriptors 0, 1 and 2 belong to standard input, output and error, also when the caller
// started the program with some of them closed: else the first descriptors the program opens
// (the terminal, a wake-up pipe, a file) would take their numbers, and a report meant for
// standard output would go into them.
#pragma once

// Holds each closed one on /dev/null, opened the other way round (input for writing, output and
// error for reading), so that using it still fails as on a closed descriptor. The first call of
// every program's main, before the kit makes a descriptor of its own.
void ReserveStandardStreams();
