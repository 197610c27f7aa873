/*
 * Tests the message archive: how one entry is written, how it is joined onto existing file bytes,
 * line-break normalisation, the wrapped reading view, and ArchiveFile. On open, ArchiveFile
 * rewrites the file with CR LF breaks in the background and emits checked. It then appends
 * entries, keeps one that failed to write for the next write, and refuses to write once the file
 * could not be read. Batches given to submit are flushed off the caller's thread and reported
 * through committed, which the receiving object hears on its own thread. Each file test uses
 * archive.ini in its own temporary directory.
 */
#include "messaging/archive_disk_full.h"
#include "messaging/archive_file.h"
#include "messaging/archive_text.h"
#include "platform/exceptions.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <unistd.h>

using namespace std::string_view_literals;

namespace {
QByteArray bytes(std::string_view s) {
    // Built from an explicit length so embedded NUL bytes, where a C string would end, are kept.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

// An entry is ">> ", the time, a space, the sender, CR LF, ten spaces, the text as given with its
// NULs and inner breaks, then two CR LF; an empty sender still leaves the space after the time.
TEST(ArchiveText, EntryFormat) {
    const struct {
        QByteArray sender, text, entry;
    } cases[] = {
        {"PC-07", "\xcf\xf0\xe8\xe2\xe5\xf2",
         ">> 14:05:09 PC-07\r\n          \xcf\xf0\xe8\xe2\xe5\xf2\r\n\r\n"},
        {"", "hi", ">> 14:05:09 \r\n          hi\r\n\r\n"}, // no reverse name
        {"PC-07", "one\r\ntwo", ">> 14:05:09 PC-07\r\n          one\r\ntwo\r\n\r\n"},
        {"PC-07", "", ">> 14:05:09 PC-07\r\n          \r\n\r\n"},
        {"PC-07", bytes("a\0b"sv), bytes(">> 14:05:09 PC-07\r\n          a\0b\r\n\r\n"sv)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(archiveEntry("14:05:09", c.sender, c.text), c.entry) << c.text.constData();
}

// After a tail ending in CR, LF or CR LF, or an empty one, the entry is followed by CR LF; after
// any other tail, including a final NUL, a CR LF goes before it and none after. The text is cut at
// its first NUL, and the entry's closing breaks go with it.
TEST(ArchiveText, AppendRule) {
    const QByteArray e = archiveEntry("14:05:09", "PC-07", "hi");
    const QByteArray nul = archiveEntry("14:05:09", "PC-07", bytes("ab\0cd"sv));
    const struct {
        QByteArray tail, entry, added;
    } cases[] = {
        {"", e, e + "\r\n"},
        {"\r\n", e, e + "\r\n"}, // two empty lines between entries
        {"\n", e, e + "\r\n"},   // a bare break is a line break too
        {"\r", e, e + "\r\n"},
        {"old line", e, "\r\n" + e},                    // a file without a final break
        {"", nul, ">> 14:05:09 PC-07\r\n          ab"}, // cut at the NUL, breaks included
        {"ab", e, "\r\n" + e},                          // the next one on a new line
        {bytes("\0"sv), e, "\r\n" + e},                 // a NUL at the end ends no line
    };
    for (const auto& c : cases)
        EXPECT_EQ(appendedBytes(c.tail, c.entry), c.added) << c.tail.constData();
}

// Lone LF and lone CR each become CR LF, and LF followed by CR counts as two breaks, so "d\n\re"
// gives d CR LF CR LF e.
TEST(ArchiveText, LineBreaksAndView) {
    const QByteArray raw = "a\nb\rc\r\nd\n\re\r";
    const QByteArray normal = "a\r\nb\r\nc\r\nd\r\n\r\ne\r\n";
    EXPECT_EQ(normaliseLineBreaks(raw), normal);
    EXPECT_EQ(normaliseLineBreaks(normal), normal);
    // In pieces of any size, a CR LF split between two of them included.
    for (qsizetype cut = 0; cut <= raw.size(); ++cut) {
        LineBreakNormaliser n;
        QByteArray out;
        n.feed(raw.first(cut), out);
        n.feed(raw.sliced(cut), out);
        n.finish(out);
        EXPECT_EQ(out, normal) << cut;
        EXPECT_TRUE(n.changed());
    }
    // A CR LF split across two feeds is still no change.
    LineBreakNormaliser unchanged;
    QByteArray out;
    unchanged.feed("a\r", out);
    unchanged.feed("\nb", out);
    unchanged.finish(out);
    EXPECT_FALSE(unchanged.changed());
    // Every break becomes one \n, and each byte decodes to one character, 0xCF giving the expected
    // П.
    EXPECT_EQ(viewText("a\r\nb\rc\nd\xcf"), QStringLiteral("a\nb\nc\ndП"));
}

// A line longer than kViewLineLimit is split; a piece ends after its last space, but the ten-space
// indent is not used. In the w case, w is k - 4 characters, so "end" plus w is k - 1 and the next
// "end" goes on a new line.
TEST(ArchiveText, LongLinesAreViewedInPieces) {
    const auto q = [](const char16_t* t) { return QString::fromUtf16(t); };
    const qsizetype k = kViewLineLimit;
    const QString a(k, u'a');
    const QString w = QString(k - 10, u'w') + q(u" tail "); // a piece ends after its last space
    const struct {
        QByteArray text;
        QString view;
    } cases[] = {
        {"a\r\nb\r\n", q(u"a\nb\n")},
        {a.toLatin1(), a}, // at the limit: one line
        {(a + a + q(u"ab")).toLatin1(), a + u'\n' + a + u'\n' + q(u"ab")},
        {(w + q(u"end") + w + q(u"end")).toLatin1() + "\r\n",
         w + u'\n' + q(u"end") + w + q(u"\nend\n")},
        {"          " + a.toLatin1(), q(u"          ") + a.first(k - 10) + u'\n' + a.last(10)},
        {"\xcf\r\n" + (a + a).toLatin1() + "\r\n\r\n", q(u"П\n") + a + u'\n' + a + q(u"\n\n")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readingViewText(c.text), c.view) << c.text.left(20).constData();
}

class ArchiveFileTest : public ::testing::Test {
protected:
    InTempDir dir;
    QString file() const { return dir.path(QStringLiteral("archive.ini")); }
    static QByteArray entry(const char* text) { return archiveEntry("14:05:09", "PC-07", text); }
    // Opens the file as at start-up and waits until its check is over.
    static void openChecked(ArchiveFile& archive) {
        QSignalSpy checked(&archive, &ArchiveFile::checked);
        archive.open();
        if (QFileInfo::exists(archive.path())) {
            ASSERT_TRUE(checked.wait(10000));
        }
    }
    // 200 KiB from a fixed linear congruential generator, keeping the top byte of each state, so
    // every run gets the same arbitrary bytes.
    QByteArray noise() const {
        QByteArray n(200 * 1024, Qt::Uninitialized);
        quint32 x = 12345;
        for (char& c : n) {
            x = x * 1103515245 + 12345;
            c = static_cast<char>(x >> 24);
        }
        return n;
    }
};

// For each starting file, open rewrites breaks to CR LF, appendEntry adds the entry as
// appendedBytes says, and finish changes no byte.
TEST_F(ArchiveFileTest, LoadAndAppendCases) {
    const QByteArray e = entry("new");
    const QByteArray n = noise();
    const struct {
        const char* what;
        QByteArray file, after;
    } cases[] = {
        {"crlf kept", "a\r\nb\r\n", "a\r\nb\r\n" + e + "\r\n"},
        {"lf only", "a\nb\n", "a\r\nb\r\n" + e + "\r\n"},
        {"lone cr", "a\rb", "a\r\nb\r\n" + e},
        {"no final break", "a\r\nb", "a\r\nb\r\n" + e},
        {"nul inside", bytes("a\r\nb\0c\r\n"sv), bytes("a\r\nb\0c\r\n"sv) + e + "\r\n"},
        {"nul inside, lf", bytes("a\nb\0c\n"sv), bytes("a\r\nb\0c\r\n"sv) + e + "\r\n"},
        {"empty", "", e + "\r\n"},
        {"noise", n, normaliseLineBreaks(n) + appendedBytes(normaliseLineBreaks(n), e)},
    };
    for (const auto& c : cases) {
        writeFile(file(), c.file);
        ArchiveFile archive;
        openChecked(archive);
        // Start-up makes the line breaks CR LF and keeps every other byte.
        EXPECT_EQ(readFile(file()), normaliseLineBreaks(c.file)) << c.what;
        archive.appendEntry(e);
        EXPECT_EQ(readFile(file()), c.after) << c.what;
        archive.finish();
        EXPECT_EQ(readFile(file()), c.after) << c.what;
        EXPECT_FALSE(archive.isProtected());
    }
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.dir()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// Open does not create a missing file: finish makes it empty, and otherwise the first entry
// creates it. The NUL entry stops at "t" without closing breaks, so the third entry starts on a
// new line.
TEST_F(ArchiveFileTest, MissingFileIsCreatedByTheFirstEntryOrAtExit) {
    {
        ArchiveFile archive;
        openChecked(archive);
        EXPECT_FALSE(QFileInfo::exists(file()));
        archive.finish();
        EXPECT_EQ(readFile(file()), QByteArray());
    }
    QFile::remove(file());
    ArchiveFile archive;
    openChecked(archive);
    archive.appendEntry(entry("one"));
    archive.appendEntry(archiveEntry("14:05:09", "PC-07", bytes("t\0wo"sv)));
    archive.appendEntry(entry("three"));
    EXPECT_EQ(readFile(file()),
              entry("one") + "\r\n" + ">> 14:05:09 PC-07\r\n          t" + "\r\n" + entry("three"));
}

// finish leaves a file that already holds every entry alone: modification and metadata change
// times are unchanged.
TEST_F(ArchiveFileTest, ExitWritesNothingWhenTheFileHoldsEverything) {
    writeFile(file(), "old\r\n");
    ArchiveFile archive;
    openChecked(archive);
    archive.appendEntry(entry("new"));
    const QFileInfo before(file());
    archive.finish();
    const QFileInfo after(file());
    EXPECT_EQ(readFile(file()), "old\r\n" + entry("new") + "\r\n");
    EXPECT_EQ(after.lastModified(), before.lastModified());
    EXPECT_EQ(after.fileTime(QFileDevice::FileMetadataChangeTime),
              before.fileTime(QFileDevice::FileMetadataChangeTime)); // not replaced
}

TEST_F(ArchiveFileTest, EntriesDuringTheStartUpRewriteAreKept) {
    // Whether the entries land before or after the rewrite, they follow the old text.
    QByteArray old;
    // Twenty thousand LF lines make the rewrite long enough that the first entry may land before
    // or after it.
    for (int i = 0; i < 20000; ++i)
        old += "line " + QByteArray::number(i) + "\n";
    writeFile(file(), old);
    ArchiveFile archive;
    QSignalSpy checked(&archive, &ArchiveFile::checked);
    archive.open();
    archive.appendEntry(entry("during"));
    ASSERT_TRUE(checked.wait(10000));
    archive.appendEntry(entry("after"));
    EXPECT_EQ(readFile(file()),
              normaliseLineBreaks(old) + entry("during") + "\r\n" + entry("after") + "\r\n");
}

// A clear issued during the rewrite wins: the file ends empty, and the next entry follows the
// empty-file rule.
TEST_F(ArchiveFileTest, ClearEmptiesTheFileEvenDuringTheStartUpRewrite) {
    writeFile(file(), QByteArray(100000, '\n'));
    ArchiveFile archive;
    QSignalSpy checked(&archive, &ArchiveFile::checked);
    archive.open();
    archive.clear();
    ASSERT_TRUE(checked.wait(10000));
    EXPECT_EQ(readFile(file()), QByteArray()); // the rewrite did not bring the old text back
    archive.appendEntry(entry("after clearing"));
    EXPECT_EQ(readFile(file()), entry("after clearing") + "\r\n");
}

// A directory named archive.ini makes open fail; the archive then marks itself protected and every
// write throws EFCreateError, so the path is never replaced.
TEST_F(ArchiveFileTest, UnreadableFileIsNeverReplaced) {
    ASSERT_TRUE(QDir(dir.dir()).mkdir(QStringLiteral("archive.ini")));
    ArchiveFile archive;
    try {
        archive.open();
        ADD_FAILURE() << "open did not fail";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file archive.ini"));
    }
    EXPECT_TRUE(archive.isProtected());
    EXPECT_THROW(archive.appendEntry(entry("x")), EFCreateError); // not kept: say so
    EXPECT_THROW(archive.clear(), EFCreateError);
    EXPECT_THROW(archive.finish(), EFCreateError);
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

// The file already holds 7 bytes and writes are capped at 10, so the entry fails, no partial bytes
// stay behind and the entry waits; the next append writes both in order.
TEST_F(ArchiveFileTest, FailedWriteLeavesNoFragmentAndGoesWithTheNextEntry) {
    writeFile(file(), "first\r\n");
    ArchiveFile archive;
    openChecked(archive);
    {
        const FileSizeLimit full(10); // the disk is "full": even root fails
        EXPECT_THROW(archive.appendEntry(entry("second")), EFCreateError);
    }
    EXPECT_EQ(readFile(file()), QByteArray("first\r\n"));
    EXPECT_EQ(archive.waitingEntries(), 1);
    archive.appendEntry(entry("third"));
    EXPECT_EQ(readFile(file()), "first\r\n" + entry("second") + "\r\n" + entry("third") + "\r\n");
    EXPECT_EQ(archive.waitingEntries(), 0);
}

// Entries submitted while a flush runs go to disk together with the next one: one write and
// one flush for the lot, in order, each batch answered once.
TEST_F(ArchiveFileTest, EntriesQueuedDuringAFlushShareTheNextOne) {
    ArchiveFile archive;
    openChecked(archive);
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        int flushes = 0;
        bool released = false;
    };
    auto held = std::make_shared<Held>();
    // The test flush counts itself and blocks until released, so batches can be submitted while
    // the first flush is held.
    archive.setFlushForTesting([held](int fd) {
        std::unique_lock lock(held->mutex);
        ++held->flushes;
        held->changed.notify_all();
        held->changed.wait(lock, [&] { return held->released; });
        return ::fsync(fd);
    });
    // Heard on this thread, as the window hears it.
    std::vector<std::pair<quint64, bool>> committed;
    QObject receiver;
    QObject::connect(&archive, &ArchiveFile::committed, &receiver,
                     [&](quint64 upTo, bool stored) { committed.emplace_back(upTo, stored); });
    // Its flush is the one held; the wait below makes sure it has begun.
    archive.submit({entry("a")});
    {
        std::unique_lock lock(held->mutex);
        held->changed.wait(lock, [&] { return held->flushes == 1; });
    }
    // Both submits fall inside the held flush, so they share the next write and flush.
    archive.submit({entry("b"), entry("c")});
    // The returned batch number is what committed later reports as upTo.
    const ArchiveFile::Batch last = archive.submit({entry("d")});
    {
        const std::lock_guard lock(held->mutex);
        held->released = true;
        held->changed.notify_all();
    }
    // Returns once every batch is on disk; the signals are queued to this thread, so waitUntil
    // lets them be delivered.
    archive.waitForCommits();
    EXPECT_EQ(held->flushes, 2);
    EXPECT_EQ(readFile(file()), entry("a") + "\r\n" + entry("b") + "\r\n" + entry("c") + "\r\n" +
                                    entry("d") + "\r\n");
    ASSERT_TRUE(waitUntil([&] { return committed.size() == 2; }));
    // Two commits: one for the first batch, and one reporting last that answers every batch queued
    // during the held flush.
    EXPECT_EQ(committed, (std::vector<std::pair<quint64, bool>>{{1, true}, {last, true}}));
}
