/*
 * Tests the settings dialog, which edits a TAppSettings it gets by reference. The fixture builds
 * the form on its own settings, so a test can set them before open() and read them after OK. Only
 * OK stores the four boxes and the port, and it raises one information box when the port differs
 * from the one last accepted. Cancel and close keep the settings, and the next showing refills the
 * controls from them. The last two tests check that the port field refuses every key but digits
 * and editing keys, and that its arrow keys stop at the bounds 1 and 999999.
 */
#include "windows/conff.h"

#include "support/doubles.h"
#include "windows/spin_edit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kPortNotice =
    QStringLiteral("Настройки порта изменятся только при следующем запуске!");

class ConfFTest : public ::testing::Test {
protected:
    // settings is declared before form, so it exists when form takes the reference. The values
    // assigned here are then read when the form is shown, not when it is built.
    ConfFTest() : form(settings) {
        settings = TAppSettings{true, true, false, false, 243};
        testBoxes().clear();
    }
    void open() {
        form.showAndActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // Types into the port field as the keyboard does, then leaves it for the OK button.
    void typePort(const QString& text) {
        // Select-all and Backspace clear the field through the keyboard, so the typed text meets
        // the same key filter a user's would; an empty text leaves the field empty.
        form.Spin1->setFocus();
        form.Spin1->findChild<QLineEdit*>()->selectAll();
        QTest::keyClick(form.Spin1, Qt::Key_Backspace);
        QTest::keyClicks(form.Spin1, text);
    }
    void pressOk() {
        QTest::mouseClick(form.OKBtn, Qt::LeftButton); // takes the focus from the field first
    }
    TAppSettings settings;
    TConfF form;
};

} // namespace

TEST_F(ConfFTest, ShowsTheFiveControlsFilledFromTheSettingsInTheirTabOrder) {
    // Replacing the settings after construction still shows up in the controls, because the form
    // reads them on each opening.
    settings = TAppSettings{false, true, true, false, 4000};
    open();
    EXPECT_EQ(form.CheckBox1->text(), QStringLiteral("Прозрачное SPLASH-окно"));
    EXPECT_EQ(form.CheckBox2->text(), QStringLiteral("Звуковые оповещения"));
    EXPECT_EQ(form.CheckBox3->text(), QStringLiteral("Не запускать сервер при загрузке"));
    EXPECT_EQ(form.CheckBox4->text(),
              QStringLiteral("Всегда отправлять через службу сообщений Windows"));
    EXPECT_EQ(form.sLabel2->text(), QStringLiteral("Порт (только для опытных пользователей!):"));
    EXPECT_EQ(form.OKBtn->size(), QSize(75, 25));
    EXPECT_EQ(form.CancelBtn->size(), QSize(75, 25));
    EXPECT_EQ(form.CancelBtn->text(), QStringLiteral("Отмена"));
    const bool ticks[] = {form.CheckBox1->isChecked(), form.CheckBox2->isChecked(),
                          form.CheckBox3->isChecked(), form.CheckBox4->isChecked()};
    EXPECT_EQ(std::vector<bool>(std::begin(ticks), std::end(ticks)),
              (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(form.Spin1->text(), QStringLiteral("4000"));

    const std::vector<QWidget*> order = {form.CheckBox1, form.CheckBox2, form.CheckBox3,
                                         form.CheckBox4, form.OKBtn,     form.CancelBtn,
                                         form.Spin1};
    std::vector<QWidget*> chain;
    // Walks the focus chain from the first box, keeping only the seven controls, until all seven
    // are found; the port field comes last, after Cancel.
    for (QWidget* w = form.CheckBox1; chain.size() < order.size(); w = w->nextInFocusChain())
        if (std::find(order.begin(), order.end(), w) != order.end())
            chain.push_back(w);
    EXPECT_EQ(chain, order);

    QTest::keyClick(&form, Qt::Key_Escape); // no cancel button
    EXPECT_TRUE(form.isVisible());
}

TEST_F(ConfFTest, AcceptingComparesWithThePortLastAccepted) {
    struct Step {
        const char* port; // typed; nullptr: left as shown
        int defPortAfter;
        bool notice;
        const char* shownNextTime;
    };
    // The steps run in order on the same settings, so each compares with the port the step before
    // accepted. For example, "0" after 999999 gives 1 and a notice, while "300" twice gives a
    // notice only the first time. Out-of-range and empty input are clamped to 1 to 999999.
    const Step steps[] = {
        {nullptr, 243, false, "243"}, // no change
        {"300", 300, true, "300"},
        {"300", 300, false, "300"}, // the same new port again
        {"243", 243, true, "243"},  // back to the port in use
        {"", 1, true, "1"},         // empty counts as 1
        {"1000000", 999999, true, "999999"},
        {"0", 1, true, "1"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.port ? s.port : "(unchanged)");
        testBoxes().clear();
        open();
        if (s.port)
            typePort(QString::fromLatin1(s.port));
        pressOk();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(settings.DefPort, s.defPortAfter);
        EXPECT_EQ(testBoxes().informations(), s.notice ? QStringList{kPortNotice} : QStringList{});
        if (s.port && !*s.port) {
            // An empty field stays empty after OK, although 1 is stored and shown on the next
            // opening.
            EXPECT_TRUE(form.Spin1->text().isEmpty()); // left as typed
        }
        open();
        EXPECT_EQ(form.Spin1->text(), QString::fromLatin1(s.shownNextTime));
        form.close();
    }
}

TEST_F(ConfFTest, OkStoresTheBoxesAndEveryOtherWayOutStoresNothing) {
    open();
    form.CheckBox2->click();
    form.CheckBox4->click();
    typePort(QStringLiteral("500"));
    form.CancelBtn->click();
    EXPECT_FALSE(form.isVisible());
    open();
    // Cancel threw away both box changes and the typed 500.
    EXPECT_TRUE(form.CheckBox2->isChecked()); // abandoned changes are gone
    EXPECT_FALSE(form.CheckBox4->isChecked());
    EXPECT_EQ(form.Spin1->text(), QStringLiteral("243"));

    form.CheckBox2->click();
    form.close(); // title bar, system menu, Alt+F4
    open();
    EXPECT_TRUE(form.CheckBox2->isChecked());

    form.CheckBox1->click();
    form.CheckBox2->click();
    form.CheckBox3->click();
    form.CheckBox4->click();
    pressOk();
    EXPECT_EQ(settings.AlphaSPLASH, false);
    EXPECT_EQ(settings.Sounds, false);
    EXPECT_EQ(settings.DontActivateServer, true);
    EXPECT_EQ(settings.AlwaysNetSend, true);
    // Port 243 equals the accepted one, so no notice box appears.
    EXPECT_EQ(settings.DefPort, 243);
    EXPECT_TRUE(testBoxes().all().empty());
}

TEST(SpinEdit, TakesDigitsOnlyAndKeepsWhatWasTyped) {
    TSpinEdit spin(1, 999999, nullptr);
    QSignalSpy refused(&spin, &TSpinEdit::refused);
    // Clearing the edit directly leaves the field empty, and Value() then gives the minimum.
    spin.findChild<QLineEdit*>()->clear();
    EXPECT_EQ(spin.Value(), 1); // empty counts as the minimum

    struct Key {
        Qt::Key key;
        QString text;
        bool refused;
    };
    const Key keys[] = {
        {Qt::Key_2, QStringLiteral("2"), false},     {Qt::Key_A, QStringLiteral("a"), true},
        {Qt::Key_Minus, QStringLiteral("-"), true},  {Qt::Key_Space, QStringLiteral(" "), true},
        {Qt::Key_4, QStringLiteral("4"), false},     {Qt::Key_Return, QStringLiteral("\r"), true},
        {Qt::Key_Enter, QStringLiteral("\r"), true}, {Qt::Key_Period, QStringLiteral("."), true},
        {Qt::Key_3, QStringLiteral("3"), false},
    };
    for (const Key& k : keys) {
        const int before = static_cast<int>(refused.count());
        QTest::keyClick(&spin, k.key, Qt::NoModifier);
        // Each refused key emits refused exactly once and changes nothing, so only the digits 2, 4
        // and 3 build the text.
        EXPECT_EQ(refused.count() - before, k.refused ? 1 : 0) << k.text.toStdString();
    }
    EXPECT_EQ(spin.text(), QStringLiteral("243"));
    QTest::keyClick(&spin, Qt::Key_Backspace); // editing keys work
    EXPECT_EQ(spin.text(), QStringLiteral("24"));
    EXPECT_EQ(spin.Value(), 24);
}

TEST(SpinEdit, ArrowsStopAtTheBounds) {
    TSpinEdit spin(1, 999999, nullptr);
    spin.setValue(999998);
    QTest::keyClick(&spin, Qt::Key_Up);
    QTest::keyClick(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.text(), QStringLiteral("999999"));
    spin.setValue(2);
    QTest::keyClick(&spin, Qt::Key_Down);
    QTest::keyClick(&spin, Qt::Key_Down);
    EXPECT_EQ(spin.text(), QStringLiteral("1"));
    spin.findChild<QLineEdit*>()->clear();
    // Up from an empty field starts from the minimum 1 and steps to 2.
    QTest::keyClick(&spin, Qt::Key_Up); // empty counts as 1
    EXPECT_EQ(spin.text(), QStringLiteral("2"));
}
