// The archive file: any bytes left in archive.ini, then received entries appended to it.

#include "fuzz_support.h"

#include "messaging/archive_file.h"
#include "messaging/archive_text.h"

#include <QList>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const QString kFile = QStringLiteral("archive.ini");

bool breaksAreCrLf(const QByteArray& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            return false;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    }
    return true;
}

// Opens the file as a start of the program does and waits for the check of its line breaks.
void openChecked(ArchiveFile& file) {
    file.open();
    while (file.isChecking())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// The one place that knows the archive's interface: opens the file, then appends each message
// as the program does on reception; gives the bytes the file must hold.
QByteArray openAndAppend(const QByteArray& content, const QList<QByteArray>& messages) {
    writeScratchFile(kFile, content);
    ArchiveFile file(kFile);
    openChecked(file);
    // Every byte is kept, a NUL included; only line breaks are made CR LF.
    QByteArray text = normaliseLineBreaks(content);
    fuzzCheck(readScratchFile(kFile) == text, "the start-up check keeps every byte");
    fuzzCheck(breaksAreCrLf(text), "line breaks are CR LF after the check");
    for (const QByteArray& message : messages) {
        const QByteArray entry = archiveEntry("12:34:56", "PC-07", cutAtNul(message));
        text +=
            appendedBytes(QByteArrayView(text).last(std::min<qsizetype>(text.size(), 4)), entry);
        file.appendEntry(entry);
        fuzzCheck(readScratchFile(kFile) == text, "the file holds the old bytes and the entries");
    }
    file.finish();
    fuzzCheck(readScratchFile(kFile) == text, "the end of the run writes nothing more");
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QByteArray content = takeBytes(in, 4096);
    QList<QByteArray> messages;
    while (in.remaining_bytes() > 0 && messages.size() < 4)
        messages.append(takeBytes(in, 512));

    const QByteArray text = openAndAppend(content, messages);
    // The next run keeps what this one stored.
    ArchiveFile again(kFile);
    openChecked(again);
    fuzzCheck(readScratchFile(kFile) == normaliseLineBreaks(text), "the next run keeps it");
    if (text.size() <= 4096)
        fuzzCheck(!readingViewText(text).isNull() || text.isEmpty(), "the view shows the text");
    return 0;
}
