/*
 * Tests the skin layer: which skin the skin manager applies, the system menu's captions and
 * enabling, the frameless title bar with its own buttons, the balloon's shape and colours, and how
 * a secondary window is painted and placed when it first shows. Form is a TSecondaryForm with a
 * 300×200 client area and its system menu captions set. Part counts its paint events, so drawing
 * can be measured. Several tests use waitUntil or QTest waits because showing, activating and menu
 * pop-ups complete through the event loop.
 */
#include "skin/balloon.h"
#include "skin/secondary_form.h"
#include "skin/skin_manager.h"
#include "skin/title_bar.h"
#include "support/test_env.h"

#include <QApplication>
#include <QBitmap>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class Form : public TSecondaryForm {
public:
    Form(WindowSizing sizing, const QString& title = QStringLiteral("Проба"))
        : TSecondaryForm(title, sizing, QSize(300, 200)) {
        // Called in the constructor, so the menu already holds its captions when a test reads
        // them.
        setSystemMenuCaptions();
    }
};

// Counts how often it is drawn.
class Part : public QWidget {
public:
    using QWidget::QWidget;
    // Read by IsDrawnOnceWhenShown; each paint event adds one.
    int paints = 0;

protected:
    // Counts without drawing anything, so the count is the only effect.
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Flattens a menu to its texts with "-" for separators, so a whole menu compares against one list.
QStringList captions(const TsSystemMenu& m) {
    QStringList out;
    for (const QAction* a : m.actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

// Only a folder holding Options.dat is applied from disk. An empty folder, the built-in name, an
// unknown name and an empty name all fall back to the built-in skin, while SkinName() keeps the
// name as it was set.
TEST(SkinManager, ChoosesTheFolderWithOptionsElseTheBuiltInSkin) {
    InTempDir dir;
    QDir skins(dir.path(QStringLiteral("Skins")));
    ASSERT_TRUE(skins.mkpath(QStringLiteral("Blue")));
    ASSERT_TRUE(skins.mkpath(QStringLiteral("Bare")));
    // Only Blue gets Options.dat; Bare stays empty.
    writeFile(skins.filePath(QStringLiteral("Blue/Options.dat")),
              "#sTitleBar { background: url(title.png); }\n");
    const QString blue = skins.filePath(QStringLiteral("Blue"));

    TsSkinManager manager(nullptr);
    manager.setSkinDirectory(skins.path());
    struct Case {
        QByteArray name;
        QString applied;
    };
    // The applied skin is the folder path only for Blue; every other case applies the built-in
    // "Chatterwick 2".
    const Case cases[] = {
        {"Blue", blue},                            // a folder with Options.dat
        {"Bare", QStringLiteral("Chatterwick 2")}, // a folder without it
        {"Chatterwick 2", QStringLiteral("Chatterwick 2")},
        {"Unknown", QStringLiteral("Chatterwick 2")}, // the first built-in skin
        {"", QStringLiteral("Chatterwick 2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.constData());
        manager.setSkinName(c.name);
        EXPECT_EQ(manager.SkinName(), c.name); // kept as set, so saved back unchanged
        EXPECT_EQ(manager.appliedSkin(), c.applied);
        // True only for the Blue case, where the style sheet must carry the folder-qualified
        // picture path.
        const bool fromFolder = c.applied == blue;
        // The folder's style sheet, its pictures named from the folder; hints look alike.
        EXPECT_EQ(qApp->styleSheet().contains(QStringLiteral("url(") + blue +
                                              QStringLiteral("/title.png)")),
                  fromFolder);
        // The tooltip style is present whichever skin is applied.
        EXPECT_TRUE(qApp->styleSheet().contains(QStringLiteral("QToolTip")));
    }
}

// A sizeable and a fixed form both list the same seven entries. What differs is which ones are
// enabled, worked out when the menu is about to show.
TEST(SystemMenu, SixRussianEntriesEachActingOrDisabled) {
    Form sizeable(WindowSizing::Sizeable);
    Form fixed(WindowSizing::Fixed);
    const QStringList expected = {QStringLiteral("Восстановить"), QStringLiteral("Переместить"),
                                  QStringLiteral("Размер"),       QStringLiteral("Свернуть"),
                                  QStringLiteral("Развернуть"),   QStringLiteral("-"),
                                  QStringLiteral("Закрыть")};
    EXPECT_EQ(captions(*sizeable.sSystemMenu), expected);
    EXPECT_EQ(captions(*fixed.sSystemMenu), expected); // nothing hidden
    // Close carries Alt+F4.
    EXPECT_EQ(fixed.sSystemMenu->ItemClose->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));

    struct Case {
        Form* form;
        bool restore, move, size, minimize, maximize;
    };
    // Shown first, because enabling depends on the window's state.
    sizeable.showAndActivate();
    fixed.showAndActivate();
    // Neither form is maximized, so Restore is off for both. The fixed form keeps Move and
    // Minimize but loses Size and Maximize.
    for (const Case& c : {Case{&sizeable, false, true, true, true, true},
                          Case{&fixed, false, true, false, true, false}}) {
        TsSystemMenu& m = *c.form->sSystemMenu;
        // Emitting the signal directly runs the enabling update without popping the menu up.
        Q_EMIT m.aboutToShow();
        EXPECT_EQ(m.ItemRestore->isEnabled(), c.restore);
        EXPECT_EQ(m.ItemMove->isEnabled(), c.move);
        EXPECT_EQ(m.Itemsize->isEnabled(), c.size);
        EXPECT_EQ(m.ItemMinimize->isEnabled(), c.minimize);
        EXPECT_EQ(m.ItemMaximize->isEnabled(), c.maximize);
        EXPECT_TRUE(m.ItemClose->isEnabled());
    }

    // After maximizing, the update turns Restore on and Maximize off; Restore then returns the
    // window to normal.
    sizeable.sSystemMenu->ItemMaximize->trigger();
    EXPECT_TRUE(sizeable.isMaximized());
    Q_EMIT sizeable.sSystemMenu->aboutToShow();
    EXPECT_TRUE(sizeable.sSystemMenu->ItemRestore->isEnabled());
    EXPECT_FALSE(sizeable.sSystemMenu->ItemMaximize->isEnabled());
    sizeable.sSystemMenu->ItemRestore->trigger();
    EXPECT_FALSE(sizeable.isMaximized());
    // Close hides the fixed form.
    fixed.sSystemMenu->ItemClose->trigger();
    EXPECT_FALSE(fixed.isVisible());
}

TEST(TitleBar, OwnButtonsTheFullTitleAndTheMenuFromIconAndRightClick) {
    // Every window's title in full at its designed size.
    struct Designed {
        const char* title;
        WindowSizing sizing;
        QSize client;
    };
    // Each window's designed client size; the checks below require the client area to match it and
    // the caption to fit the full title.
    const Designed windows[] = {
        {"Отправка сообщения", WindowSizing::Sizeable, {444, 290}},
        {"Входящее сообщение", WindowSizing::Sizeable, {411, 250}},
        {"Игнор-лист", WindowSizing::Fixed, {414, 338}},
        {"Настройки", WindowSizing::Fixed, {337, 264}},
        {"Архив сообщений", WindowSizing::Sizeable, {411, 312}},
        {"О программе", WindowSizing::Fixed, {311, 285}},
    };
    for (const Designed& d : windows) {
        TSecondaryForm w(QString::fromUtf8(d.title), d.sizing, d.client);
        w.show();
        QLabel* caption = w.sTitleBar->caption();
        EXPECT_EQ(w.clientSize(), d.client) << d.title;
        // The caption's contents must be at least as wide as the title's advance, so the title
        // shows uncut.
        EXPECT_GE(caption->contentsRect().width(),
                  caption->fontMetrics().horizontalAdvance(w.windowTitle()))
            << d.title;
        // Only a sizeable window has a maximize button.
        EXPECT_EQ(w.sTitleBar->maximizeButton() != nullptr, d.sizing == WindowSizing::Sizeable);
    }

    Form form(WindowSizing::Fixed);
    // Frameless, so the title bar drawn by the form is the only one.
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
    form.showAndActivate();
    // An assertion, so the clicks below reach an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    TsTitleBar& bar = *form.sTitleBar;
    EXPECT_EQ(bar.caption()->text(), form.windowTitle());

    // A right click in the middle of the bar opens the system menu, and so does clicking the icon
    // button.
    QTest::mouseClick(&bar, Qt::RightButton, {}, QPoint(bar.width() / 2, bar.height() / 2));
    EXPECT_TRUE(waitUntil([&] { return form.sSystemMenu->isVisible(); }));
    // Hidden so that the next wait can only succeed through the icon button.
    form.sSystemMenu->hide();
    bar.iconButton()->click();
    EXPECT_TRUE(waitUntil([&] { return form.sSystemMenu->isVisible(); }));
    form.sSystemMenu->hide();

    form.setTitleFlashing(true);
    // Flashing is exposed as a dynamic property on the bar, where the style sheet can match it.
    EXPECT_TRUE(bar.property("flashing").toBool());
    form.setTitleFlashing(false);
    bar.minimizeButton()->click();
    EXPECT_TRUE(form.isMinimized());
    // Brought back from minimized so that the close button can be clicked.
    form.showAndActivate();
    bar.closeButton()->click();
    EXPECT_FALSE(form.isVisible());
}

// In a burst of messages a window pops up while the X server is busiest: drawing it twice
// doubles the pause.
TEST(SecondaryForm, IsDrawnOnceWhenShown) {
    Form form(WindowSizing::Fixed);
    // Parented to the form, which owns and deletes it; placed inside the client area so it is
    // painted.
    auto* part = new Part(&form);
    part->setGeometry(10, 40, 100, 100);
    // Shown from a queued call, as a burst's update is: the exposure is then handled before
    // whatever the showing itself queued.
    QMetaObject::invokeMethod(
        &form, [&] { form.showAndActivate(); }, Qt::QueuedConnection);
    // An assertion: counting makes no sense until the first paint has happened.
    ASSERT_TRUE(waitUntil([&] { return part->paints > 0; }));
    // Whatever the showing left queued, repaints included, is handled before counting.
    for (int round = 0; round < 3; ++round) {
        // Three rounds of posted events plus event processing flush work that the showing queued
        // late, so a second paint would be counted.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Exactly one paint, not one per exposure and repaint.
    EXPECT_EQ(part->paints, 1);
}

// Moving a shown window costs round trips to the X server; one prepared at start is already
// where it first shows.
TEST(SecondaryForm, PreparedWhereItFirstShows) {
    Form form(WindowSizing::Fixed);
    // Moves the hidden form in advance, so showing it needs no later move.
    form.prepareToPopUp();
    const QRect prepared = form.geometry();
    // Centred on the primary screen's available area.
    EXPECT_EQ(prepared.center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    form.showAndActivate();
    // Showing leaves the geometry where preparation put it.
    EXPECT_EQ(form.geometry(), prepared);
}

// Runs the same balloon in opaque and composited modes.
TEST(Balloon, RoundedGreyBodyWithBlackBorderAndNoSquareCornerWithoutACompositor) {
    for (Translucency t : {Translucency::Opaque, Translucency::Composited}) {
        SCOPED_TRACE(static_cast<int>(t));
        TsBalloon balloon(QStringLiteral("Игнор-лист"), t);
        EXPECT_EQ(balloon.font().pixelSize(), 11);
        const QRect body = balloon.body();
        const QSize text = QFontMetrics(balloon.font()).size(0, balloon.text());
        // The body is the text size plus 6 px on each side and 12 px above and below; a 60×13 text
        // gives a 72×37 body.
        EXPECT_EQ(body.size(), text + QSize(2 * 6, 2 * 12));
        QImage image(balloon.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Rendered into a transparent image, so the alpha channel shows what the balloon covers.
        balloon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Colours within the rounding of premultiplied alpha.
        const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
        // Sampled 3 px inside the left edge at mid height, past the border, in the fill.
        const QRgb fill = image.pixel(body.left() + 3, body.center().y());
        EXPECT_TRUE(near(qRed(fill), 230) && near(qGreen(fill), 230) && near(qBlue(fill), 230))
            << std::hex << fill;
        // The fill is fully opaque without a compositor, and about 199 alpha with one.
        EXPECT_TRUE(near(qAlpha(fill), t == Translucency::Opaque ? 255 : 199)) << qAlpha(fill);
        // The top-centre pixel of the body lies on the dark border.
        const QRgb edge = image.pixel(body.center().x(), body.top());
        EXPECT_TRUE(qRed(edge) < 40 && qGreen(edge) < 40 && qBlue(edge) < 40) << std::hex << edge;
        if (t == Translucency::Opaque) {
            // Without a compositor the mask leaves out the body's corners, which are rounded, and
            // keeps its centre.
            EXPECT_FALSE(balloon.mask().contains(body.topLeft()));
            EXPECT_FALSE(balloon.mask().contains(body.bottomRight()));
            EXPECT_TRUE(balloon.mask().contains(body.center()));
        } else {
            // The shadow shows below and right of the body, fading out.
            const QRgb below = image.pixel(body.center().x(), body.bottom() + 2);
            // The shadow sample lies strictly between clear and 69 alpha.
            EXPECT_GT(qAlpha(below), 0);
            EXPECT_LT(qAlpha(below), 69);
        }
    }
}
