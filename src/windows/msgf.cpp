/*
 * Builds the window that shows one received message: a two-row panel naming sender and time, a
 * read-only text area, and three buttons. setMessage fills the labels and text from code page 1251
 * bytes, and senderName reads the sender back from the label, so the reply and ignore actions act
 * on what adrl shows. While the window is shown, a one-second timer toggles a highlighted look on
 * the panel and title and asks the window manager for attention. Showing also plays the chime;
 * hiding stops the timer and clears the look.
 */
#include "windows/msgf.h"

#include "messaging/archive_text.h"
#include "messaging/sendf.h"
#include "platform/boxes.h"
#include "platform/cp1251.h"
#include "platform/files.h"
#include "platform/guard.h"
#include "platform/services.h"
#include "platform/sound.h"
#include "windows/ignorf.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QPushButton* makeButton(const QString& caption, const QString& hint, int width, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    // At least the designed width, wider where the desktop's font needs it to fit the caption.
    b->setMinimumWidth(width);
    // The height is fixed at 23 pixels; only the width may grow.
    b->setFixedHeight(23);
    b->setToolTip(hint);
    return b;
}

QLabel* makeLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText); // a sender's name is never markup
    return l;
}

} // namespace

// The settings are held by reference, so the object passed in must outlive this window; chime
// reads Sounds from it on each call.
TMsgf::TMsgf(const TAppSettings& settings)
    : TSecondaryForm(QStringLiteral("Входящее сообщение"), WindowSizing::Sizeable, QSize(411, 250)),
      settings_(settings) {
    auto* layout = new QVBoxLayout(this);
    // No left or top margin, so the highlighted panel reaches the window's edges; the body below
    // adds its own 8-pixel left inset.
    layout->setContentsMargins(0, 0, 8, 8);

    sPanel1 = new QWidget(this);
    sPanel1->setFixedHeight(35);
    // Without an auto-filled background, the Window colour that setHighlighted puts into the
    // panel's palette would never be painted.
    sPanel1->setAutoFillBackground(true);
    auto* rows = new QGridLayout(sPanel1);
    rows->setContentsMargins(8, 1, 8, 1);
    rows->setVerticalSpacing(0);
    sLabel1 = makeLabel(QStringLiteral("Сообщение от:"), sPanel1);
    adrl = makeLabel(QStringLiteral("[name]"), sPanel1);
    sLabel2 = makeLabel(QStringLiteral("Получено:"), sPanel1);
    datel = makeLabel(QStringLiteral("[date] [time]"), sPanel1);
    rows->addWidget(sLabel1, 0, 0);
    rows->addWidget(adrl, 0, 1);
    rows->addWidget(sLabel2, 1, 0);
    rows->addWidget(datel, 1, 1);
    // Only the value column stretches, so a long name or time takes the spare width while the
    // captions stay narrow.
    rows->setColumnStretch(1, 1);
    layout->addWidget(sPanel1);

    msge = new QPlainTextEdit(this);
    msge->setReadOnly(true);
    msge->setUndoRedoEnabled(false);
    msge->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    msge->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 0, 0);
    body->addWidget(msge, 1);

    sButton2 = makeButton(QStringLiteral("В игнор-лист"),
                          QStringLiteral("Добавить отправителя в игнор-лист"), 84, this);
    sBitBtn1 =
        makeButton(QStringLiteral("Ответить"), QStringLiteral("Ответить отправителю"), 70, this);
    sBitBtn2 = makeButton(QStringLiteral("Закрыть"), QStringLiteral("Закрыть окно"), 70, this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sButton2);
    buttons->addWidget(sBitBtn1);
    buttons->addWidget(sBitBtn2);
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    // Tab goes from the text to Reply, then Ignore, then Close, which is not the left-to-right
    // order of the buttons.
    setTabOrder(msge, sBitBtn1);
    setTabOrder(sBitBtn1, sButton2);
    setTabOrder(sButton2, sBitBtn2);

    flashtimer = new QTimer(this);
    flashtimer->setInterval(1000);
    // The timer is started only by FormShow; each timeout flips the highlight once.
    connect(flashtimer, &QTimer::timeout, this, [this] { guarded([this] { flashtimerTimer(); }); });
    connect(sButton2, &QPushButton::clicked, this,
            [this] { guarded([this] { sButton2Click(); }); });
    connect(sBitBtn1, &QPushButton::clicked, this,
            [this] { guarded([this] { sBitBtn1Click(); }); });
    connect(sBitBtn2, &QPushButton::clicked, this,
            [this] { guarded([this] { sBitBtn2Click(); }); });

    guarded([this] { FormCreate(); });
}

void TMsgf::FormCreate() {
    setSystemMenuCaptions();
}

// The focus goes to Close, and the base class makes every button auto-default when shown, so Enter
// closes a freshly shown message.
void TMsgf::FormShow() {
    flashtimer->start();
    sBitBtn2->setFocus();
    chime();
}

void TMsgf::chime() {
    if (settings_.Sounds)
        if (ISound* sound = services().sound.get())
            sound->playAsync(bareFilePath(QStringLiteral("Msg.wav")));
}

void TMsgf::FormHide() {
    flashtimer->stop();
    // Switching the look off here means a window hidden mid-flash reopens with the normal panel
    // and title.
    setHighlighted(false);
}

void TMsgf::flashtimerTimer() {
    // Ticks alternate: the first turns the look on and asks for an alert, the second turns it off,
    // and so on at one-second steps.
    setHighlighted(!highlighted_);
    // The window manager's hint, for the taskbar; it lapses by itself before the next "on"
    // tick. Window managers may ignore it, so the title panel changes as well.
    if (highlighted_)
        QApplication::alert(this, 1000);
}

// When off, the panel gets the window's own palette unchanged and goes back to its normal colours;
// when on, the Window and WindowText roles take the Highlight and HighlightedText colours.
void TMsgf::setHighlighted(bool on) {
    highlighted_ = on;
    setTitleFlashing(on); // the title bar flashes with the panel
    QPalette p = palette();
    if (on) {
        p.setColor(QPalette::Window, p.color(QPalette::Highlight));
        p.setColor(QPalette::WindowText, p.color(QPalette::HighlightedText));
    }
    sPanel1->setPalette(p);
}

void TMsgf::sBitBtn1Click() {
    // Straight to the send window, not through the tray's way there: an open archive stays.
    const QByteArray sender = senderName();
    // When there is no send window, the reply only closes this one.
    if (SendF)
        SendF->setAddress(sender);
    close();
    if (SendF)
        SendF->showAndActivate();
}

void TMsgf::sBitBtn2Click() {
    close();
}

// The sender counts as already listed when an entry matches it with case ignored; otherwise the
// user must confirm with Yes. After the name is added, this window closes and the ignore window is
// brought up so the new entry can be seen.
void TMsgf::sButton2Click() {
    const QByteArray name = senderName();
    if (IgnorF->Contains(name)) {
        services().boxes->information(
            QStringLiteral("Этот отправитель уже добавлен в игнор-лист!"));
        return;
    }
    if (services().boxes->question(this, QStringLiteral("Chatterwick 2"),
                                   QStringLiteral("Если добавить отправителя в игнор-лист, то его "
                                                  "сообщение больше не будут приниматься. "
                                                  "Уверены?")) != Answer::Yes)
        return;
    IgnorF->AddIfAbsent(name);
    close();
    IgnorF->showAndActivate();
}

void TMsgf::setMessage(const QByteArray& sender, const QByteArray& time, const QByteArray& text) {
    adrl->setText(fromCp1251(sender));
    datel->setText(fromCp1251(time));
    msge->setPlainText(readingViewText(cutAtNul(text)));
}

// The bytes come from the label's text, not from the bytes given to setMessage, so the send and
// ignore windows get the label's text converted back to code page 1251.
QByteArray TMsgf::senderName() const {
    return toCp1251(adrl->text());
}
