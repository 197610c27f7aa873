#include "windows/aboutf.h"

#include "platform/guard.h"
#include "platform/services.h"
#include "platform/shell_open.h"
#include "skin/image.h"
#include "skin/web_label.h"

#include <QApplication>
#include <QBitmap>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kBandHeight = 62;

// The header picture: the program's own icon drawn large on a plain key colour, which the
// picture control leaves out because it is the bottom-left pixel's.
QPixmap headerPicture() {
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    QIcon(QStringLiteral(":/tray.ico")).paint(&p, QRect(4, 4, 40, 40));
    p.end();
    return QPixmap::fromImage(image);
}

// The colour of the bottom-left pixel is not drawn.
QPixmap keyedByBottomLeft(const QPixmap& picture) {
    const QImage image = picture.toImage();
    if (image.isNull())
        return picture;
    QPixmap keyed = picture;
    keyed.setMask(QBitmap::fromImage(
        image.createMaskFromColor(image.pixel(0, image.height() - 1), Qt::MaskInColor)));
    return keyed;
}

QLabel* label(const QString& text, const char* name, QWidget* parent, QRect at) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(at);
    return l;
}

} // namespace

TAboutF::TAboutF()
    : TSecondaryForm(QStringLiteral("О программе"), WindowSizing::Fixed, QSize(311, 285)) {
    const int w = 311;
    // The controls sit at their designed places in the client area, below the title bar.
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);
    Bevel1 = new QFrame(body);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, kBandHeight - 2, w, 2);

    Image1 = new TImage(body);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPicture(keyedByBottomLeft(headerPicture()));
    Image1->setGeometry(8, 7, 48, 48);

    Label1 = label(kAuthorCredit, "Label1", body, QRect(64, 8, w - 72, 16));
    QFont link(QStringLiteral("Trebuchet MS"));
    link.setPointSize(8);
    Label3 = new TsWebLabel(kAuthorMail, body);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(link);
    Label3->setGeometry(64, 24, w - 72, 16);
    Label4 = new TsWebLabel(kAuthorHomePage, body);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setFont(link);
    Label4->setGeometry(64, 40, w - 72, 16);

    // The name in large type over its own shadow, one pixel down and right.
    QFont big(QStringLiteral("Trebuchet MS"));
    big.setPixelSize(21);
    big.setBold(true);
    const QString name = QStringLiteral("Chatterwick 2");
    const int nameWidth = QFontMetrics(big).horizontalAdvance(name) + 4;
    const int left = (w - (32 + 8 + nameWidth)) / 2;
    AppIconL = new TImage(body);
    AppIconL->setObjectName(QStringLiteral("AppIconL"));
    AppIconL->setGeometry(left, 78, 32, 32);
    Label2 = label(name, "Label2", body, QRect(left + 41, 77, nameWidth, 28));
    Label2->setFont(big);
    QPalette shadow = Label2->palette();
    shadow.setColor(QPalette::WindowText, palette().color(QPalette::Dark));
    Label2->setPalette(shadow);
    Label2->setAccessibleName(QString()); // the name is read once, from Label5
    Label5 = label(name, "Label5", body, QRect(left + 40, 76, nameWidth, 28));
    Label5->setFont(big);
    Label6 = label(QStringLiteral("2.0.0.216 (beta 1)"), "Label6", body,
                   QRect(left + 40, 104, nameWidth + 40, 16));

    sMemo1 = new QPlainTextEdit(body);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setPlainText(
        QStringLiteral("Программа для обмена мгновенными сообщениями в локальных сетях."));
    sMemo1->setReadOnly(true);
    sMemo1->setTextInteractionFlags(Qt::NoTextInteraction); // no caret, no selection
    sMemo1->setFrameShape(QFrame::NoFrame);
    sMemo1->setFocusPolicy(Qt::NoFocus);
    sMemo1->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    sMemo1->viewport()->setAutoFillBackground(false);
    sMemo1->setAccessibleName(QStringLiteral("Описание"));
    sMemo1->setGeometry(24, 140, w - 48, 80);

    sButton1 = new QPushButton(QStringLiteral("OK"), body);
    sButton1->setObjectName(QStringLiteral("sButton1"));
    sButton1->setGeometry((w - 75) / 2, 285 - 25 - 14, 75, 25);

    Label3->OnClick = [this](QObject*) { Label3Click(); };
    Label4->OnClick = [this](QObject*) { Label4Click(); };
    connect(sButton1, &QPushButton::clicked, this,
            [this] { guarded([this] { sButton1Click(); }); });
    setTabOrder(sButton1, Label3);
    setTabOrder(Label3, Label4);
    guarded([this] { FormCreate(); });
}

void TAboutF::FormCreate() {
    setSystemMenuCaptions();
    // The program's own icon from its resources, never an icon file lying beside it.
    AppIconL->setPicture(QIcon(QStringLiteral(":/tray.ico")).pixmap(32, 32));
}

void TAboutF::FormShow() {
    sButton1->setFocus(); // Enter closes the window, as the only button
}

void TAboutF::Label3Click() {
    services().shell->open(kAuthorHomePage); // the mail label opens the home page too
}

void TAboutF::Label4Click() {
    services().shell->open(kAuthorHomePage);
}

void TAboutF::sButton1Click() {
    close();
}
