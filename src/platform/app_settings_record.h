#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The settings file and its one section.
inline const QString kConfigFile = QStringLiteral("config.ini");
inline const QByteArray kConfigSection = QByteArrayLiteral("Chatterwick 2");
// Strings are read into a buffer of this size, so at most one byte less comes back.
inline constexpr int kSettingStringBuffer = 2048;

// The program-wide settings, held in memory between the read at start-up and the write at
// exit. Zero-filled until read: every flag off, DefPort 0. The shell owns the one instance and
// hands it to the windows that read or edit it.
struct TAppSettings {
    bool AlphaSPLASH = false;        // translucent splash
    bool Sounds = false;             // sound when the incoming message window opens
    bool DontActivateServer = false; // leave the server paused at start-up
    bool AlwaysNetSend = false;      // send through the messenger service by default
    std::int32_t DefPort = 0;        // port of both sockets
};
