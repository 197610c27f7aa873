#pragma once

#include <QProcess>
#include <QString>

class InTempDir;

// How the real program runs for a test. As root it gets mount and UTS namespaces of its own:
// the test's system directory is mounted over the one it was built for, so tests running at
// the same time cannot change its config.ini, and it has a host name that a hosts file of its
// own resolves, so its start-up does not depend on how the machine running it is named.
// Otherwise it runs as any program does, with the shared system directory.
enum class ProgramIsolation { OwnNamespaces, Shared };

ProgramIsolation programIsolation();

// The config.ini the program of the test in `dir` reads and writes.
QString programConfig(const InTempDir& dir);

// Starts the program without a display, its working directory the test's.
void startProgram(QProcess& program, const InTempDir& dir);

// The program waits for input in an event loop (its main thread sleeps in poll): its start-up
// has gone as far as it goes by itself, to its main loop or to a box.
bool waitsInEventLoop(qint64 pid);
