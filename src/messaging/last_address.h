#pragma once

#include <QByteArray>

// The send window's last address, key LastAdr of the settings file, default "LOCALHOST".
// Writing throws EIniFileException when the profile service refuses.
QByteArray readLastAdr();
void writeLastAdr(const QByteArray& address);

// Whether the settings file could be read (or does not exist): one that could not be read is
// not written over at exit.
bool lastAdrFileReadable();
