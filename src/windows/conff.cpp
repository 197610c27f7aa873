/*
 * Builds the fixed-size settings dialog, with four check boxes and a port spin box, over a
 * TAppSettings it holds by reference. FormShow loads the widgets from the settings every time the
 * window shows, so edits dropped by Cancel or by any other close are gone on the next opening.
 * OKBtnClick writes every value back and then closes. A changed port is only recorded, with a
 * notice that it applies from the next start.
 */
#include "windows/conff.h"

#include "platform/boxes.h"
#include "platform/guard.h"
#include "platform/services.h"
#include "windows/spin_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The spin box accepts ports only in this range.
constexpr int kPortMin = 1;
constexpr int kPortMax = 999999;

// The object name lets the check box be found by name.
QCheckBox* checkBox(const QString& caption, const char* name, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Every dialog button gets the same fixed 75 by 25 size.
QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(75, 25);
    return b;
}

} // namespace

TConfF::TConfF(TAppSettings& settings)
    : TSecondaryForm(QStringLiteral("Настройки"), WindowSizing::Fixed, QSize(337, 264)),
      settings_(settings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 14, 10, 12);
    layout->setSpacing(10);
    CheckBox1 = checkBox(QStringLiteral("Прозрачное SPLASH-окно"), "CheckBox1", this);
    CheckBox2 = checkBox(QStringLiteral("Звуковые оповещения"), "CheckBox2", this);
    CheckBox3 = checkBox(QStringLiteral("Не запускать сервер при загрузке"), "CheckBox3", this);
    CheckBox4 = checkBox(QStringLiteral("Всегда отправлять через службу сообщений Windows"),
                         "CheckBox4", this);
    // The design's values; every opening overwrites them.
    CheckBox1->setChecked(true);
    CheckBox2->setChecked(true);
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        layout->addWidget(box);

    auto* portRow = new QHBoxLayout;
    sLabel2 = new QLabel(QStringLiteral("Порт (только для опытных пользователей!):"), this);
    sLabel2->setObjectName(QStringLiteral("sLabel2"));
    Spin1 = new TSpinEdit(kPortMin, kPortMax, this);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    // The starting value is overwritten by FormShow from the settings.
    Spin1->setValue(243);
    Spin1->setMinimumWidth(72);
    // The label's text doubles as the spin box's accessible name, and the buddy link sends the
    // label's mnemonic to the spin box.
    Spin1->setAccessibleName(sLabel2->text());
    sLabel2->setBuddy(Spin1);
    portRow->addWidget(sLabel2);
    portRow->addWidget(Spin1, 1);
    layout->addLayout(portRow);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = button(QStringLiteral("OK"), "OKBtn", this);
    CancelBtn = button(QStringLiteral("Отмена"), "CancelBtn", this);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);

    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, CheckBox3);
    setTabOrder(CheckBox3, CheckBox4);
    setTabOrder(CheckBox4, OKBtn);
    setTabOrder(OKBtn, CancelBtn);
    // Tab order ends at the port after the buttons.
    setTabOrder(CancelBtn, Spin1);

    // A value the spin box refuses makes a beep.
    connect(Spin1, &TSpinEdit::refused, this, [] { QApplication::beep(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { guarded([this] { OKBtnClick(); }); });
    connect(CancelBtn, &QPushButton::clicked, this,
            [this] { guarded([this] { CancelBtnClick(); }); });
    guarded([this] { FormCreate(); });
}

void TConfF::FormCreate() {
    setSystemMenuCaptions();
}

// Runs on every show, so the dialog always opens on the stored values rather than on the last
// edits.
void TConfF::FormShow() {
    CheckBox1->setChecked(settings_.AlphaSPLASH);
    CheckBox2->setChecked(settings_.Sounds);
    CheckBox3->setChecked(settings_.DontActivateServer);
    CheckBox4->setChecked(settings_.AlwaysNetSend);
    Spin1->setValue(settings_.DefPort);
}

void TConfF::OKBtnClick() {
    settings_.AlphaSPLASH = CheckBox1->isChecked();
    settings_.Sounds = CheckBox2->isChecked();
    settings_.DontActivateServer = CheckBox3->isChecked();
    settings_.AlwaysNetSend = CheckBox4->isChecked();
    // Compared with the port last accepted, not the one in use: the sockets move only at start.
    if (Spin1->Value() != settings_.DefPort)
        services().boxes->information(
            QStringLiteral("Настройки порта изменятся только при следующем запуске!"));
    // The port is stored whether or not it changed.
    settings_.DefPort = Spin1->Value();
    close();
}

// Nothing is written back; the next FormShow reloads the stored values.
void TConfF::CancelBtnClick() {
    close();
}
