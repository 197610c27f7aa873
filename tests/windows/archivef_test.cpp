/*
 * Tests the archive window against a real archive.ini in a fresh temporary directory. The file is
 * read when the form is built, each appendEntry reaches both the view and the file, and
 * FormDestroy leaves the file as the tests then read it. Message boxes are recorded by testBoxes()
 * and answered from it. LongArchiveTest writes 3000 numbered entries, one long unbroken line and a
 * Cyrillic entry before its form exists. It then shows the form at a fixed size to test scrolling,
 * following new entries, selection across screens and the find bar, whose searches report through
 * ArchiveFinder::finished.
 */
#include "windows/archivef.h"

#include "messaging/archive_disk_full.h"
#include "messaging/archive_text.h"
#include "support/doubles.h"
#include "support/test_env.h"
#include "windows/archive_find.h"
#include "windows/archive_lines.h"
#include "windows/archive_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Walks the focus chain past widgets without Tab focus, such as labels and containers, so the
// tests compare only real tab stops.
QWidget* nextTabStop(QWidget* w) {
    do
        w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
}
} // namespace

// entry() fixes the time and sender, so entries differ only by their text.
class ArchiveFTest : public ::testing::Test {
protected:
    InTempDir dir;
    QString file() const { return dir.path(QStringLiteral("archive.ini")); }
    static QByteArray entry(const char* text) { return archiveEntry("14:05:09", "PC-07", text); }
};

TEST_F(ArchiveFTest, ControlsAndTabOrder) {
    TArchiveF form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Архив сообщений > Chatterwick 2"));
    EXPECT_EQ(form.sLabel2->text(), QStringLiteral("Непрочитанные сообщения:"));
    EXPECT_EQ(form.unread->text(), QStringLiteral("0"));
    EXPECT_EQ(form.sButton1->text(), QStringLiteral("Очистить"));
    EXPECT_EQ(form.sButton2->text(), QStringLiteral("Закрыть"));
    EXPECT_TRUE(form.Archive->isReadOnly());
    EXPECT_FALSE(form.findBar->isVisibleTo(&form)); // until Ctrl+F
    // Tab goes from the close button to the clear button, then into the archive view.
    EXPECT_EQ(nextTabStop(form.sButton2), form.sButton1);
    EXPECT_EQ(nextTabStop(form.sButton1), static_cast<QWidget*>(form.Archive));
    form.showAndActivate();
    // Activation is delivered through the event loop, so focus is polled for up to two seconds
    // instead of checked at once.
    EXPECT_TRUE(waitUntil([&] { return form.sButton2->hasFocus(); }, 2000));
}

// No file exists at the start; the form shows nothing, raises no box, and FormDestroy leaves a
// zero-byte archive.ini.
TEST_F(ArchiveFTest, FirstRunWritesAnEmptyFileAtExit) {
    {
        TArchiveF form;
        EXPECT_TRUE(form.archiveText().isEmpty());
        EXPECT_TRUE(form.Archive->toPlainText().isEmpty());
        form.FormDestroy();
    }
    EXPECT_TRUE(QFileInfo::exists(file()));
    EXPECT_EQ(QFileInfo(file()).size(), 0);
    EXPECT_TRUE(testBoxes().all().empty());
}

TEST_F(ArchiveFTest, LfOnlyFileIsShownInLinesAndRewrittenOnceWithCrLf) {
    writeFile(file(), "one\ntwo\n");
    TArchiveF form;
    EXPECT_EQ(form.Archive->toPlainText(), QStringLiteral("one\ntwo\n"));
    // The rewrite to CR LF happens after construction, so the test waits first for the bytes and
    // then for isChecking() to end, and only then checks that the view was not changed by it.
    ASSERT_TRUE(waitUntil([&] { return readFile(file()) == "one\r\ntwo\r\n"; }));
    ASSERT_TRUE(waitUntil([&] { return !form.file().isChecking(); }));
    EXPECT_EQ(form.Archive->toPlainText(), QStringLiteral("one\ntwo\n"));
    form.FormDestroy();
    EXPECT_EQ(readFile(file()), QByteArray("one\r\ntwo\r\n"));
}

TEST_F(ArchiveFTest, EntriesReachViewAndFileAtOnce) {
    writeFile(file(), "old line"); // no final break: the first entry starts on a new line
    TArchiveF form;
    form.appendEntry(entry("first"));
    form.appendEntry(archiveEntry("14:05:10", "PC-08", "two\r\nlines"));
    // The explicit length 36 keeps the embedded NUL and the trailing breaks. The expected bytes
    // below show the entry stored only up to the NUL, then a CR LF.
    form.appendEntry(QByteArray(">> 14:05:11 \r\n          cut\0here\r\n\r\n", 36));
    form.appendEntry(entry("after"));
    const QByteArray expected = "old line\r\n" + entry("first") +
                                archiveEntry("14:05:10", "PC-08", "two\r\nlines") + "\r\n" +
                                ">> 14:05:11 \r\n          cut" + "\r\n" + entry("after");
    // The file is read before FormDestroy to show that each entry was written as it came, not at
    // exit.
    EXPECT_EQ(readFile(file()), expected); // before any exit
    EXPECT_EQ(form.Archive->toPlainText(), viewText(expected));
    form.FormDestroy();
    EXPECT_EQ(readFile(file()), expected);
}

TEST_F(ArchiveFTest, NulInTheFileIsShownAsAPlaceholderAndKept) {
    // The length 19 keeps the embedded NULs in the literal.
    const QByteArray old("a\r\nb\0c\r\n\0\0\0\r\nlast\r\n", 19);
    writeFile(file(), old);
    TArchiveF form;
    EXPECT_EQ(form.Archive->toPlainText(),
              QStringLiteral("a\nb\u2400c\n\u2400\u2400\u2400\nlast\n"));
    form.appendEntry(entry("new"));
    form.FormDestroy();
    // The NULs already in the file are written back unchanged, and the new entry follows them.
    EXPECT_EQ(readFile(file()), old + entry("new") + "\r\n");
}

TEST_F(ArchiveFTest, ViewAndScreenReaderReadTheFile) {
    const QByteArray text = "\xcf\xf0\xe8\xe2\xe5\xf2\r\nx\ny\rz" + QByteArray(1, '\0') + "end";
    writeFile(file(), text);
    TArchiveF form;
    form.showAndActivate();
    // The view text has every line break turned into a plain newline and each NUL into the visible
    // placeholder.
    EXPECT_EQ(form.Archive->toPlainText(), plainText(text));
    EXPECT_EQ(form.Archive->visibleText(), QStringLiteral("Привет\nx\ny\nz\u2400end"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(form.Archive);
    ASSERT_NE(a, nullptr);
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(a->state().readOnly);
    // The accessible text counts one character per file byte, so its length equals the byte count
    // and offsets match file offsets.
    EXPECT_EQ(t->characterCount(), text.size());
    EXPECT_EQ(t->text(0, t->characterCount()), shownText(text));
    int start = 0;
    int end = 0;
    // Offset 1 lies in the first line, and the returned line keeps its own CR LF.
    EXPECT_EQ(t->textAtOffset(1, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("Привет\r\n"));
    // Characters 0 to 6 are the six one-byte letters of the first line.
    t->setSelection(0, 0, 6);
    EXPECT_EQ(form.Archive->selectedText(), QStringLiteral("Привет"));
    form.Archive->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Привет"));
}

TEST_F(ArchiveFTest, UnreadableFileIsReportedAndLeftAlone) {
    // A directory under the archive's name makes every open and create fail, while the form keeps
    // working in memory.
    ASSERT_TRUE(QDir(dir.dir()).mkdir(QStringLiteral("archive.ini")));
    TArchiveF form;
    // The failed read is reported once, at construction.
    EXPECT_EQ(testBoxes().errors(), QStringList{QStringLiteral("Cannot open file archive.ini.")});
    EXPECT_TRUE(form.archiveText().isEmpty());
    form.appendEntry(entry("kept in memory"));
    form.appendEntry(entry("also in memory"));
    form.FormDestroy();
    EXPECT_TRUE(QFileInfo(file()).isDir());
    // The entries could not be stored: said once.
    EXPECT_EQ(testBoxes().errors(),
              (QStringList{QStringLiteral("Cannot open file archive.ini."),
                           QStringLiteral("Cannot create file archive.ini.")}));
}

// The counter starts at 0 and is not moved by showing the form. Clearing the archive leaves it
// alone; closing with the close button resets it to 0.
TEST_F(ArchiveFTest, UnreadCounterRules) {
    TArchiveF form;
    form.showAndActivate();
    EXPECT_EQ(form.unreadCount(), 0); // shown from the tray: unchanged
    form.setUnreadCount(form.unreadCount() + 1);
    form.setUnreadCount(form.unreadCount() + 1);
    EXPECT_EQ(form.unread->text(), QStringLiteral("2"));
    // The queued answer is used by the next question. Without one the question gets No, as
    // ClearAsksFirst relies on.
    testBoxes().answer(Answer::Yes);
    form.sButton1Click(); // clearing keeps the counter
    EXPECT_EQ(form.unread->text(), QStringLiteral("2"));
    form.sButton2->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.unread->text(), QStringLiteral("0"));
}

TEST_F(ArchiveFTest, ClearAsksFirst) {
    TArchiveF form;
    form.appendEntry(entry("a")); // creates the file: the view shows it
    EXPECT_EQ(form.Archive->toPlainText(), viewText(entry("a") + "\r\n"));
    // No answer is queued, so the question is declined and the file keeps the entry.
    form.sButton1Click(); // No
    EXPECT_EQ(readFile(file()), entry("a") + "\r\n");
    ASSERT_EQ(testBoxes().all().size(), 1u);
    const auto& box = testBoxes().all().front();
    EXPECT_EQ(box.owner, &form);
    EXPECT_EQ(box.caption, QStringLiteral("Chatterwick"));
    EXPECT_EQ(box.text, QStringLiteral("Удалить все сообщения из архива?"));

    testBoxes().answer(Answer::Yes);
    form.sButton1Click();
    EXPECT_TRUE(form.Archive->toPlainText().isEmpty());
    EXPECT_EQ(QFileInfo(file()).size(), 0); // the file follows at once
    form.appendEntry(entry("b"));
    EXPECT_EQ(form.Archive->toPlainText(), viewText(entry("b") + "\r\n"));
    form.FormDestroy();
    EXPECT_EQ(readFile(file()), entry("b") + "\r\n");
}

TEST_F(ArchiveFTest, WriteFailureIsShownOnceAndTheEntryKept) {
    TArchiveF form;
    form.appendEntry(entry("a"));
    {
        // The limit equals the current archive size for this scope only, so writing entries b and
        // c fails. Both failures produce a single error box.
        const FileSizeLimit full(static_cast<rlim_t>(form.archiveText().size()));
        form.appendEntry(entry("b"));
        form.appendEntry(entry("c"));
    }
    EXPECT_EQ(testBoxes().errors(), QStringList{QStringLiteral("Cannot create file archive.ini.")});
    // Once the limit is gone, the next write stores the kept entries b and c as well as d.
    form.appendEntry(entry("d"));
    EXPECT_EQ(readFile(file()), entry("a") + "\r\n" + entry("b") + "\r\n" + entry("c") + "\r\n" +
                                    entry("d") + "\r\n");
}

// An archive of many screens, its entries numbered from the oldest.
class LongArchiveTest : public ArchiveFTest {
protected:
    // It returns true only so it can initialise written_. Members are built in declaration order,
    // so the file exists before form's constructor reads it.
    static bool writeLongArchive(const QString& path) {
        QByteArray text;
        for (int i = 0; i < 3000; ++i)
            text += appendedBytes(text.right(1), archiveEntry("14:05:09", "PC-07",
                                                              "message " + QByteArray::number(i)));
        // One long line without spaces, wrapped over several rows and pieces.
        text += appendedBytes(text.right(1), entry(QByteArray(3 * kPieceBytes, 'w').constData()));
        text += appendedBytes(text.right(1), entry("\xd1\xef\xe0\xf1\xe8\xe1\xee")); // Спасибо
        writeFile(path, text);
        return true;
    }
    void SetUp() override {
        // A fixed size keeps the number of rows per screen the same on every run; the window must
        // be exposed before visibleText means anything.
        form.resize(411, 312);
        form.showAndActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    bool shows(const char* text) const {
        return form.Archive->visibleText().contains(QString::fromUtf8(text));
    }
    // Returns the offset carried by finished: -1 when nothing was found, -2 when no signal came
    // within ten seconds.
    qint64 findAndWait(bool older) {
        QSignalSpy done(form.finder(), &ArchiveFinder::finished);
        older ? form.findOlder() : form.findNewer();
        EXPECT_TRUE(done.wait(10000));
        return done.isEmpty() ? -2 : done.front().at(0).toLongLong();
    }
    bool written_ = writeLongArchive(file());
    TArchiveF form;
};

TEST_F(LongArchiveTest, OpensAtTheEndAndReachesTheFirstEntry) {
    EXPECT_TRUE(form.Archive->isAtEnd());
    EXPECT_TRUE(shows("Спасибо"));
    QTest::keyClick(form.Archive, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_TRUE(form.Archive->visibleText().startsWith(
        QStringLiteral(">> 14:05:09 PC-07\n          message 0\n")));
    QTest::keyClick(form.Archive, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(shows("Спасибо"));
    QScrollBar* bar = form.Archive->verticalScrollBar();
    bar->setValue(bar->minimum());
    EXPECT_TRUE(shows("message 0\n"));
    bar->setValue(bar->maximum());
    EXPECT_TRUE(form.Archive->isAtEnd());
    // Rows, pages and the wrapped line: down and up again lands where it started.
    bar->setValue(bar->maximum() / 2);
    const QString middle = form.Archive->visibleText();
    for (int i = 0; i < 5; ++i)
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    form.Archive->scrollRows(-1);
    for (int i = 0; i < 5; ++i)
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(form.Archive->visibleText(), middle);
}

TEST_F(LongArchiveTest, FollowsNewEntriesUnlessScrolledBack) {
    form.appendEntry(entry("shown"));
    // A new entry arriving while the view is at the end keeps it at the end.
    EXPECT_TRUE(form.Archive->isAtEnd());
    EXPECT_TRUE(shows("          shown"));
    form.Archive->scrollToStart();
    // After scrolling back, new entries no longer move the view.
    form.appendEntry(entry("later"));
    EXPECT_FALSE(form.Archive->isAtEnd());
    EXPECT_TRUE(shows("message 0\n"));
    form.resize(600, 400); // a resize keeps the place
    EXPECT_TRUE(shows("message 0\n"));
}

// Entries that come while the window is hidden are laid out only once it shows again; a
// reader at the end then sees the newest, one scrolled back keeps the place.
TEST_F(LongArchiveTest, GrowthWhileHiddenIsFollowedWhenShown) {
    // The first pass leaves the reader at the end; the second scrolls back first, so the two
    // expected outcomes swap.
    for (const bool scrolledBack : {false, true}) {
        if (scrolledBack)
            form.Archive->scrollToStart();
        form.hide();
        const QByteArray text = scrolledBack ? "while hidden, scrolled back" : "while hidden";
        form.appendEntry(entry(text.constData()));
        form.appendEntry(entry("and another"));
        form.showAndActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.Archive->isAtEnd(), !scrolledBack);
        EXPECT_EQ(shows("          and another"), !scrolledBack);
        EXPECT_EQ(shows("message 0\n"), scrolledBack);
    }
}

TEST_F(LongArchiveTest, SelectionAcrossScreensIsCopied) {
    QTest::keyClick(form.Archive, Qt::Key_Home, Qt::ControlModifier);
    // Ctrl+Shift+End from the start selects the whole archive, from 0 to size(), even though it
    // spans many screens.
    QTest::keyClick(form.Archive, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.Archive->selectionStart(), 0);
    EXPECT_EQ(form.Archive->selectionEnd(), form.Archive->size());
    form.Archive->setSelection(0, 0);
    QTest::mouseClick(form.Archive->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    const qint64 anchor = form.Archive->cursorPosition();
    form.Archive->scrollRows(40);
    // The shift-click lands at the same window point but 40 rows further on, so the selection runs
    // from the anchor to at least the new top offset.
    QTest::mouseClick(form.Archive->viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(10, 5));
    EXPECT_EQ(form.Archive->selectionStart(), anchor);
    EXPECT_GT(form.Archive->selectionEnd(), form.Archive->topOffset() - 1);
    // The copied selection must equal the view form of exactly those file bytes.
    EXPECT_EQ(form.Archive->selectedText(),
              viewText(form.archiveText().mid(form.Archive->selectionStart(),
                                              form.Archive->selectionEnd() -
                                                  form.Archive->selectionStart())));
}

TEST_F(LongArchiveTest, FindGoesTowardsOlderEntriesAndBack) {
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(form.findBar->isVisible());
    EXPECT_TRUE(form.findEdit->hasFocus());
    const QByteArray text = form.archiveText();
    // lastIndexOf is used because the tested strings each occur once. The trailing CR in "message
    // 299\r" keeps that entry apart from 2990 to 2999.
    const auto at = [&](const char* s) { return text.lastIndexOf(s); };
    // Searching "message 299" matches 2999 down to 2990 and then 299, eleven matches in all.
    form.findEdit->setText(QStringLiteral("MESSAGE 299")); // case ignored
    QSignalSpy done(form.finder(), &ArchiveFinder::finished);
    QTest::keyClick(form.findEdit, Qt::Key_Return);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(form.Archive->selectionStart(), at("message 2999"));
    EXPECT_TRUE(shows("message 2999"));
    EXPECT_EQ(findAndWait(true), at("message 2998"));
    EXPECT_EQ(findAndWait(false), at("message 2999"));
    EXPECT_EQ(findAndWait(true), at("message 2998"));
    // Down to the oldest, then round from the newest end.
    for (int i = 0; i < 9; ++i) // 2997 to 2990, then 299
        findAndWait(true);
    EXPECT_EQ(form.Archive->selectionStart(), at("message 299\r"));
    EXPECT_TRUE(shows("message 299\n"));
    // One more step toward older wraps to the newest match, and the status says so.
    EXPECT_EQ(findAndWait(true), at("message 2999"));
    EXPECT_EQ(form.findStatus->text(), QStringLiteral("С другого конца архива"));
    // Going newer from 2999 wraps round to the oldest match, 299.
    EXPECT_EQ(findAndWait(false), at("message 299\r"));
    // Cyrillic in any case, and what is not there.
    form.findEdit->setText(QStringLiteral("СПАСИБО"));
    // Capital Cyrillic letters typed into the field match the lower-case bytes stored in the file.
    EXPECT_EQ(findAndWait(true), at("\xd1\xef\xe0\xf1\xe8\xe1\xee"));
    form.findEdit->setText(QStringLiteral("nowhere"));
    EXPECT_EQ(findAndWait(true), -1);
    EXPECT_EQ(form.findStatus->text(), QStringLiteral("Не найдено"));
}
