/*
 * Tests that starting and pausing the server keep four visible things in step: the listening
 * socket, the tray picture, the tray tip and the N15 caption. Each test builds a TForm1 from a
 * config that starts paused on a reserved port, with a fake socket stack and a recording tray area
 * installed first. The stack reads the global `identity`, and each icon file is one solid colour,
 * so the tray picture's colour shows which file was loaded. Look captures all four at once, so
 * every state change is checked in a single comparison.
 */
#include "shell/server_control.h"

#include "components/id_ip_watch.h"
#include "components/id_stack.h"
#include "components/popup_menu.h"
#include "components/tray_fake_area.h"
#include "components/tray_icon.h"
#include "messaging/socket_components.h"
#include "platform/cp1251.h"
#include "platform/guard.h"
#include "platform/profile.h"
#include "shell/app_settings.h"
#include "shell/form1.h"
#include "support/doubles.h"
#include "support/test_env.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// This computer as the identity component sees it: a fixed name whose lookup gives one
// address, or fails as an unknown host does.
struct Identity {
    QByteArray hostName = "PC-07";
    bool lookupFails = false;
};
// Global because the stack factory builds FixedStack with no arguments; the fixture resets it, and
// a test may change it before the server starts.
Identity identity;

class FixedStack final : public TIdStackWinsock {
public:
    // Read on every call, so a name set by the test after the form exists still reaches the tip.
    QByteArray QueryHostName() override { return identity.hostName; }

protected:
    int GetHostByName(const QByteArray&, QList<quint32>& addresses) override {
        // The code returned here is the one shown in the "Socket Error # 11001" box expected
        // below.
        if (identity.lookupFails)
            return 11001;
        // Stored in network byte order, which is why the tip reads 10.0.0.7.
        addresses.append(qToBigEndian(quint32{0x0A000007})); // 10.0.0.7
        return 0;
    }
};

// True only when a connection to the port on localhost completes within two seconds, i.e.
// something really listens there.
bool accepts(quint16 port) {
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    return client.waitForConnected(2000);
}

// Distinct colours let look() tell the loaded .ico apart by one pixel.
const QColor kActive(Qt::green), kPaused(Qt::gray), kSending(Qt::yellow);

// The tray tip is bytes: the product name, CRLF, then the second line in code page 1251.
QByteArray tip(const QString& secondLine) {
    return "Chatterwick 2\r\n" + toCp1251(secondLine);
}
const QByteArray kPausedTip = tip(QStringLiteral("Сервер приостановлен"));
const QByteArray kRunningTip = tip(QStringLiteral("Ваш компьютер: PC-07 (10.0.0.7)"));
const QString kStart = QStringLiteral("Запустить сервер");
const QString kPause = QStringLiteral("Приостановить сервер");

// What the user sees of the server: its state, the tray's picture and tip, the item N15.
struct Look {
    bool active;
    QColor icon;
    QByteArray tip;
    QString caption;
    bool operator==(const Look&) const = default;
};

// Used by gtest to print a Look in failure messages, with the tip decoded back from 1251.
void PrintTo(const Look& l, std::ostream* os) {
    *os << (l.active ? "running" : "paused") << ", icon " << l.icon.name().toStdString()
        << ", tip \"" << fromCp1251(l.tip).toStdString() << "\", N15 \"" << l.caption.toStdString()
        << "\"";
}

// The main window started paused on a free port, with its tray on a fake notification area
// and icon files of distinct colours.
class ServerControl : public ::testing::Test {
protected:
    // Settings, identity, icons and config must all exist before TForm1 is built, and both
    // factories installed, since the form makes its tray and sockets and reads DefPort while being
    // constructed.
    ServerControl() {
        AppSettings = {};
        identity = {};
        writeIcon("Active.ico", kActive);
        writeIcon("deActive.ico", kPaused);
        writeIcon("Sending.ico", kSending);
        writeFile(env.systemPath(kConfigFile),
                  "[Chatterwick 2]\r\nDontActivateServer=1\r\nDefPort=" + QByteArray::number(port) +
                      "\r\n");
        setSocketStackFactory([] { return std::make_unique<FixedStack>(); });
        // The form owns the fake; `area` only borrows it and stays valid while `form` lives.
        previousArea = setTrayAreaFactory([this] {
            auto fake = std::make_unique<FakeTrayArea>();
            area = fake.get();
            return fake;
        });
        form = std::make_unique<TForm1>();
    }
    // The form goes first, while the fake factories are still installed; then the previous tray
    // factory is restored and the stack factory cleared.
    ~ServerControl() override {
        form.reset();
        setTrayAreaFactory(previousArea);
        setSocketStackFactory(nullptr);
    }

    void writeIcon(const char* name, QColor colour) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(env.path(QLatin1String(name)), "ICO"));
    }

    // Shows the full tip, not the truncated one the tray area gets; pixel (4,4) of the 16-pixel
    // picture gives its colour.
    Look look() const {
        return {form->ss->Active(), form->tri->Icon().image().pixmap(16).toImage().pixelColor(4, 4),
                form->tri->Tip(), form->N15->text()};
    }
    void chooseN15() { form->N15->trigger(); }

    InTempDir env;
    ScopedSystemDirectory system{env.systemDir()};
    // Held for the whole test, so no other program takes it meanwhile.
    ReservedPort reservedPort;
    // Initialised after reservedPort because it is declared after it.
    quint16 port = reservedPort.port();
    TrayAreaFactory previousArea;
    FakeTrayArea* area = nullptr;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(ServerControl, ComponentsAreInPlaceBeforeFormCreate) {
    ASSERT_NE(area, nullptr);
    ASSERT_FALSE(area->calls.empty());
    // The icon goes up with its built-in picture and tip before FormCreate changes either.
    EXPECT_EQ(area->calls[0].operation, TrayOperation::Add);
    // The first call to the area adds the icon with only the product name as its tip.
    EXPECT_EQ(area->calls[0].data.tip, QByteArray("Chatterwick 2"));
    EXPECT_FALSE(area->calls[0].data.icon.isNull());
    EXPECT_TRUE(form->tri->IconVisible());
    EXPECT_EQ(form->tri->PForm(), form.get());
    EXPECT_EQ(form->tri->PopupMenu(), form->mainmenu);
    EXPECT_TRUE(form->tri->OnClick);
    EXPECT_EQ(area->menu, form->mainmenu);
    EXPECT_EQ(form->IPWatch->HistoryFilename(), QStringLiteral("iphist.dat"));
    EXPECT_EQ(form->ss->Port(), port);
    EXPECT_EQ(form->cs->Port(), port);
    EXPECT_EQ(look(), (Look{false, kPaused, kPausedTip, kStart}));
    EXPECT_TRUE(testBoxes().all().empty()) << testBoxes().errors().join(u'|').toStdString();
}

TEST_F(ServerControl, StartAndPauseKeepServerTrayAndMenuInStep) {
    guarded(StartServer);
    EXPECT_TRUE(testBoxes().all().empty()) << testBoxes().errors().join(u'|').toStdString();
    EXPECT_EQ(look(), (Look{true, kActive, kRunningTip, kPause}));
    EXPECT_TRUE(accepts(port));
    // The new picture and tip reached the notification area at once.
    EXPECT_EQ(area->calls.back().data.tip, kRunningTip);

    guarded(PauseServer);
    EXPECT_EQ(look(), (Look{false, kPaused, kPausedTip, kStart}));
    EXPECT_FALSE(accepts(port));
    EXPECT_TRUE(testBoxes().all().empty());
}

TEST_F(ServerControl, LongHostNameLosesTheAddressFirst) {
    identity.hostName = "ACCOUNTS-WORKSTATION-0042"; // 25 characters
    guarded(StartServer);
    const QByteArray full =
        tip(QStringLiteral("Ваш компьютер: ACCOUNTS-WORKSTATION-0042 (10.0.0.7)"));
    EXPECT_EQ(form->tri->Tip(), full);
    // The full tip is 15 + 15 + 25 + 11 = 66 bytes; cutting to 63 drops ".7)" and leaves "0042
    // (10.0.0".
    EXPECT_EQ(form->tri->IconData().tip, full.left(63));
    EXPECT_TRUE(form->tri->IconData().tip.endsWith("0042 (10.0.0"));
}

TEST_F(ServerControl, N15StartsAtOnceAndPausesOnlyOnYes) {
    chooseN15();
    EXPECT_TRUE(testBoxes().all().empty()) << "starting asks nothing";
    EXPECT_EQ(look(), (Look{true, kActive, kRunningTip, kPause}));

    // With No scripted, this choice asks and then changes nothing.
    testBoxes().answer(Answer::No);
    chooseN15();
    ASSERT_EQ(testBoxes().all().size(), 1u);
    const auto& question = testBoxes().all()[0];
    EXPECT_EQ(question.kind, ScriptedBoxes::Box::Kind::Question);
    EXPECT_EQ(question.owner, form.get());
    EXPECT_EQ(question.caption, QStringLiteral("Chatterwick 2"));
    EXPECT_EQ(question.text,
              QStringLiteral("Если приостановить сервер Chatterwick, то посланные вам сообщения "
                             "приниматься не будут, кроме тех, которые посланы через службу "
                             "сообщений Windows. Уверены?"));
    EXPECT_EQ(look(), (Look{true, kActive, kRunningTip, kPause})) << "No changes nothing";
    EXPECT_TRUE(accepts(port));

    testBoxes().answer(Answer::Yes);
    chooseN15();
    EXPECT_EQ(look(), (Look{false, kPaused, kPausedTip, kStart}));
    EXPECT_TRUE(testBoxes().errors().isEmpty());
}

TEST_F(ServerControl, PortInUseShowsTheBindErrorEachTimeAndKeepsThePausedLook) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, port));
    // Each choice tries to bind again and shows its own error, so two choices give two boxes.
    chooseN15();
    chooseN15();
    const QStringList errors = testBoxes().errors();
    ASSERT_EQ(errors.size(), 2);
    for (const QString& e : errors) {
        EXPECT_TRUE(e.startsWith(QStringLiteral("Windows socket error: "))) << e.toStdString();
        EXPECT_TRUE(e.endsWith(QStringLiteral(" (10048), on API 'bind'"))) << e.toStdString();
    }
    EXPECT_EQ(look(), (Look{false, kPaused, kPausedTip, kStart}));
    EXPECT_TRUE(testBoxes().questions().isEmpty());

    // Once the port is free again the same item starts the server.
    other.close();
    chooseN15();
    EXPECT_EQ(look(), (Look{true, kActive, kRunningTip, kPause}));
}

TEST_F(ServerControl, AddressLookupFailingAfterListeningLeavesTipAndCaption) {
    identity.lookupFails = true;
    // Listening succeeds, but the failing lookup stops the routine before the tip and caption
    // change.
    chooseN15();
    EXPECT_EQ(testBoxes().errors(), QStringList{QStringLiteral("Socket Error # 11001\r\n")});
    EXPECT_EQ(look(), (Look{true, kActive, kPausedTip, kStart}));
    EXPECT_TRUE(accepts(port));

    // The choice follows the server, not the caption: it now asks to pause.
    testBoxes().clear();
    testBoxes().answer(Answer::Yes);
    chooseN15();
    EXPECT_EQ(testBoxes().questions().size(), 1);
    EXPECT_EQ(look(), (Look{false, kPaused, kPausedTip, kStart}));
}

TEST_F(ServerControl, MissingIconFileStopsTheRoutineWhereItIs) {
    QFile::remove(env.path(QStringLiteral("Active.ico")));
    chooseN15();
    EXPECT_EQ(testBoxes().errors(), QStringList{QStringLiteral("Cannot open file Active.ico.")});
    // Active is set before the picture is loaded, so the state and the picture disagree here.
    EXPECT_EQ(look(), (Look{true, kPaused, kPausedTip, kStart})) << "already listening";
    EXPECT_TRUE(accepts(port));

    // The icon is put back so that StartServer completes and the pause half starts from a running
    // server.
    writeIcon("Active.ico", kActive);
    testBoxes().clear();
    guarded(StartServer);
    ASSERT_TRUE(testBoxes().all().empty());

    QFile::remove(env.path(QStringLiteral("deActive.ico")));
    // Pausing stops listening before it loads deActive.ico, so the old picture, tip and caption
    // stay.
    guarded(PauseServer);
    EXPECT_EQ(testBoxes().errors(), QStringList{QStringLiteral("Cannot open file deActive.ico.")});
    EXPECT_EQ(look(), (Look{false, kActive, kRunningTip, kPause})) << "already stopped";
    EXPECT_FALSE(accepts(port));
}
