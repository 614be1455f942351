// Standard input, output and error may come closed; the program's own descriptors must never take
// their place, or a record meant for standard output would go into a pipe or a connection.
#pragma once

// Gives each closed one of descriptors 0 to 2 a read-only /dev/null: a write to it still fails as
// on a closed descriptor (EBADF), and no later open, pipe or socket can get its number. Called
// first thing, before any descriptor of the program's own.
void HoldClosedStandardDescriptors();
