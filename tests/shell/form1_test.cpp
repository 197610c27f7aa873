/*
 * Tests TForm1, the start-up window: its look as a splash, its opacity from AlphaSPLASH, reading
 * the settings when it is created and writing them back in FormDestroy, and how it copes with a
 * missing icon, a refused save and a start-up box. The Splash fixture copies the three tray icons
 * into a temporary directory and points the system directory there. start() creates the form for
 * each test to inspect, and the form is released before the directories go. The timing tests rely
 * on tm1, the two-second timer that hides the splash.
 */
#include "cw_test_paths.h"
#include "shell/form1.h"

#include "messaging/socket_components.h"
#include "platform/guard.h"
#include "platform/profile.h"
#include "platform/services.h"
#include "platform/shell_open.h"
#include "shell/app_settings.h"
#include "skin/image.h"
#include "skin/skin_manager.h"
#include "support/doubles.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Settings that keep the server from listening during these tests.
const QByteArray kPausedConfig = "[Chatterwick 2]\r\nDontActivateServer=1\r\n";

class RecordingShell final : public IShellOpen {
public:
    void open(const QString& document) override { opened << document; }
    QStringList opened;
};

class Splash : public ::testing::Test {
protected:
    // The icons are copied from the source tree because creating the form shows an error box and
    // skips reading the settings when one is missing, as the missing-icon test shows.
    Splash() {
        AppSettings = {};
        for (const char* icon : {"Active.ico", "deActive.ico", "Sending.ico"})
            QFile::copy(QStringLiteral(CW_SOURCE_DIR "/assets/") + QLatin1String(icon),
                        env.path(QLatin1String(icon)));
    }
    ~Splash() override { form.reset(); }

    void setConfig(const QByteArray& bytes) { writeFile(env.systemPath(kConfigFile), bytes); }
    QByteArray config() const { return readFile(env.systemPath(kConfigFile)); }
    // The "(none)" default tells a missing key from an empty value.
    QByteArray stored(const char* key) const {
        return readProfileString(kConfigSection, key, "(none)", 2048, kConfigFile);
    }
    void start() { form = std::make_unique<TForm1>(); }

    InTempDir env;
    ScopedSystemDirectory system{env.systemDir()};
    std::unique_ptr<TForm1> form;
};

} // namespace

// The form is the global Form1, shown frameless as a Qt::SplashScreen the size of its 298x102
// picture; the mask cuts away all four corner pixels but keeps the centre, and Label2 sits one
// pixel up and left of Label1.
TEST_F(Splash, PictureWithSeeThroughCornersAndTitles) {
    setConfig(kPausedConfig);
    start();
    EXPECT_EQ(Form1, form.get());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->size(), QSize(298, 102));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(form->windowType(), Qt::SplashScreen);
    EXPECT_EQ(form->img->Picture().size(), QSize(298, 102));

    const QRegion mask = form->mask();
    for (const QPoint corner : {QPoint(0, 0), QPoint(297, 0), QPoint(0, 101), QPoint(297, 101)})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(mask.contains(QPoint(149, 51)));

    EXPECT_EQ(form->Label3->text(), QStringLiteral("beta_1"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Chatterwick 2"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Chatterwick 2"));
    EXPECT_EQ(form->Label2->pos(), form->Label1->pos() - QPoint(1, 1));
    EXPECT_TRUE(form->sWebLabel1->text().contains(QStringLiteral("2004")));
    EXPECT_TRUE(testBoxes().errors().isEmpty()) << testBoxes().errors().join(u'|').toStdString();
}

TEST_F(Splash, TranslucentOnlyWhenAlphaSplashIsOn) {
    const struct {
        const char* value; // nullptr: key absent
        double opacity;
    } cases[] = {{nullptr, 215.0 / 255.0}, {"1", 215.0 / 255.0}, {"0", 1.0}};
    // A missing key counts as on, giving opacity 215/255, about 0.843; the 0.002 tolerance is
    // under half a 1/255 step (about 0.0039), so it still tells 215 from 214 or 216. Each form is
    // released before the next is created.
    for (const auto& c : cases) {
        QByteArray file = kPausedConfig;
        if (c.value)
            file += QByteArray("AlphaSPLASH=") + c.value + "\r\n";
        setConfig(file);
        start();
        EXPECT_NEAR(form->windowOpacity(), c.opacity, 0.002) << (c.value ? c.value : "absent");
        form.reset();
    }
}

TEST_F(Splash, SettingsAreReadAtStartAndWrittenBackAtExit) {
    // The [Other] section's DefPort=1 is ignored while the lower-case section and key names still
    // match; DefPort 0x1BB reaches both sockets as 443.
    setConfig("; kept\r\n[Other]\r\nDefPort=1\r\n\r\n"
              "[chatterwick 2]\r\nalphasplash=word\r\nSounds=0\r\nDontActivateServer=2\r\n"
              "DefPort=0x1BB\r\nSkinName=Mine\r\n");
    start();
    EXPECT_TRUE(form->settingsRead());
    EXPECT_TRUE(AppSettings.AlphaSPLASH);
    EXPECT_FALSE(AppSettings.Sounds);
    EXPECT_TRUE(AppSettings.DontActivateServer);
    EXPECT_FALSE(AppSettings.AlwaysNetSend);
    EXPECT_EQ(AppSettings.DefPort, 443);
    EXPECT_EQ(form->sSkinManager1->SkinName(), "Mine");
    ASSERT_TRUE(form->ss && form->cs);
    EXPECT_EQ(form->ss->Port(), 443);
    EXPECT_EQ(form->cs->Port(), 443);

    AppSettings.AlwaysNetSend = true; // as the settings window would
    // FormDestroy rewrites the section in place: other lines stay byte for byte, each existing key
    // keeps its position under its canonical name with a normalised value (2 becomes 1, 0x1BB
    // becomes 443), and AlwaysNetSend, which was absent, is appended at the section's end.
    form->FormDestroy();
    EXPECT_EQ(config(), QByteArray("; kept\r\n[Other]\r\nDefPort=1\r\n\r\n"
                                   "[chatterwick 2]\r\nAlphaSPLASH=1\r\nSounds=0\r\n"
                                   "DontActivateServer=1\r\nDefPort=443\r\nSkinName=Mine\r\n"
                                   "AlwaysNetSend=1\r\n"));
}

TEST_F(Splash, WithoutItsIconFileStartUpLeavesTheStoredSettingsAlone) {
    QFile::remove(env.path(QStringLiteral("deActive.ico")));
    const QByteArray before = "[Chatterwick 2]\r\nAlphaSPLASH=0\r\nDontActivateServer=1\r\n"
                              "DefPort=5000\r\nSkinName=Mine\r\n";
    setConfig(before);
    start();
    EXPECT_EQ(testBoxes().errors(), QStringList{QStringLiteral("Cannot open file deActive.ico.")});
    // The fixture zeroed AppSettings, so DefPort 0 shows the settings were never loaded;
    // FormDestroy then writes nothing and the file stays as it was.
    EXPECT_FALSE(form->settingsRead());
    EXPECT_EQ(AppSettings.DefPort, 0);
    form->FormDestroy();
    EXPECT_EQ(config(), before);
}

TEST_F(Splash, RefusedSaveEndsAtTheFailingKeyWithOneBox) {
    setConfig(kPausedConfig);
    start();
    // A regular file named plain means plain/system cannot be created or written, so the save in
    // FormDestroy fails; start-up boxes are cleared first so only the save's boxes count, and
    // exactly one is expected.
    writeFile(env.path(QStringLiteral("plain")), "x");
    setSystemDirectory(env.path(QStringLiteral("plain/system")));
    testBoxes().clear();
    guarded([&] { form->FormDestroy(); });
    EXPECT_EQ(testBoxes().errors(), QStringList{QStringLiteral("Unable to write to config.ini.")});
}

TEST_F(Splash, GoesAfterTwoSecondsForGood) {
    setConfig(kPausedConfig);
    start();
    EXPECT_EQ(form->tm1->interval(), 2000);
    EXPECT_TRUE(form->tm1->isActive());
    // The splash hides after 2000 ms; waiting up to 6000 ms leaves room for a slow run, and the
    // stopped timer shows it does not fire again.
    EXPECT_TRUE(waitUntil([&] { return !form->isVisible(); }, 6000));
    EXPECT_FALSE(form->tm1->isActive());
}

TEST_F(Splash, NeverReturnsAfterABoxOfStartUpOutlastsIt) {
    // The port is taken, so FormCreate's start shows a box; it stays up past the two seconds.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    setConfig("[Chatterwick 2]\r\nDefPort=" + QByteArray::number(other.serverPort()) + "\r\n");
    // Without DontActivateServer the server tries the taken port at creation and shows an error
    // box; the hook runs while that box is up and waits there for the splash to hide, so the
    // two-second timer must fire inside the box's loop.
    bool goneDuringTheBox = false;
    testBoxes().whileShowing(
        [&] { goneDuringTheBox = waitUntil([] { return !Form1->isVisible(); }, 6000); });
    start();
    ASSERT_EQ(testBoxes().errors().size(), 1);
    EXPECT_TRUE(goneDuringTheBox);
    EXPECT_FALSE(form->isVisible());
    // After the box has gone and further events have run, the form is still hidden: the late box
    // does not bring it back.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Splash, DoubleClickEndsTheMessageLoop) {
    setConfig(kPausedConfig);
    start();
    // The double-click is queued so it happens inside exec; the watchdog ends the loop with 1
    // after five seconds, so a missed double-click fails instead of hanging, and exit code 0 means
    // the form ended the loop itself.
    QTimer::singleShot(0, form.get(), [&] { QTest::mouseDClick(form->img, Qt::LeftButton); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Splash, CreditLineOpensTheMakersPage) {
    setConfig(kPausedConfig);
    auto shell = std::make_unique<RecordingShell>();
    RecordingShell* recorded = shell.get();
    // The recording shell replaces the one in services() for this test and the previous one is
    // restored at the end; clicking the credit label must hand it help.htm.
    std::unique_ptr<IShellOpen> previous = std::exchange(services().shell, std::move(shell));
    start();
    QTest::mouseClick(form->sWebLabel1, Qt::LeftButton);
    EXPECT_EQ(recorded->opened, QStringList{QStringLiteral("help.htm")});
    services().shell = std::move(previous);
}
