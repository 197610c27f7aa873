/*
 * Tests TMsgf, the incoming-message window. A fake sound player is installed, and a real TIgnorF
 * is set as the global IgnorF that the ignore action uses. The tests check captions, hints and tab
 * order, and that sender, time and body bytes are shown as plain text. They check a flashing timer
 * that runs only while the window is shown, with one sound per opening. They also check that the
 * sender is added to the ignore list only after a confirmation answered through recorded boxes.
 */
#include "windows/msgf.h"

#include "shell/app_settings.h"
#include "support/doubles.h"
#include "support/fake_sound.h"
#include "support/test_env.h"
#include "windows/ignorf.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Follows the focus chain to the next widget that takes Tab focus, which gives the order Tab moves
// through.
QWidget* nextTabStop(QWidget* w) {
    do
        w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
}

// The exact confirmation text the ignore action must show.
const QString kIgnoreQuestion = QStringLiteral(
    "Если добавить отправителя в игнор-лист, то его сообщение больше не будут приниматься. "
    "Уверены?");

} // namespace

class MsgfTest : public ::testing::Test {
protected:
    // Points the global IgnorF at this fixture's form and turns sounds on. TearDown resets both,
    // so no later test sees a dangling pointer or changed settings.
    void SetUp() override {
        IgnorF = &ignorF;
        AppSettings.Sounds = true;
    }
    void TearDown() override {
        IgnorF = nullptr;
        AppSettings = {};
    }
    // Members are built in declaration order, so the temporary directory exists before ignorF
    // loads its file and before form takes AppSettings.
    InTempDir dir;
    FakeSound& sound = installFakeSound();
    TIgnorF ignorF;
    TMsgf form{AppSettings};
};

TEST_F(MsgfTest, ControlsHintsAndTabOrder) {
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Входящее сообщение > Chatterwick 2"));
    EXPECT_EQ(form.sLabel1->text(), QStringLiteral("Сообщение от:"));
    EXPECT_EQ(form.adrl->text(), QStringLiteral("[name]"));
    EXPECT_EQ(form.sLabel2->text(), QStringLiteral("Получено:"));
    EXPECT_EQ(form.datel->text(), QStringLiteral("[date] [time]"));
    EXPECT_TRUE(form.msge->isReadOnly());
    const struct {
        QPushButton* button;
        QString caption, hint;
    } buttons[] = {
        {form.sButton2, QStringLiteral("В игнор-лист"),
         QStringLiteral("Добавить отправителя в игнор-лист")},
        {form.sBitBtn1, QStringLiteral("Ответить"), QStringLiteral("Ответить отправителю")},
        {form.sBitBtn2, QStringLiteral("Закрыть"), QStringLiteral("Закрыть окно")},
    };
    form.showAndActivate();
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->text(), b.caption);
        EXPECT_EQ(b.button->toolTip(), b.hint);
        // A button at least as wide as its size hint shows its whole caption.
        EXPECT_GE(b.button->width(), b.button->sizeHint().width()) << "caption cut off";
    }
    form.close();
    EXPECT_EQ(nextTabStop(form.msge), form.sBitBtn1);
    EXPECT_EQ(nextTabStop(form.sBitBtn1), form.sButton2);
    EXPECT_EQ(nextTabStop(form.sButton2), form.sBitBtn2);
    EXPECT_EQ(form.flashtimer->interval(), 1000);
}

TEST_F(MsgfTest, FieldsShowTheBytesAsText) {
    // The explicit length of 12 keeps the NUL and the tail inside the body bytes.
    form.setMessage("<b>PC-07</b>", "14:05:09",
                    QByteArray("\xcf\xf0\xe8\r\n\xe2\xe5\xf2\0tail", 12));
    // The label is plain text, so the markup in the sender name is shown literally.
    EXPECT_EQ(form.adrl->textFormat(), Qt::PlainText);
    EXPECT_EQ(form.senderName(), QByteArray("<b>PC-07</b>"));
    EXPECT_EQ(form.datel->text(), QStringLiteral("14:05:09"));
    // CRLF becomes a single line break, and the display stops at the NUL.
    EXPECT_EQ(form.msge->toPlainText(), QStringLiteral("При\nвет")); // cut at the NUL
}

TEST_F(MsgfTest, FlashesExactlyWhileShownAndSoundsOncePerOpening) {
    form.showAndActivate();
    EXPECT_TRUE(form.flashtimer->isActive());
    EXPECT_EQ(sound.played.size(), 1);
    EXPECT_TRUE(sound.played.value(0).endsWith(QStringLiteral("/Msg.wav")));
    // Focus settles on the close button within the given timeout.
    EXPECT_TRUE(waitUntil([&] { return form.sBitBtn2->hasFocus(); }, 2000));

    const bool before = form.flashHighlighted();
    // Each tick toggles the highlight, so two ticks return it to where it started.
    form.flashtimerTimer();
    EXPECT_NE(form.flashHighlighted(), before);
    form.flashtimerTimer();
    EXPECT_EQ(form.flashHighlighted(), before);

    // Showing again while already visible does not play the sound again.
    form.setMessage("PC-08", "14:05:10", "again"); // a new message while shown: no sound
    form.showAndActivate();
    EXPECT_EQ(sound.played.size(), 1);

    // Closing stops the timer and leaves the highlight off.
    form.sBitBtn2->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.flashtimer->isActive());
    EXPECT_FALSE(form.flashHighlighted());

    // With sounds off the window still flashes but plays nothing.
    AppSettings.Sounds = false;
    form.showAndActivate();
    EXPECT_TRUE(form.flashtimer->isActive()); // silent, still flashing
    EXPECT_EQ(sound.played.size(), 1);
}

TEST_F(MsgfTest, RealTimerChangesTheLookOncePerSecond) {
    QElapsedTimer clock;
    clock.start();
    form.showAndActivate();
    QList<qint64> changes;
    bool last = form.flashHighlighted();
    waitUntil(
        [&] {
            if (form.flashHighlighted() != last) {
                last = form.flashHighlighted();
                changes << clock.elapsed();
            }
            return changes.size() == 2;
        },
        4000);
    ASSERT_EQ(changes.size(), 2);
    // A bound of 900 leaves room for timer jitter under the 1000 interval.
    EXPECT_GE(changes[0], 900);
    EXPECT_GE(changes[1] - changes[0], 900);
    form.hide();
    const bool hidden = form.flashHighlighted();
    // The wait is longer than one interval, so an unchanged look shows the flashing stopped on
    // hide.
    waitUntil([] { return false; }, 1200);
    EXPECT_EQ(form.flashHighlighted(), hidden);
}

TEST_F(MsgfTest, IgnoreActionAlreadyListed) {
    // Stored in lower case, so the check must ignore case to match PC-7.
    ignorF.AddIfAbsent("pc-7");
    form.setMessage("PC-7", "14:05:09", "x");
    form.showAndActivate();
    form.sButton2->click();
    EXPECT_EQ(testBoxes().informations(),
              QStringList{QStringLiteral("Этот отправитель уже добавлен в игнор-лист!")});
    EXPECT_TRUE(testBoxes().questions().isEmpty());
    EXPECT_EQ(ignorF.entries(), (LineList{"pc-7"}));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MsgfTest, IgnoreActionAsksAndAddsOnYes) {
    ignorF.AddIfAbsent("PC-1");
    form.setMessage("PC-7", "14:05:09", "x");
    form.showAndActivate();
    // With no answer set, the recorded question is declined and nothing is added.
    form.sButton2->click(); // No
    ASSERT_EQ(testBoxes().all().size(), 1u);
    const auto& box = testBoxes().all().front();
    EXPECT_EQ(box.owner, &form);
    EXPECT_EQ(box.caption, QStringLiteral("Chatterwick 2"));
    EXPECT_EQ(box.text, kIgnoreQuestion);
    EXPECT_EQ(ignorF.entries(), (LineList{"PC-1"}));
    EXPECT_TRUE(form.isVisible());

    // The next box is answered Yes: the sender is appended, this window hides, and the ignore
    // window is shown without saving.
    testBoxes().answer(Answer::Yes);
    form.sButton2->click();
    EXPECT_EQ(ignorF.entries(), (LineList{"PC-1", "PC-7"}));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(ignorF.isVisible());
    EXPECT_FALSE(QFileInfo::exists(dir.path(QStringLiteral("ignorlist.ini")))); // not saved here
}

TEST_F(MsgfTest, IgnoringASenderWithoutNameAddsAnEmptyEntry) {
    form.setMessage("", "14:05:09", "x");
    testBoxes().answer(Answer::Yes);
    // Calls the handler on a window never shown. An empty sender still goes through the question
    // and is added as an empty entry.
    form.sButton2Click();
    EXPECT_EQ(ignorF.entries(), (LineList{""}));
    EXPECT_TRUE(ignorF.Contains(""));
}
