// The profile files (config.ini and friends): any bytes, then a read and a write of one key.

#include "fuzz_support.h"

#include "platform/cp1251.h"
#include "platform/profile.h"

namespace {

// The name is relative, so it resolves in the scratch directory that initialization made current.
const QString kFile = QStringLiteral("fuzz.ini");

// The one place that knows the reader's interface.
QByteArray read(const QByteArray& section, const QByteArray& key, int bufferSize = 4096) {
    return readProfileString(section, key, "\x01missing", bufferSize, kFile);
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    // Names compare case-insensitively after decoding from code page 1251, so a write under one
    // spelling can land on a key written another way.
    return fromCp1251(a).compare(fromCp1251(b), Qt::CaseInsensitive) == 0;
}

// A name the program could write: one line, no brackets or '=', nothing to trim.
bool writableName(const QByteArray& name) {
    return !name.isEmpty() && name == name.trimmed() && !name.contains('[') &&
           !name.contains(']') && !name.contains('=') && !name.contains('\n') &&
           !name.contains('\r') && !name.startsWith(';');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QByteArray section = takeBytes(in, 16);
    const QByteArray key = takeBytes(in, 16);
    const QByteArray value = takeBytes(in, 64);
    const QByteArray otherSection = takeBytes(in, 16);
    const QByteArray otherKey = takeBytes(in, 16);
    // The range includes -1 and 0, so buffers with no room for even one byte of value are tried.
    const int bufferSize = in.ConsumeIntegralInRange(-1, 80);
    writeScratchFile(kFile, takeRest(in));

    const QByteArray whole = read(section, key);
    const QByteArray cut = read(section, key, bufferSize);
    // A buffer of n holds n - 1 bytes of value. With 5, the cut value is whole's first 4 bytes;
    // with 0 or -1 it is empty.
    fuzzCheck(cut == whole.left(qMax(0, bufferSize - 1)), "a small buffer gets the value's start");
    fuzzCheck(whole == whole.trimmed(), "values come trimmed");

    if (!writableName(section) || !writableName(key))
        return 0;
    // The other key is read before the write so that the check afterwards can tell whether the
    // write disturbed it.
    const QByteArray otherBefore = read(otherSection, otherKey);
    writeProfileString(section, key, value, kFile);
    QByteArray stored = value;
    // The expected value stops at the first LF, then at the first CR, and is then trimmed, so
    // "ab\r\ncd" is expected back as "ab".
    stored.truncate(stored.indexOf('\n') < 0 ? stored.size() : stored.indexOf('\n'));
    stored.truncate(stored.indexOf('\r') < 0 ? stored.size() : stored.indexOf('\r'));
    fuzzCheck(read(section, key) == stored.trimmed(), "a written value reads back");
    // When both names match, the write changed this key too, so its old value is no longer
    // expected.
    if (!(sameName(section, otherSection) && sameName(key, otherKey)))
        fuzzCheck(read(otherSection, otherKey) == otherBefore, "other keys keep their values");
    return 0;
}
