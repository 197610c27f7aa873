// Line-list files (history, ignore list): any bytes a user or program may have left in one.

#include "fuzz_support.h"

#include "messaging/line_list.h"

namespace {

// The one place that knows the reader's interface: the file's entries as the program sees them.
LineList readEntries(const QByteArray& content) {
    writeScratchFile(QStringLiteral("list.ini"), content);
    return readLineList(QStringLiteral("list.ini"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const LineList entries = readEntries(content);

    fuzzCheck(entries == parseLineList(content), "the file reads as its bytes parse");
    for (const QByteArray& e : entries)
        fuzzCheck(!e.contains('\r') && !e.contains('\n') && !e.contains('\0'),
                  "no entry holds a line break or a NUL");
    // What the program writes back reads as the same entries.
    const QByteArray written = formatLineList(entries);
    fuzzCheck(parseLineList(written) == entries, "written entries read back the same");
    fuzzCheck(written.count("\r\n") == entries.size(), "one CR LF per entry");
    writeLineList(QStringLiteral("list.ini"), entries);
    fuzzCheck(readScratchFile(QStringLiteral("list.ini")) == written,
              "the file holds what is written");
    return 0;
}
