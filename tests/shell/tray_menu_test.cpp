/*
 * Tests the tray's pop-up menu and the windows it leads to, on a fixture that builds every window
 * of a run with the server paused. Before the windows are created, the fixture writes a
 * config.ini, installs a tray area factory that hands out a fake notification area, and swaps in a
 * shell that records documents instead of opening them. After the windows are destroyed, it puts
 * the previous factory and shell back. Tests trigger menu items, click the fake tray area and
 * script the answers to question boxes. Showing and activating a window go through the event loop,
 * so those checks wait with waitUntil.
 */
#include "shell/tray_menu.h"
#include "support/shell_doubles.h"

#include "components/popup_menu.h"
#include "components/tray_area.h"
#include "components/tray_fake_area.h"
#include "messaging/sendf.h"
#include "platform/boxes.h"
#include "platform/profile.h"
#include "platform/services.h"
#include "platform/shell_open.h"
#include "shell/app_settings.h"
#include "shell/form1.h"
#include "shell/program.h"
#include "support/doubles.h"
#include "support/test_env.h"
#include "windows/aboutf.h"
#include "windows/archivef.h"
#include "windows/conff.h"
#include "windows/ignorf.h"
#include "windows/msgf.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// All seven windows of a run, the server paused, the tray on a fake notification area.
class TrayMenu : public ::testing::Test {
protected:
    TrayMenu() {
        // Clears settings left by an earlier test, so each test starts from the same state.
        AppSettings = {};
        // Written into the temporary system directory before createWindows runs;
        // DontActivateServer=1 keeps the server paused.
        writeFile(env.systemPath(kConfigFile), "[Chatterwick 2]\r\nDontActivateServer=1\r\n");
        // The factory keeps a raw pointer to the fake and hands ownership to its caller; area
        // stays null until the factory is called.
        previousArea = setTrayAreaFactory([this] {
            auto fake = std::make_unique<FakeTrayArea>();
            area = fake.get();
            return fake;
        });
        auto recording = std::make_unique<RecordingShell>();
        shell = recording.get();
        // std::exchange installs the recording shell and keeps the previous one, which the
        // destructor restores; the raw pointer stays valid while services() owns the double.
        previousShell = std::exchange(services().shell, std::move(recording));
        program.createWindows();
        // Drops any boxes raised while the windows were built, so tests count only their own.
        testBoxes().clear();
    }
    ~TrayMenu() override {
        // Tears down in the reverse order of the constructor: windows first, then the shell and
        // the tray factory.
        program.destroyWindows();
        services().shell = std::move(previousShell);
        setTrayAreaFactory(previousArea);
    }

    InTempDir env;
    // Takes env's system directory, so it has to be declared after env.
    ScopedSystemDirectory system{env.systemDir()};
    TrayAreaFactory previousArea;
    FakeTrayArea* area = nullptr;
    RecordingShell* shell = nullptr;
    std::unique_ptr<IShellOpen> previousShell;
    // Declared last, so it is built after the directories and destroyed before them.
    Program program;
};

// Checks the top menu item by item against a table, including its separators, then the web
// submenu, then that only the default item is bold.
TEST_F(TrayMenu, ItemsStandInOrderWithTheDefaultInBold) {
    TForm1& f = *Form1;
    const struct {
        QAction* item;
        const char* caption; // nullptr: a separator
    } top[] = {
        {f.N1, "Отправить сообщение.."},
        {f.N8, "Архив сообщений"},
        {f.N5, nullptr},
        {f.N6, "Игнор-лист"},
        {f.N4, "Настройки.."},
        {f.N3, nullptr},
        {f.Chatterwick21->menuAction(), "Chatterwick в интернете"},
        {f.N10, nullptr},
        {f.N7, "Помощь.."},
        {f.N9, "О программе.."},
        {f.N14, nullptr},
        {f.N15, "Запустить сервер"},
        {f.N2, "Выход"},
    };
    const QList<QAction*> actions = f.mainmenu->actions();
    // An assertion, so a count mismatch stops the test before the loop indexes past the table.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(std::size(top)));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i], top[i].item);
        EXPECT_EQ(actions[i]->isSeparator(), top[i].caption == nullptr);
        if (top[i].caption) {
            EXPECT_EQ(actions[i]->text(), QString::fromUtf8(top[i].caption));
        }
    }
    EXPECT_EQ(f.Chatterwick21->actions(), (QList<QAction*>{f.N12, f.N16, f.N11, f.N13}));
    EXPECT_EQ(f.N12->text(), QStringLiteral("Сайт Chatterwick"));
    EXPECT_TRUE(f.N16->isSeparator());
    EXPECT_EQ(f.N11->text(), QStringLiteral("Сайт автора"));
    EXPECT_EQ(f.N13->text(), QStringLiteral("Письмо автору"));

    EXPECT_EQ(f.mainmenu->DefaultItem(), f.N1);
    // Bold exactly when the action is the default item; every other item, separators included, is
    // plain.
    for (QAction* a : actions)
        EXPECT_EQ(a->font().bold(), a == f.N1) << a->text().toStdString();
}

// Each item either shows and activates a window, with nothing opened through the shell, or opens
// exactly one document through the shell.
TEST_F(TrayMenu, ItemsShowTheirWindowsOrOpenTheirDocuments) {
    TForm1& f = *Form1;
    const struct {
        QAction* item;
        TSecondaryForm* window; // shown and active, or
        const char* document;   // opened through the shell
    } cases[] = {
        {f.N1, SendF, nullptr},       {f.N8, ArchiveF, nullptr},    {f.N6, IgnorF, nullptr},
        {f.N4, ConfF, nullptr},       {f.N9, AboutF, nullptr},      {f.N7, nullptr, "help.htm"},
        {f.N12, nullptr, "help.htm"}, {f.N11, nullptr, "help.htm"}, {f.N13, nullptr, "mailto:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->text().toStdString());
        // Cleared per case, so each comparison sees only the opening done by this trigger.
        shell->opened.clear();
        c.item->trigger();
        if (c.window) {
            EXPECT_TRUE(c.window->isVisible());
            // Activation arrives through the event loop, so it is awaited rather than checked at
            // once.
            EXPECT_TRUE(waitUntil([&] { return c.window->isActiveWindow(); }));
            EXPECT_TRUE(shell->opened.isEmpty());
            // Closed so that later cases do not find it still shown.
            c.window->close();
        } else {
            EXPECT_EQ(shell->opened, QStringList{QString::fromLatin1(c.document)});
        }
    }
    // No case may raise a box; any error texts are joined with '|' into the failure message.
    EXPECT_TRUE(testBoxes().all().empty()) << testBoxes().errors().join(u'|').toStdString();
}

// A left release or a double click on the tray shows the send window. The archive is closed only
// when it holds unread messages (3 or 1 here); with 0 unread it was opened by the user and stays.
// In both cases the unread count ends at 0.
TEST_F(TrayMenu, ShowSendWindowClosesAnArchiveThatHoldsUnreadMessages) {
    const struct {
        const char* name;
        int unread;
        TrayActivation click;
        bool archiveStays;
    } cases[] = {
        {"PiledUpLeftClick", 3, TrayActivation::LeftRelease, false},
        {"PiledUpDoubleClick", 1, TrayActivation::DoubleClick, false},
        {"OpenedByTheUser", 0, TrayActivation::LeftRelease, true},
        {"OpenedByTheUserDoubleClick", 0, TrayActivation::DoubleClick, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts hidden, so the wait below can only succeed through the click.
        SendF->close();
        ArchiveF->showAndActivate();
        ArchiveF->setUnreadCount(c.unread);
        area->click(c.click);
        EXPECT_TRUE(waitUntil([&] { return SendF->isVisible(); }));
        EXPECT_EQ(ArchiveF->isVisible(), c.archiveStays);
        EXPECT_EQ(ArchiveF->unreadCount(), 0);
        // Closed so that the next case shows it afresh with its own count.
        ArchiveF->close();
    }
}

// Exit asks a question owned by Form1. A No answer sends no close request, and a Yes answer sends
// exactly one. The catcher swallows that request, so the run goes on.
TEST_F(TrayMenu, ExitClosesTheMainWindowOnlyOnYes) {
    CloseCatcher catcher;
    Form1->installEventFilter(&catcher);
    testBoxes().answer(Answer::No);
    Form1->N2->trigger();
    // An assertion, so that all()[0] below is valid.
    ASSERT_EQ(testBoxes().all().size(), 1u);
    const auto& box = testBoxes().all()[0];
    EXPECT_EQ(box.kind, ScriptedBoxes::Box::Kind::Question);
    EXPECT_EQ(box.owner, Form1);
    EXPECT_EQ(box.caption, QStringLiteral("Chatterwick 2"));
    EXPECT_EQ(box.text, QStringLiteral("Вы действительно хотите завершить работу Chatterwick 2?"));
    EXPECT_EQ(catcher.closes, 0);

    testBoxes().answer(Answer::Yes);
    Form1->N2->trigger();
    EXPECT_EQ(catcher.closes, 1);
    // Detaches the filter before the local catcher goes out of scope.
    Form1->removeEventFilter(&catcher);
}

} // namespace

namespace {

// The incoming message window's reply goes to the send window directly.
using Reply = TrayMenu;

// Clicking reply in the incoming message window hides it and shows the send window with the sender
// as its address. The typed text, the history and an archive holding unread messages stay as they
// were.
TEST_F(Reply, PutsTheSenderIntoTheSendWindowAndLeavesTheRestAlone) {
    const struct {
        const char* name;
        bool sendWindowOpen;
        // Covers a plain name, a name with a byte outside ASCII, and an empty name.
        QByteArray sender;
    } cases[] = {
        {"SendWindowHidden", false, "PC-07"},
        {"SendWindowOpen", true, "PC-\xc0"},
        {"SenderWithoutAName", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendF->close();
        // Seeds history, address and text with known values, so the test can see that only the
        // address changes.
        SendF->setHistory({"OLD"});
        SendF->setAddress("OLD");
        SendF->setMessageText("typed before");
        if (c.sendWindowOpen)
            SendF->showAndActivate();
        // An archive with unread messages stays open: the reply is not the tray's way in.
        ArchiveF->showAndActivate();
        ArchiveF->setUnreadCount(2);
        Msgf->setMessage(c.sender, "14:05:09", "hi");
        Msgf->showAndActivate();

        // Reply clicked while both the archive and the message window are shown.
        Msgf->sBitBtn1->click();
        EXPECT_FALSE(Msgf->isVisible());
        EXPECT_TRUE(SendF->isVisible());
        EXPECT_EQ(SendF->address(), c.sender);
        EXPECT_EQ(SendF->messageText(), QByteArray("typed before"));
        EXPECT_EQ(SendF->history(), LineList{"OLD"});
        EXPECT_TRUE(ArchiveF->isVisible());
        EXPECT_EQ(ArchiveF->unreadCount(), 2);
        ArchiveF->close();
    }
}

} // namespace
