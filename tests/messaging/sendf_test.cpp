/*
 * Tests the message-sending window built on SendFixture: it loads the address history and last
 * address from files at creation and upper-cases whatever enters the address box. It also walks a
 * scripted network into a tree when shown, takes an address from a tree click, handles Enter and
 * Tab, refuses empty sends, and writes history and last address when destroyed. The SendWindow
 * fixture adds helpers that write the config file, show the window and wait for the walk, and read
 * the tree's texts. Its destructor resets the network-resources service, so a scripted network set
 * by one test does not carry into the next.
 */
#include "messaging/sendf.h"

#include "messaging/last_address.h"
#include "messaging/send_fixture.h"
#include "platform/cp1251.h"
#include "platform/services.h"
#include "support/scripted_net_resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

class SendWindow : public SendFixture {
protected:
    // Drops any scripted network resources a test installed into the shared services, so later
    // tests start without them.
    ~SendWindow() override { services().netResources.reset(); }

    // Rewrites the system config file with the section header, DontActivateServer=1 and one
    // caller-given line, each ending in CR LF; an empty line leaves just the first two.
    void setConfigKey(const QByteArray& line) {
        writeFile(env.systemPath(kConfigFile),
                  "[Chatterwick 2]\r\nDontActivateServer=1\r\n" + line + "\r\n");
    }
    // Shows the window and waits for its walk of the scripted network (three nodes).
    void showWindow() {
        // Clearing first keeps walked() false until the walk refills the tree, so the wait cannot
        // succeed on items from an earlier showing.
        sendf->TreeView1->clear();
        sendf->showAndActivate();
        // ASSERT inside a void helper returns from the helper only; the calling test records the
        // failure and keeps running.
        ASSERT_TRUE(waitUntil([&] { return walked(); }));
    }
    // The walk counts as done when the tree holds exactly three items, as the scripted networks
    // here produce, and the refresh button is enabled again.
    bool walked() const { return treeTexts().size() == 3 && sendf->refreshb->isEnabled(); }
    // Collects the column-0 text of every item depth-first, each parent before its children, which
    // is the order the expected lists use.
    QStringList treeTexts() const {
        QStringList texts;
        for (QTreeWidgetItemIterator it(sendf->TreeView1); *it; ++it)
            texts << (*it)->text(0);
        return texts;
    }
    // Returns the first item anywhere in the tree whose text matches exactly, or nullptr when none
    // does.
    QTreeWidgetItem* node(const QString& text) const {
        const auto found = sendf->TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
};

TEST_F(SendWindow, CreationTakesHistoryAndLastAddressFromTheirFiles) {
    // Each case gives the history file content, the config line carrying LastAdr, and the history
    // and address the new window must hold.
    const struct {
        const char* name;
        const char* hist; // nullptr: no file
        const char* lastAdrLine;
        LineList history;
        QByteArray address;
    } cases[] = {
        {"NoFiles", nullptr, "", {}, "LOCALHOST"},
        // Listed entries show upper case; duplicates of an edited file stay.
        {"Both",
         "pc-a\r\nPC-B\r\npc-a",
         "LastAdr=pc-\xe0\x37",
         {"PC-A", "PC-B", "PC-A"},
         "PC-\xc0\x37"},
        {"EmptyHistoryFile", "", "LastAdr=10.0.0.9", {}, "10.0.0.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first keeps one case's history from leaking into a case that wants no
        // file.
        QFile::remove(env.path(kHistoryFile));
        if (c.hist)
            writeFile(env.path(kHistoryFile), c.hist);
        setConfigKey(c.lastAdrLine);
        // A fresh window per case makes its constructor read the files just written; the lambda
        // yields the main form's client socket, or null when there is no main form.
        sendf = std::make_unique<TSendF>(AppSettings, [] { return Form1 ? Form1->cs : nullptr; });
        EXPECT_EQ(sendf->history(), c.history);
        EXPECT_EQ(sendf->address(), c.address);
        // No message box of any kind may appear while loading; on failure the error boxes are
        // printed joined by '|'.
        EXPECT_TRUE(testBoxes().all().empty()) << testBoxes().errors().join(u'|').toStdString();
    }
    // These checks run on the last window the loop created.
    EXPECT_EQ(sendf->windowTitle(), QStringLiteral("Отправка сообщения > Chatterwick 2"));
    EXPECT_EQ(sendf->clientSize(), QSize(444, 290));
    EXPECT_EQ(sendf->sSystemMenu->ItemClose->text(), QStringLiteral("Закрыть"));
}

TEST_F(SendWindow, AddressBoxShowsUpperCaseWhateverPutsTextThere) {
    start();
    sendf->showAndActivate();
    // The combo box's own line edit is used to place the cursor directly.
    QLineEdit* edit = sendf->adre->lineEdit();
    edit->clear();
    QTest::keyClicks(sendf->adre, QStringLiteral("pc-"));
    // A Cyrillic letter as a keyboard layout delivers it.
    QKeyEvent cyrillic(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ф"));
    QApplication::sendEvent(sendf->adre, &cyrillic);
    QTest::keyClicks(sendf->adre, QStringLiteral("7.lan"));
    EXPECT_EQ(sendf->adre->currentText(), QStringLiteral("PC-Ф7.LAN"));
    // Typing in the middle keeps the cursor where it was.
    edit->setCursorPosition(2);
    QTest::keyClicks(sendf->adre, QStringLiteral("x"));
    EXPECT_EQ(sendf->adre->currentText(), QStringLiteral("PCX-Ф7.LAN"));
    EXPECT_EQ(edit->cursorPosition(), 3);

    // Text set by code rather than typed is upper-cased too, as address() shows.
    sendf->adre->setEditText(QStringLiteral("server-9"));
    EXPECT_EQ(sendf->address(), QByteArray("SERVER-9"));
    // History entries get the same upper-casing; a non-ASCII byte becomes its upper-case byte in
    // the code page.
    sendf->setHistory({"alpha", "b\xe5ta"});
    EXPECT_EQ(sendf->history(), (LineList{"ALPHA", "B\xc5TA"}));
    // A letter whose capital the code page lacks stays as it is rather than turning into '?'.
    sendf->setAddress("mu\xb5");
    EXPECT_EQ(sendf->address(), QByteArray("MU\xb5"));
}

TEST_F(SendWindow, ShowingWalksTheNetworkFocusesTheTextAndResetsTheCheckBox) {
    // One network N holding group WG1 with one server, and an empty group EMPTY; the tree shows
    // the three nodes below the network.
    services().netResources = std::make_unique<ScriptedNetResources>(
        netRoot({network("N", {domain("WG1", {server("\\\\PC-07")}), domain("EMPTY")})}));
    start();
    // Set after start(), because each showing reads the setting to set the check box.
    AppSettings.AlwaysNetSend = true;
    showWindow();
    EXPECT_EQ(treeTexts(), (QStringList{u"WG1"_s, u"\\\\PC-07"_s, u"EMPTY"_s}));
    EXPECT_TRUE(sendf->NSCheck->isChecked());
    EXPECT_TRUE(waitUntil([&] { return sendf->msge->hasFocus(); }));

    // The user's choice lasts until the next showing only.
    sendf->NSCheck->setChecked(false);
    sendf->close();
    showWindow();
    EXPECT_TRUE(sendf->NSCheck->isChecked());
    AppSettings.AlwaysNetSend = false;
    sendf->close();
    showWindow();
    EXPECT_FALSE(sendf->NSCheck->isChecked());

    // Showing a window already on screen runs no new walk.
    sendf->TreeView1->clear();
    sendf->showAndActivate();
    QTest::qWait(50);
    EXPECT_TRUE(treeTexts().isEmpty());
    sendf->refreshb->click();
    EXPECT_TRUE(waitUntil([&] { return walked(); }));
}

TEST_F(SendWindow, TreeClickTakesTheComputerNameOfALeafOnly) {
    services().netResources = std::make_unique<ScriptedNetResources>(
        netRoot({network("N", {domain("WG1", {server("\\\\pc-07")}), domain("EMPTY")})}));
    start();
    showWindow();
    // Each case resets the address to BEFORE, clicks one tree node or none, and gives the address
    // expected afterwards.
    const struct {
        const char* node; // nullptr: nothing selected
        QByteArray address;
    } cases[] = {
        {"WG1", "BEFORE"},      // a group with computers below it
        {"\\\\pc-07", "PC-07"}, // a computer: its bare name
        {"EMPTY", "EMPTY"},     // a group without computers is a leaf too
        {nullptr, "BEFORE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node ? c.node : "(none)");
        sendf->setAddress("BEFORE");
        // Clearing the selection lets the nullptr case call the click handler with nothing
        // selected.
        sendf->TreeView1->clearSelection();
        if (c.node) {
            QTreeWidgetItem* item = node(QString::fromLatin1(c.node));
            ASSERT_NE(item, nullptr);
            // Mouse events go to the viewport, so the click lands at the centre of the item's
            // visible rectangle there.
            const QRect rect = sendf->TreeView1->visualItemRect(item);
            QTest::mouseClick(sendf->TreeView1->viewport(), Qt::LeftButton, {}, rect.center());
        } else {
            // With no item to click, the handler is called directly; it must leave BEFORE
            // untouched.
            sendf->TreeView1Click();
        }
        // Only leaves change the address: the server's leading backslashes are dropped and the
        // name upper-cased, while the group with a child keeps BEFORE.
        EXPECT_EQ(sendf->address(), c.address);
    }
}

TEST_F(SendWindow, EnterInTheAddressBoxMovesToTheTextAndSendsNothing) {
    start();
    sendf->showAndActivate();
    // The text is set first so the Enter that follows would have something to send.
    sendf->setMessageText("hello");
    sendf->adre->setFocus();
    ASSERT_TRUE(waitUntil([&] { return sendf->adre->hasFocus(); }));
    // Keys go to the box itself, as the keyboard delivers them.
    QTest::keyClick(sendf->adre, Qt::Key_Return);
    EXPECT_TRUE(sendf->msge->hasFocus());
    EXPECT_TRUE(sendf->isVisible());
    EXPECT_TRUE(sendf->history().isEmpty());
    EXPECT_EQ(resolver.hostQueries().size(), 0);

    // Tab walks address, text, send button; the text box takes no tab characters.
    QTest::keyClick(sendf->msge, Qt::Key_Tab);
    EXPECT_TRUE(sendf->sendb->hasFocus());
    EXPECT_EQ(sendf->messageText(), QByteArray("hello"));
}

TEST_F(SendWindow, EmptyTextOrAddressIsRefusedWithOneNotice) {
    start();
    const struct {
        const char* name;
        QByteArray address;
        QByteArray text;
    } cases[] = {{"NoText", "PC-A", ""}, {"NoAddress", "", "hi"}, {"Neither", "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testBoxes().clear();
        sendf->showAndActivate();
        // Each case must give exactly one information box with the same notice, keep the window
        // and the text, add no history and leave the send queue idle.
        send(c.address, c.text);
        EXPECT_EQ(testBoxes().informations(),
                  QStringList{QStringLiteral("Следует ввести адрес и текст для отправки!")});
        EXPECT_EQ(testBoxes().all().size(), 1u);
        EXPECT_TRUE(sendf->isVisible());
        EXPECT_TRUE(sendf->history().isEmpty());
        EXPECT_EQ(sendf->messageText(), c.text);
        EXPECT_TRUE(sendf->sendQueue->Idle());
    }
}

TEST_F(SendWindow, ExitWritesHistoryAndWhateverTheAddressBoxHolds) {
    start();
    // In the default state, destroying writes a history file that exists but is empty, and
    // LOCALHOST as the last address.
    sendf->FormDestroy();
    EXPECT_TRUE(QFile::exists(env.path(kHistoryFile)));
    EXPECT_EQ(readFile(env.path(kHistoryFile)), QByteArray());
    EXPECT_EQ(readLastAdr(), QByteArray("LOCALHOST"));

    sendf->setHistory({"PC-A", "PC-\xc1"});
    // The box's text is saved, upper-cased, though nothing was sent to it; each history entry is
    // written followed by CR LF.
    sendf->adre->setEditText(QStringLiteral("never-sent"));
    sendf->FormDestroy();
    EXPECT_EQ(readFile(env.path(kHistoryFile)), QByteArray("PC-A\r\nPC-\xc1\r\n"));
    EXPECT_EQ(readLastAdr(), QByteArray("NEVER-SENT"));
}

} // namespace
