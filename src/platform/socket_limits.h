#pragma once

// The largest backlog the system gives a listening socket (its configured maximum).
int largestListenBacklog();

// Raises the soft limit on open files to the hard limit, once per run, so that many
// connections held at once do not run the program out of descriptors.
void raiseOpenFileLimit();

// Grows this process's descriptor table to hold `descriptors` at once (as far as the limit on
// open files allows). Called while the process has one thread: growing the table of a process
// with several threads waits out a kernel grace period, which in a flood of connections
// stalls the thread that accepts them for several milliseconds at each doubling.
void reserveDescriptorTable(int descriptors);
