/*
 * Tests the TSecondaryForm base shared by secondary windows. The checks cover the title suffix,
 * the system-menu captions, centring on first show, reopening where the window was left, and
 * closing that only hides while still running the handlers. They also cover the fixed size of the
 * settings and about windows, and Enter pressing whichever button has focus.
 */
#include "windows/secondary_form.h"

#include "windows/aboutf.h"
#include "windows/conff.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A secondary window that counts its show and hide handlers.
class CountingForm : public TSecondaryForm {
public:
    // Passes the caption, the sizing mode and the client size. setSystemMenuCaptions fills the
    // menu items that the caption test reads.
    CountingForm()
        : TSecondaryForm(QStringLiteral("Проба"), WindowSizing::Sizeable, QSize(300, 200)) {
        setSystemMenuCaptions();
    }
    // Each override counts its calls, so the tests can see how often the base runs each handler.
    void FormShow() override { ++shows; }
    void FormHide() override { ++hides; }
    void FormClose() override { ++closes; }
    int shows = 0;
    int hides = 0;
    int closes = 0;
};

} // namespace

TEST(SecondaryForm, CaptionAndSystemMenu) {
    CountingForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Проба > Chatterwick 2"));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::Window));
    const TsSystemMenu& m = *form.sSystemMenu;
    const QStringList captions = {m.ItemRestore->text(),  m.ItemMove->text(),
                                  m.Itemsize->text(),     m.ItemMinimize->text(),
                                  m.ItemMaximize->text(), m.ItemClose->text()};
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Восстановить"), QStringLiteral("Переместить"),
                                     QStringLiteral("Размер"), QStringLiteral("Свернуть"),
                                     QStringLiteral("Развернуть"), QStringLiteral("Закрыть")}));
}

TEST(SecondaryForm, CentredFirstThenReopenedWhereLeftAndCloseOnlyHides) {
    CountingForm form;
    form.showAndActivate();
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows 2 pixels of rounding between the frame centre and the screen centre.
    EXPECT_LE((form.frameGeometry().center() - screenCentre).manhattanLength(), 2);
    // A window that is already showing does not run FormShow again.
    form.showAndActivate(); // already showing: no second show handler
    EXPECT_EQ(form.shows, 1);

    form.move(40, 30);
    const QPoint left = form.pos();
    // close reports success but only hides, after running FormClose and FormHide once each.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.closes, 1);
    EXPECT_EQ(form.hides, 1);

    form.showAndActivate();
    // The window reopens where it was left instead of being centred again.
    EXPECT_EQ(form.pos(), left);
    EXPECT_EQ(form.shows, 2);
}

TEST(SecondaryForm, SettingsAndAboutAreFixedSize) {
    TAppSettings settings;
    TConfF conf(settings);
    TAboutF about;
    EXPECT_EQ(conf.windowTitle(), QStringLiteral("Настройки > Chatterwick 2"));
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе > Chatterwick 2"));
    // Client sizes exclude the frame. Equal minimum and maximum sizes fix each window's size, and
    // the settings window also has no maximize button.
    EXPECT_EQ(conf.clientSize(), QSize(337, 264)); // the designed client area, below the title bar
    EXPECT_EQ(about.clientSize(), QSize(311, 285));
    EXPECT_EQ(conf.minimumSize(), conf.maximumSize());
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    EXPECT_FALSE(conf.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(SecondaryForm, EnterPressesTheFocusedButtonInEveryWindow) {
    CountingForm form;
    auto* first = new QPushButton(QStringLiteral("Закрыть"), &form);
    auto* second = new QPushButton(QStringLiteral("Другая"), &form);
    second->move(0, 40);
    QObject::connect(first, &QPushButton::clicked, &form, &QWidget::close);
    int secondClicks = 0;
    QObject::connect(second, &QPushButton::clicked, &form, [&] { ++secondClicks; });
    form.showAndActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    second->setFocus();
    // Return clicks the focused second button, not the first, and the window stays open.
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_EQ(secondClicks, 1);
    EXPECT_TRUE(form.isVisible());
    first->setFocus();
    // Enter on the first button runs its close.
    QTest::keyClick(first, Qt::Key_Enter);
    EXPECT_FALSE(form.isVisible());
}
