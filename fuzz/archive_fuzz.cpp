// The archive file: any bytes left in archive.ini, then received entries appended to it.

#include "fuzz_support.h"

#include "messaging/archive_file.h"
#include "messaging/archive_text.h"

#include <QList>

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

// The one place that knows the archive's interface: loads the file, then appends each
// message as the program does on reception; gives the text the archive holds.
QByteArray loadAndAppend(const QByteArray& content, const QList<QByteArray>& messages) {
    writeScratchFile(kFile, content);
    ArchiveFile file(kFile);
    QByteArray text = file.load();
    fuzzCheck(text == cutAtNul(normaliseLineBreaks(content)), "load normalises and cuts at NUL");
    fuzzCheck(!text.contains('\0') && breaksAreCrLf(text), "a loaded text is clean");
    for (const QByteArray& message : messages) {
        const QByteArray added = appendedBytes(text, archiveEntry("12:34:56", "PC-07", message));
        fuzzCheck(!added.contains('\0'), "nothing after a NUL is appended");
        text += added;
        file.append(text, added);
        fuzzCheck(readScratchFile(kFile) == text, "the file holds the archive text");
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QByteArray content = takeBytes(in, 4096);
    QList<QByteArray> messages;
    while (in.remaining_bytes() > 0 && messages.size() < 4)
        messages.append(takeBytes(in, 512));

    const QByteArray text = loadAndAppend(content, messages);
    // The next run reads back what this one kept.
    ArchiveFile again(kFile);
    fuzzCheck(again.load() == cutAtNul(normaliseLineBreaks(text)), "the next run reads it back");
    if (text.size() <= 4096)
        fuzzCheck(!readingViewText(text).isNull() || text.isEmpty(), "the view shows the text");
    return 0;
}
