/*
 * Converts the program's settings to and from text values in one profile section. Integers and
 * Booleans are stored as text. loadAppSettings and saveAppSettings walk kFlags through member
 * pointers into the shared AppSettings record and then handle DefPort, so both use the same keys
 * in the same order. Integer text is decimal with an optional sign, or hex after 0x. Anything
 * malformed or out of range gives the caller's default.
 */
#include "shell/app_settings.h"

#include "platform/profile.h"

#include <limits>
#include <optional>

namespace {

struct FlagKey {
    const char* key;
    // The Boolean member this key fills, so one loop serves every flag.
    bool TAppSettings::*field;
    bool defaultValue;
};

// The Booleans in their read and write order; DefPort follows them.
constexpr FlagKey kFlags[] = {
    {"AlphaSPLASH", &TAppSettings::AlphaSPLASH, true},
    {"Sounds", &TAppSettings::Sounds, true},
    {"DontActivateServer", &TAppSettings::DontActivateServer, false},
    {"AlwaysNetSend", &TAppSettings::AlwaysNetSend, false},
};
constexpr std::int32_t kDefaultPort = 243;

// Returns nothing on empty input, on any character outside the base, or on a value past
// 4294967295. The check runs after each digit, so the 64-bit accumulator cannot overflow.
std::optional<std::int64_t> parseDigits(const QByteArray& digits, int base) {
    if (digits.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * base + d;
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
    }
    return value;
}

} // namespace

std::int32_t settingIntFromText(const QByteArray& text, std::int32_t defaultValue) {
    // Needs something after the prefix. A bare "0x" goes to the decimal path and fails there on
    // the x.
    if (text.size() > 2 && (text.startsWith("0x") || text.startsWith("0X"))) {
        // Eight hex digits fill the 32 bits, so 0xFFFFFFFF is -1.
        const auto value = parseDigits(text.mid(2), 16);
        return value ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*value)) : defaultValue;
    }
    QByteArray digits = text;
    bool negative = false;
    if (digits.startsWith('-') || digits.startsWith('+')) {
        negative = digits.front() == '-';
        digits.remove(0, 1);
    }
    const auto value = parseDigits(digits, 10);
    if (!value)
        return defaultValue;
    // "-2147483648" parses to 2147483648 and negates to the int32 minimum, which is kept.
    // "2147483648" is above the maximum and gives the default.
    const std::int64_t signedValue = negative ? -*value : *value;
    if (signedValue < std::numeric_limits<std::int32_t>::min() ||
        signedValue > std::numeric_limits<std::int32_t>::max())
        return defaultValue;
    return static_cast<std::int32_t>(signedValue);
}

QByteArray settingIntText(std::int32_t value) {
    return QByteArray::number(value);
}

QByteArray readSettingString(const QByteArray& key, const QByteArray& defaultValue) {
    return readProfileString(kConfigSection, key, defaultValue, kSettingStringBuffer, kConfigFile);
}

std::int32_t readSettingInt(const QByteArray& key, std::int32_t defaultValue) {
    const QByteArray text = readSettingString(key, QByteArray());
    // A missing or empty key and unparsable text both give defaultValue.
    return text.isEmpty() ? defaultValue : settingIntFromText(text, defaultValue);
}

bool readSettingBool(const QByteArray& key, bool defaultValue) {
    // Any non-zero integer, such as "-1" or "0x10", reads as true.
    return readSettingInt(key, defaultValue ? 1 : 0) != 0;
}

void writeSettingString(const QByteArray& key, const QByteArray& value) {
    writeProfileString(kConfigSection, key, value, kConfigFile);
}

void writeSettingInt(const QByteArray& key, std::int32_t value) {
    writeSettingString(key, settingIntText(value));
}

void writeSettingBool(const QByteArray& key, bool value) {
    writeSettingString(key, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

bool settingsFileReadable() {
    return profileFileReadable(kConfigFile);
}

QByteArray readSkinName() {
    return readSettingString("SkinName", kDefaultSkinName);
}

void writeSkinName(const QByteArray& name) {
    writeSettingString("SkinName", name);
}

void loadAppSettings() {
    for (const FlagKey& f : kFlags)
        AppSettings.*f.field = readSettingBool(f.key, f.defaultValue);
    AppSettings.DefPort = readSettingInt("DefPort", kDefaultPort);
}

void saveAppSettings() {
    for (const FlagKey& f : kFlags)
        writeSettingBool(f.key, AppSettings.*f.field);
    writeSettingInt("DefPort", AppSettings.DefPort);
}
