#pragma once

// The largest backlog the system gives a listening socket (its configured maximum).
int largestListenBacklog();

// Raises the soft limit on open files to the hard limit, once per run, so that many
// connections held at once do not run the program out of descriptors.
void raiseOpenFileLimit();
