#pragma once

#include "platform/app_settings_record.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

inline TAppSettings AppSettings{};

// Conversions of the settings file. An integer is decimal, or hexadecimal after "0x"/"0X"
// when more follows; anything else gives the default. A Boolean is an integer, non-zero on.
std::int32_t settingIntFromText(const QByteArray& text, std::int32_t defaultValue);
QByteArray settingIntText(std::int32_t value);

// One key each, read and written through the profile service in the settings section.
// Strings come back at most 2047 bytes long. Writes throw EIniFileException.
QByteArray readSettingString(const QByteArray& key, const QByteArray& defaultValue);
std::int32_t readSettingInt(const QByteArray& key, std::int32_t defaultValue);
bool readSettingBool(const QByteArray& key, bool defaultValue);
void writeSettingString(const QByteArray& key, const QByteArray& value);
void writeSettingInt(const QByteArray& key, std::int32_t value);
void writeSettingBool(const QByteArray& key, bool value);

// Whether config.ini could be read (or does not exist yet). Values read from a file that
// could not be read are defaults, and must not be written over what it holds.
bool settingsFileReadable();

// The skin's name (not part of AppSettings), default the built-in skin.
inline const QByteArray kDefaultSkinName = QByteArrayLiteral("Chatterwick 2");
QByteArray readSkinName();
void writeSkinName(const QByteArray& name);

// The five fields of AppSettings in their order: AlphaSPLASH, Sounds, DontActivateServer,
// AlwaysNetSend, DefPort. A refused write ends the save at the failing key (it throws).
void loadAppSettings();
void saveAppSettings();

// The send window's own key, LastAdr, is kept by the send window (messaging/last_address.h).
