// The code page 1251 codec: every byte string survives a round trip through text.

#include "fuzz_support.h"

#include "platform/cp1251.h"

#include <cstring>

namespace {

// The one place that knows the codec's interface.
QString decode(const QByteArray& bytes) {
    return fromCp1251(bytes);
}
QByteArray encode(const QString& text) {
    return toCp1251(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = decode(bytes);
    fuzzCheck(text.size() == bytes.size(), "one character per byte");
    fuzzCheck(encode(text) == bytes, "bytes survive a round trip");

    const QByteArray upper = asciiUpper(bytes);
    fuzzCheck(upper.size() == bytes.size(), "upper case keeps the length");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const char want = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        fuzzCheck(upper[i] == want, "upper case changes only a to z");
    }

    // Any text (the same bytes read as UTF-16, lone surrogates included) encodes to bytes that
    // decode to the text, its characters outside the code page as '?'.
    QString any(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(any.data(), data, static_cast<size_t>(any.size()) * sizeof(QChar));
    const QByteArray encoded = encode(any);
    fuzzCheck(encode(decode(encoded)) == encoded, "encoded text is stable");
    const QString back = decode(encoded);
    if (back.size() == any.size())
        for (qsizetype i = 0; i < any.size(); ++i)
            fuzzCheck(back[i] == any[i] || back[i] == QLatin1Char('?'),
                      "a character encodes as itself or '?'");
    return 0;
}
