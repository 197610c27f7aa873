/*
 * Tests the ignore-list window TIgnorF against an ignorlist.ini file in a fresh temporary
 * directory for each test. They cover loading at construction, adding names without regard to
 * case, deleting selected rows, saving with CRLF line endings, and reporting errors through
 * recorded message boxes. A second fixture installs a scripted network provider, so the tree of
 * workgroups and computers can be filled, held partway through a walk and released. That fixture
 * also checks the button and the double click that copy a computer name into the list. Later tests
 * drive typing, Enter and the three ways of closing, and check that after every close the list
 * matches the file whenever one exists.
 */
#include "windows/ignorf.h"

#include "platform/exceptions.h"
#include "platform/services.h"
#include "support/doubles.h"
#include "support/scripted_net_resources.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

// Each test gets its own temporary directory, and file() gives the path inside it that the form
// reads, as the loading test shows.
class IgnorFTest : public ::testing::Test {
protected:
    InTempDir dir;
    QString file() const { return dir.path(QStringLiteral("ignorlist.ini")); }
};

TEST_F(IgnorFTest, LoadsTheFileAtCreation) {
    // Both LF and CRLF end an entry and the "\r" is dropped, so this content gives four entries,
    // including the blank line.
    writeFile(file(), "pc-07\nPC-07\r\n\r\nPC-09");
    TIgnorF form;
    EXPECT_EQ(form.entries(), (LineList{"pc-07", "PC-07", "", "PC-09"})); // duplicates kept
    EXPECT_TRUE(form.Contains("PC-09"));
    EXPECT_TRUE(form.Contains("")); // the empty line is an entry
    // Loading a readable file shows no message box.
    EXPECT_TRUE(testBoxes().all().empty());
}

TEST_F(IgnorFTest, AddDeleteAndSave) {
    TIgnorF form;
    // The new directory holds no file yet.
    EXPECT_TRUE(form.entries().isEmpty()); // no file: empty list
    EXPECT_TRUE(form.AddIfAbsent("PC-07"));
    // Names are compared without regard to case, so "pc-07" is refused after "PC-07". "pc-07.lan"
    // has different text and is accepted.
    EXPECT_FALSE(form.AddIfAbsent("pc-07"));
    EXPECT_TRUE(form.AddIfAbsent("PC-08"));
    EXPECT_TRUE(form.AddIfAbsent("pc-07.lan"));
    EXPECT_EQ(form.entries(), (LineList{"PC-07", "PC-08", "pc-07.lan"}));

    // Rows 0 and 2 go in a single DeleteSelected call, which leaves only the middle row.
    form.IgnorList->item(0)->setSelected(true);
    form.IgnorList->item(2)->setSelected(true);
    form.DeleteSelected();
    EXPECT_EQ(form.entries(), (LineList{"PC-08"}));
    form.DeleteSelected(); // nothing selected
    EXPECT_EQ(form.entries(), (LineList{"PC-08"}));

    form.Save();
    // Save writes each entry followed by CRLF.
    EXPECT_EQ(readFile(file()), QByteArray("PC-08\r\n"));
    form.IgnorList->item(0)->setSelected(true);
    form.DeleteSelected();
    form.Save();
    // Saving an empty list still leaves the file in place, at zero bytes, instead of removing it.
    EXPECT_TRUE(QFileInfo::exists(file()));
    EXPECT_EQ(QFileInfo(file()).size(), 0);
}

// Deletion works by row, so removing the selected second copy keeps the first, and a lower-case
// lookup still finds it.
TEST_F(IgnorFTest, DeletingOneOfTwoEqualEntriesKeepsTheOther) {
    writeFile(file(), "PC-07\r\nPC-07\r\n");
    TIgnorF form;
    form.IgnorList->item(1)->setSelected(true);
    form.DeleteSelected();
    EXPECT_TRUE(form.Contains("pc-07"));
}

// LoadIfExists replaces the list with the file's contents only when the file exists. With no file,
// the unsaved addition stays.
TEST_F(IgnorFTest, LoadIfExistsTakesBackUnsavedChangesOnlyWhenTheFileExists) {
    TIgnorF form;
    form.AddIfAbsent("PC-07");
    form.LoadIfExists(); // no file: unchanged
    EXPECT_TRUE(form.Contains("PC-07"));
    writeFile(file(), "PC-01\r\n");
    form.LoadIfExists();
    EXPECT_EQ(form.entries(), (LineList{"PC-01"}));
}

TEST_F(IgnorFTest, UnreadableFileShowsTheErrorAndStartsEmpty) {
    // A directory at the list's path exists but cannot be opened as a file, which forces a read
    // error.
    ASSERT_TRUE(QDir(dir.dir()).mkdir(QStringLiteral("ignorlist.ini")));
    TIgnorF form;
    // The constructor reports the error in a box that names the file, then starts with an empty
    // list instead of failing.
    EXPECT_EQ(testBoxes().errors(), QStringList{QStringLiteral("Cannot open file ignorlist.ini.")});
    EXPECT_TRUE(form.entries().isEmpty());
    // Saving to the same path throws EFCreateError rather than showing a box.
    EXPECT_THROW(form.Save(), EFCreateError);
}

namespace {

// The window over a scripted network; waits for any walk still running before the provider goes.
class IgnorFTreeTest : public IgnorFTest {
protected:
    // Any held step is released first, because a walk paused by holdAt would never go idle. Only
    // after the walk is idle is the provider reset, so no running walk uses a destroyed provider.
    ~IgnorFTreeTest() override {
        net().release();
        waitUntil([&] { return net().idle(); });
        services().netResources.reset();
    }
    // Valid only after install(). With any other provider, the reference cast throws
    // std::bad_cast.
    ScriptedNetResources& net() {
        return dynamic_cast<ScriptedNetResources&>(*services().netResources);
    }
    void install(ScriptedEntry root) {
        services().netResources = std::make_unique<ScriptedNetResources>(std::move(root));
    }
    // A walk counts as finished once the root has been closed at least `walks` times and refresh
    // is enabled again, since the form disables refresh while walking. Returns false on timeout.
    bool walksFinished(TIgnorF& form, std::size_t walks) {
        return waitUntil(
            [&] { return net().count("close root") >= walks && form.refreshb->isEnabled(); });
    }
    // Searches every level for the exact text and returns the first match, or null when nothing
    // matches.
    static QTreeWidgetItem* node(TIgnorF& form, const QString& text) {
        const auto found = form.TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
};

} // namespace

TEST_F(IgnorFTreeTest, ShowingAndRefreshingWalkTheNetworkIntoTheTree) {
    // One workgroup with two servers and one empty workgroup. The walk pauses when it opens WG.
    install(netRoot({domain("WG", {server("\\\\PC-07"), server("\\\\PC-08")}), domain("EMPTY")}));
    net().holdAt("open WG");
    TIgnorF form;
    form.show();
    ASSERT_TRUE(waitUntil([&] { return net().held(); }));
    // A condition that is never true just runs the event loop for the given timeout while the walk
    // is held.
    waitUntil([] { return false; }, 20);
    EXPECT_FALSE(form.refreshb->isEnabled()); // disabled while the walk runs
    net().release();
    ASSERT_TRUE(walksFinished(form, 1));
    // Both workgroups become top-level items. WG holds its two servers and is expanded.
    ASSERT_EQ(form.TreeView1->topLevelItemCount(), 2);
    EXPECT_EQ(form.TreeView1->topLevelItem(0)->childCount(), 2);
    EXPECT_TRUE(form.TreeView1->topLevelItem(0)->isExpanded());

    form.refreshb->click();
    ASSERT_TRUE(walksFinished(form, 2));
    // A refresh empties the tree before refilling it, so the count stays 2 instead of 4.
    EXPECT_EQ(form.TreeView1->topLevelItemCount(), 2); // refilled, not appended to

    form.hide();
    // The walk counts go 1, 2, 3, so hiding and showing again starts one more walk.
    form.show(); // every showing walks again
    EXPECT_TRUE(walksFinished(form, 3));
}

TEST_F(IgnorFTreeTest, AddsSelectedComputersButNotWorkgroups) {
    // The file holds pc-08 in lower case, so adding \\PC-08 later counts as a duplicate.
    writeFile(file(), "pc-08\r\n");
    install(netRoot({domain("WG", {server("\\\\PC-07"), server("\\\\PC-08")})}));
    TIgnorF form;
    // The add button starts disabled, and only a click on a tree item enables it.
    EXPECT_FALSE(form.sButton1->isEnabled());
    form.show();
    ASSERT_TRUE(walksFinished(form, 1));

    form.sButton1Click(); // nothing selected
    form.TreeView1Click();
    EXPECT_FALSE(form.sButton1->isEnabled());

    // A double click on a leaf takes the computer name without the backslashes.
    QTreeWidgetItem* pc07 = node(form, QStringLiteral("\\\\PC-07"));
    ASSERT_NE(pc07, nullptr);
    const QPoint at = form.TreeView1->visualItemRect(pc07).center();
    // A real mouse click on the item's centre enables the add button, unlike the direct handler
    // call made while nothing was selected.
    QTest::mouseClick(form.TreeView1->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(form.sButton1->isEnabled());
    QTest::mouseDClick(form.TreeView1->viewport(), Qt::LeftButton, {}, at);
    // The leading backslashes are stripped and the name is appended after the entry loaded from
    // the file.
    EXPECT_EQ(form.entries(), (LineList{"pc-08", "PC-07"}));

    // The same name in another case is not added twice; a workgroup is not a computer.
    node(form, QStringLiteral("\\\\PC-08"))->setSelected(true);
    // PC-08 matches the loaded pc-08 without regard to case, so nothing is added.
    form.sButton1->click();
    node(form, QStringLiteral("WG"))->setSelected(true);
    // WG is a workgroup node, so neither the button nor the double-click handler adds it.
    form.sButton1->click();
    form.TreeView1DblClick();
    EXPECT_EQ(form.entries(), (LineList{"pc-08", "PC-07"}));

    // With the tree empty, the add button must add nothing and must not fail.
    form.TreeView1->clear(); // as a refresh empties it
    form.sButton1->click();
    EXPECT_EQ(form.entries(), (LineList{"pc-08", "PC-07"}));
    EXPECT_TRUE(form.sButton1->isEnabled()); // nothing disables it again
}

namespace {
// A letter that has no key of its own on the test keyboard.
void typeLetter(QWidget* w, const QString& letter) {
    // Key_unknown carrying text delivers the character only as typed text, so letters without a
    // key code can still be typed.
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, letter, Qt::NoModifier);
}
} // namespace

TEST_F(IgnorFTest, TypedNamesGoInUpperCaseAndEnterAddsThem) {
    TIgnorF form;
    form.showAndActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(form.Adre->hasFocus()); // the show handler focuses the entry
    QTest::keyClicks(form.Adre, QStringLiteral("pc-07 "));
    typeLetter(form.Adre, QStringLiteral("ж"));
    // Lower-case input, including the non-Latin letter, appears in upper case as it is typed.
    EXPECT_EQ(form.Adre->text(), QStringLiteral("PC-07 Ж"));
    QTest::keyClick(form.Adre, Qt::Key_Return);
    // Enter adds the field's text in the list's byte form, clears the field and leaves focus on
    // it.
    EXPECT_EQ(form.entries(), (LineList{"PC-07 \xC6"}));
    EXPECT_TRUE(form.Adre->text().isEmpty());
    EXPECT_TRUE(form.Adre->hasFocus());
    // Both Return and Enter are handled, and an empty field adds nothing.
    QTest::keyClick(form.Adre, Qt::Key_Enter); // empty: nothing added
    QTest::keyClicks(form.Adre, QStringLiteral("Pc-07 "));
    typeLetter(form.Adre, QStringLiteral("ж"));
    // Mixed-case input upper-cases to the same name, so AddB refuses it but still clears the
    // field.
    form.AddB->click(); // the same name: not again
    EXPECT_EQ(form.entries(), (LineList{"PC-07 \xC6"}));
    EXPECT_TRUE(form.Adre->text().isEmpty());

    form.AddIfAbsent("A");
    form.AddIfAbsent("B");
    // All three rows are selected, so a single DelB click empties the list.
    for (int row : {0, 1, 2})
        form.IgnorList->item(row)->setSelected(true);
    form.DelB->click();
    EXPECT_TRUE(form.entries().isEmpty());
}

namespace {

enum class ClosePath { Ok, Cancel, TitleBar };
enum class FileAtStart { Present, Absent };

// One row of the close table: how the window is closed, whether the file exists at the start, and
// the expected list and file bytes afterwards.
struct CloseCase {
    ClosePath path;
    FileAtStart file;
    LineList listAfter;
    QByteArray fileAfter; // empty: no file
};

} // namespace

TEST_F(IgnorFTest, EveryCloseLeavesTheListEqualToTheFileWhenThereIsOne) {
    // Ok saves the added PC-02. Cancel and the title bar reload the file, which drops PC-02 when a
    // file exists. With no file, the reload leaves the list alone and nothing is written.
    const CloseCase cases[] = {
        {ClosePath::Ok, FileAtStart::Present, {"PC-01", "PC-02"}, "PC-01\r\nPC-02\r\n"},
        {ClosePath::Ok, FileAtStart::Absent, {"PC-02"}, "PC-02\r\n"},
        {ClosePath::Cancel, FileAtStart::Present, {"PC-01"}, "PC-01\r\n"},
        {ClosePath::Cancel, FileAtStart::Absent, {"PC-02"}, {}}, // kept for the run, unsaved
        {ClosePath::TitleBar, FileAtStart::Present, {"PC-01"}, "PC-01\r\n"},
        {ClosePath::TitleBar, FileAtStart::Absent, {"PC-02"}, {}},
    };
    for (const CloseCase& c : cases) {
        // Puts the case's index in the trace, so a failure names the row.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        // The directory is shared across the loop, so each case resets the file first.
        QFile::remove(file());
        if (c.file == FileAtStart::Present)
            writeFile(file(), "PC-01\r\n");
        TIgnorF form;
        form.showAndActivate();
        form.AddIfAbsent("PC-02");
        switch (c.path) {
        case ClosePath::Ok:
            form.OkB->click();
            break;
        case ClosePath::Cancel:
            form.CancelB->click();
            break;
        case ClosePath::TitleBar:
            form.close();
            break;
        }
        EXPECT_FALSE(form.isVisible());
        // The flag is clear after every path, so the next close starts from the same state.
        EXPECT_FALSE(form.CloseInProgress);
        EXPECT_EQ(form.entries(), c.listAfter);
        EXPECT_EQ(QFileInfo::exists(file()), !c.fileAfter.isEmpty());
        if (!c.fileAfter.isEmpty()) {
            EXPECT_EQ(readFile(file()), c.fileAfter);
        }
        // Reopening must still work after each kind of close.
        form.showAndActivate(); // reopens as usual
        EXPECT_TRUE(form.isVisible());
    }
    // No close path showed any message box.
    EXPECT_TRUE(testBoxes().all().empty());
}

TEST_F(IgnorFTest, AFailedSaveOrReloadKeepsTheWindowOpen) {
    // The directory makes both saving and reloading fail.
    ASSERT_TRUE(QDir(dir.dir()).mkdir(QStringLiteral("ignorlist.ini")));
    TIgnorF form;
    // Drops the box shown at construction, so the error counts below start at zero.
    testBoxes().clear();
    form.showAndActivate();
    form.AddIfAbsent("PC-02");

    // Ok's save fails, so one error box is shown and the window stays open.
    form.OkB->click();
    EXPECT_EQ(testBoxes().errors().size(), 1);
    EXPECT_TRUE(form.isVisible());

    form.CancelB->click(); // the reload fails too
    EXPECT_EQ(testBoxes().errors().size(), 2);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.CloseInProgress);
    // The failed reload leaves the unsaved entry in place.
    EXPECT_EQ(form.entries(), (LineList{"PC-02"}));

    ASSERT_TRUE(QDir(dir.dir()).rmdir(QStringLiteral("ignorlist.ini")));
    // With the directory gone there is no file, so the reload is a no-op that succeeds and the
    // close goes through.
    form.close(); // readable again (no file): the window goes
    EXPECT_FALSE(form.isVisible());
}
