/*
 * Exercises the program's D-Bus entry point, AppBus, end to end: each test starts its own
 * dbus-daemon, builds every window on a fake tray, publishes an AppBus on a connection named "app"
 * and calls it over a second connection named "client" with org.freedesktop.Application methods.
 * The fixture swaps in a recording shell and a fake tray factory before the windows are created,
 * and puts both back after the windows are destroyed. Question and error boxes go to testBoxes(),
 * which records them and gives the scripted Answer. The tests cover windows shown by Activate and
 * ActivateAction, refused requests, and quit and pause-resume asking first without holding back
 * the reply.
 */
#include "shell/app_bus.h"
#include "support/shell_doubles.h"

#include "components/tray_area.h"
#include "components/tray_fake_area.h"
#include "messaging/sendf.h"
#include "messaging/socket_components.h"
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

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// A session bus of the test's own, ended with it.
class PrivateBus {
public:
    // The first line dbus-daemon prints under --print-address is the bus address; if the daemon
    // does not start, address_ stays empty and the fixture's connections are made to an empty
    // address.
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted())
            return;
        // Waits until a whole line is buffered, not just a first chunk; when waitForReadyRead
        // gives up (its default timeout is 30 seconds), whatever was read, possibly nothing,
        // becomes the address.
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead()) {
        }
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    }
    // With --nofork the started process is the daemon itself, so killing it ends the bus;
    // waitForFinished reaps it before the QProcess is destroyed.
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished();
    }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

// All seven windows on a fake tray, published on a private bus, and a second connection that
// calls them as the launcher would.
class AppBusTest : public ::testing::Test {
protected:
    // Member initialisers have already run: privateBus is declared first so client can reach its
    // address, and env and system point the config file at a temporary system directory.
    AppBusTest() {
        AppSettings = {};
        // The server's tray pictures, which starting and pausing load.
        for (const char* name : {"Active.ico", "deActive.ico", "Sending.ico"}) {
            QImage image(16, 16, QImage::Format_ARGB32);
            image.fill(Qt::gray);
            image.save(env.path(QLatin1String(name)), "ICO");
        }
        // DontActivateServer=1 keeps the server from starting with the windows, which the
        // pause-resume test relies on when it asserts the server is inactive at first; DefPort is
        // the reserved port.
        writeFile(env.systemPath(kConfigFile),
                  "[Chatterwick 2]\r\nDontActivateServer=1\r\nDefPort=" +
                      QByteArray::number(reservedPort.port()) + "\r\n");
        // Both replacements are in place before createWindows runs; the previous values are kept
        // so the destructor can restore them.
        previousArea = setTrayAreaFactory([] { return std::make_unique<FakeTrayArea>(); });
        auto recording = std::make_unique<RecordingShell>();
        shell = recording.get();
        previousShell = std::exchange(services().shell, std::move(recording));
        program.createWindows();
        // Drops any box recorded while the windows were created, so each test's box counts start
        // from zero.
        testBoxes().clear();
        bus = std::make_unique<AppBus>(
            QDBusConnection::connectToBus(privateBus.address(), QStringLiteral("app")));
        // The result is kept and asserted at the top of each test, so a failed publish stops that
        // test before any call is made.
        published = bus->publish();
        // The quit test reads catcher.closes to tell whether Form1 was asked to close.
        Form1->installEventFilter(&catcher);
    }
    // Tears down in reverse: the filter leaves Form1 before the windows go, the AppBus is released
    // before its connection is dropped, and the shell and tray factory are restored only after
    // destroyWindows. privateBus, the first member, is destroyed last, so the daemon is killed
    // after both connections are gone.
    ~AppBusTest() override {
        Form1->removeEventFilter(&catcher);
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        program.destroyWindows();
        services().shell = std::move(previousShell);
        setTrayAreaFactory(previousArea);
    }

    // Calls the running copy and waits for its reply; the handler runs after it.
    QDBusMessage call(const QString& method, const QVariantList& args) {
        // The service name and object path come from AppBus itself, so the call reaches whatever
        // it published.
        QDBusMessage message =
            QDBusMessage::createMethodCall(AppBus::kServiceName, AppBus::kObjectPath,
                                           QStringLiteral("org.freedesktop.Application"), method);
        message.setArguments(args);
        QDBusPendingCall pending = client.asyncCall(message);
        // EXPECT rather than ASSERT because this helper returns a value; a timeout is recorded as
        // a failure and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    // ActivateAction takes the action name, a list of parameters and a map of platform data; both
    // of the latter are sent empty.
    QDBusMessage action(const char* name) {
        return call(QStringLiteral("ActivateAction"),
                    {QString::fromLatin1(name), QVariant(QVariantList{}), QVariant(QVariantMap{})});
    }

    PrivateBus privateBus;
    InTempDir env;
    ScopedSystemDirectory system{env.systemDir()};
    ReservedPort reservedPort;
    TrayAreaFactory previousArea;
    RecordingShell* shell = nullptr;
    std::unique_ptr<IShellOpen> previousShell;
    Program program;
    std::unique_ptr<AppBus> bus;
    bool published = false;
    CloseCatcher catcher;
    // Declared after privateBus, so the daemon is running and its address read when this
    // connection is made.
    QDBusConnection client =
        QDBusConnection::connectToBus(privateBus.address(), QStringLiteral("client"));
};

TEST_F(AppBusTest, ActivateAndActionsShowTheirWindows) {
    ASSERT_TRUE(published);
    // Each case sends its request, expects a plain reply rather than an error, waits for the
    // window and then closes it, so the next case cannot pass on a window left open; Activate and
    // the send action both show SendF.
    const struct {
        const char* action; // nullptr: Activate
        TSecondaryForm* window;
    } cases[] = {
        {nullptr, SendF},        {"send", SendF},     {"archive", ArchiveF},
        {"ignore-list", IgnorF}, {"settings", ConfF}, {"about", AboutF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action ? c.action : "Activate");
        const QDBusMessage reply =
            c.action ? action(c.action)
                     : call(QStringLiteral("Activate"), {QVariant(QVariantMap{})});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_TRUE(waitUntil([&] { return c.window->isVisible(); }));
        c.window->close();
    }
    // help opens no window but hands help.htm to the shell, and none of these requests may leave a
    // box.
    EXPECT_EQ(action("help").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(
        waitUntil([&] { return shell->opened == QStringList{QStringLiteral("help.htm")}; }));
    EXPECT_TRUE(testBoxes().all().empty()) << testBoxes().errors().join(u'|').toStdString();
}

TEST_F(AppBusTest, UnknownActionsAndOpenAreRefusedWithoutEffect) {
    ASSERT_TRUE(published);
    // An action name AppBus does not know is answered with InvalidArgs, and Open with NotSupported
    // even for a file URI.
    EXPECT_EQ(action("format-disk").errorName(), QDBusError::errorString(QDBusError::InvalidArgs));
    const QDBusMessage open =
        call(QStringLiteral("Open"), {QStringList{QStringLiteral("file:///etc/passwd")}, QString(),
                                      QVariant(QVariantMap{})});
    EXPECT_EQ(open.errorName(), QDBusError::errorString(QDBusError::NotSupported));
    // Whatever might have been queued has run by the time a later request is answered.
    action("send");
    EXPECT_TRUE(waitUntil([] { return SendF->isVisible(); }));
    // Only SendF is shown: neither refused request opened a window or raised a box.
    EXPECT_FALSE(ArchiveF->isVisible());
    EXPECT_TRUE(testBoxes().all().empty());
}

TEST_F(AppBusTest, ExitAsksAndClosesOnlyOnYes) {
    ASSERT_TRUE(published);
    const QString question =
        QStringLiteral("Вы действительно хотите завершить работу Chatterwick 2?");
    // With No, the quit question is recorded once and Form1 gets no close.
    testBoxes().answer(Answer::No);
    EXPECT_EQ(action("quit").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(waitUntil([] { return testBoxes().all().size() == 1; }));
    EXPECT_EQ(testBoxes().questions(), QStringList{question});
    EXPECT_EQ(catcher.closes, 0);

    // With Yes, the same question is asked a second time and Form1 now receives exactly one close.
    testBoxes().answer(Answer::Yes);
    action("quit");
    EXPECT_TRUE(waitUntil([&] { return catcher.closes == 1; }));
    EXPECT_EQ(testBoxes().questions(), (QStringList{question, question}));
}

TEST_F(AppBusTest, PauseResumeStartsAtOnceAndPausesOnlyOnYes) {
    ASSERT_TRUE(published);
    ASSERT_FALSE(Form1->ss->Active());
    // Starting the server from the inactive state needs no confirmation.
    action("pause-resume");
    ASSERT_TRUE(waitUntil([] { return Form1->ss->Active(); }));
    EXPECT_TRUE(testBoxes().all().empty()) << "Starting asks nothing";

    // Once the server is active, pause-resume asks first; No leaves it running after one recorded
    // box.
    testBoxes().answer(Answer::No);
    action("pause-resume");
    ASSERT_TRUE(waitUntil([] { return testBoxes().all().size() == 1; }));
    EXPECT_TRUE(Form1->ss->Active());

    // Yes stops the server, and its question makes the total two.
    testBoxes().answer(Answer::Yes);
    action("pause-resume");
    EXPECT_TRUE(waitUntil([] { return !Form1->ss->Active(); }));
    EXPECT_EQ(testBoxes().questions().size(), 2);
}

// The reply leaves before the question is up: a caller never waits on a box.
TEST_F(AppBusTest, TheReplyDoesNotWaitForTheQuestion) {
    ASSERT_TRUE(published);
    bool answeredBeforeBox = false;
    QDBusPendingCall* pending = nullptr;
    testBoxes().whileShowing(
        [&] { // A box runs its own loop, as the real one does; a reply held by the box never comes.
            // pending is set right after asyncCall, before any event loop runs, so it is non-null
            // once the box hook runs; the hook then waits inside the box for the call, which
            // finishes only if AppBus replied before showing the box.
            answeredBeforeBox = pending && waitUntil([&] { return pending->isFinished(); });
        });
    QDBusMessage message = QDBusMessage::createMethodCall(
        AppBus::kServiceName, AppBus::kObjectPath, QStringLiteral("org.freedesktop.Application"),
        QStringLiteral("ActivateAction"));
    message.setArguments(
        {QStringLiteral("quit"), QVariant(QVariantList{}), QVariant(QVariantMap{})});
    QDBusPendingCall call = client.asyncCall(message);
    pending = &call;
    ASSERT_TRUE(waitUntil([] { return testBoxes().all().size() == 1; }));
    EXPECT_TRUE(answeredBeforeBox);
    // Clears the hook, which refers to this test's locals, so no later box runs it.
    testBoxes().whileShowing({});
}

} // namespace
