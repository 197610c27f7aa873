/*
 * Shared setup and helpers for the fuzz targets. LLVMFuzzerInitialize makes one Qt core
 * application and a temporary scratch directory, and the file helpers resolve names inside that
 * directory. Every helper that reaches scratch needs that initialization to have run first.
 */
#include "fuzz_support.h"

#include "platform/profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> scratch;
} // namespace

void fuzzCheck(bool holds, const char* rule) {
    if (holds)
        return;
    std::fprintf(stderr, "Broken rule: %s\n", rule);
    // Aborting instead of returning makes libFuzzer treat the broken rule as a crash and keep the
    // input that caused it.
    std::abort();
}

const QString& fuzzScratch() {
    // The path is cached on the first call, so scratch must already exist by then.
    static const QString path = scratch->path();
    return path;
}

void writeScratchFile(const QString& name, const QByteArray& bytes) {
    QFile f(QDir(fuzzScratch()).filePath(name));
    // Truncate matters: a shorter input must not leave behind the tail of a longer earlier one.
    fuzzCheck(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "scratch file opens");
    fuzzCheck(f.write(bytes) == bytes.size(), "scratch file is written");
}

QByteArray readScratchFile(const QString& name) {
    QFile f(QDir(fuzzScratch()).filePath(name));
    // A missing or unreadable file reads as an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray takeBytes(FuzzedDataProvider& in, size_t maxLength) {
    const std::string s = in.ConsumeRandomLengthString(maxLength);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray takeRest(FuzzedDataProvider& in) {
    const std::string s = in.ConsumeRemainingBytesAsString();
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The sockets and timers need an event loop; nothing here needs a display.
    static QCoreApplication app(*argc, *argv);
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    scratch = std::make_unique<QTemporaryDir>(base + QStringLiteral("/cw-fuzz-XXXXXX"));
    fuzzCheck(scratch->isValid(), "scratch directory is made");
    // Both point at scratch so that relative file names used by the program under test land there.
    QDir::setCurrent(scratch->path());
    setSystemDirectory(scratch->path());
    return 0;
}
