#pragma once

// What every fuzz target shares: a Qt application object, a private scratch directory that is
// also the current and the system directory, and a check that turns a broken rule into a
// crash libFuzzer keeps.

#include <QByteArray>
#include <QString>
#include <fuzzer/FuzzedDataProvider.h>

// Ends the run with the message when the rule does not hold.
void fuzzCheck(bool holds, const char* rule);

// The scratch directory (on a memory file system where there is one).
const QString& fuzzScratch();

// Writes bytes to a file in the scratch directory, replacing it.
void writeScratchFile(const QString& name, const QByteArray& bytes);
QByteArray readScratchFile(const QString& name);

// A byte string of random length from the fuzz input.
QByteArray takeBytes(FuzzedDataProvider& in, size_t maxLength);
QByteArray takeRest(FuzzedDataProvider& in);
