/*
 * Keeps the send window's last address as key LastAdr of the settings file, read with default
 * LOCALHOST, and reports whether that file can be read.
 */
#include "messaging/last_address.h"

#include "platform/app_settings_record.h"
#include "platform/profile.h"

QByteArray readLastAdr() {
    return readProfileString(kConfigSection, "LastAdr", QByteArrayLiteral("LOCALHOST"),
                             kSettingStringBuffer, kConfigFile);
}

void writeLastAdr(const QByteArray& address) {
    writeProfileString(kConfigSection, "LastAdr", address, kConfigFile);
}

bool lastAdrFileReadable() {
    return profileFileReadable(kConfigFile);
}
