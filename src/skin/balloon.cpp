/*
 * Draws the program's hint balloon as a frameless tool-tip window that takes neither focus nor
 * mouse. desktopTranslucency asks the X server whether a compositor holds the compositing-manager
 * selection, and the constructor takes that answer to choose one of two looks. With a compositor,
 * the widget is grown by a pad on each side and painted with a blurred shadow under a translucent
 * body. Without one, there is no pad, and a rounded mask clips an opaque body. body() is the
 * rectangle that both the mask and paintEvent draw into.
 */
#include "skin/balloon.h"

#include "skin/fonts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <xcb/xcb.h>

namespace {

// The font that stands for Segoe UI: DejaVu Sans, which Debian installs with the program.
QFont balloonFont() {
    // Registers the font substitutions before the font is built, so the name resolves to a DejaVu
    // face.
    installFontStandIns();
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(TsBalloon::kFontPixels);
    return f;
}

// A box blur run three times, near enough to a Gaussian for a soft shadow.
void blur(QImage& image, int radius) {
    const int w = image.width();
    const int h = image.height();
    QImage tmp(image.size(), image.format());
    // Each pass blurs across from image into tmp, then down from tmp back into image, so the
    // result ends in image; three box passes of width 2·radius+1 approximate one Gaussian.
    for (int pass = 0; pass < 3; ++pass) {
        for (int dir = 0; dir < 2; ++dir) {
            const QImage& src = dir == 0 ? image : tmp;
            QImage& dst = dir == 0 ? tmp : image;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int sum[4] = {0, 0, 0, 0};
                    int n = 0;
                    for (int k = -radius; k <= radius; ++k) {
                        const int sx = dir == 0 ? x + k : x;
                        const int sy = dir == 0 ? y : y + k;
                        // Samples past the edge are skipped and the average is taken over those in
                        // range; k = 0 always lands inside, so n is at least 1.
                        if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                            continue;
                        const QRgb p = src.pixel(sx, sy);
                        sum[0] += qRed(p);
                        sum[1] += qGreen(p);
                        sum[2] += qBlue(p);
                        sum[3] += qAlpha(p);
                        ++n;
                    }
                    dst.setPixel(x, y, qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n));
                }
        }
    }
}

} // namespace

Translucency desktopTranslucency() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return Translucency::Opaque;
    // Interned with only_if_exists set: if no client ever created the atom, the reply holds
    // XCB_ATOM_NONE and no owner query is sent.
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (!atom)
        return Translucency::Opaque;
    xcb_get_selection_owner_reply_t* owner =
        atom->atom == XCB_ATOM_NONE
            ? nullptr
            : xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    // A live owner of the selection is taken as a running compositor. Both replies are allocated
    // by xcb and freed here; free(nullptr) does nothing.
    const bool composited = owner && owner->owner != XCB_WINDOW_NONE;
    free(owner);
    free(atom);
    return composited ? Translucency::Composited : Translucency::Opaque;
}

QColor TsBalloon::bodyColour() {
    // 255 × 0.78 = 198.9, which rounds to alpha 199, the same value hintStyleSheet uses.
    return QColor(230, 230, 230, qRound(255 * 0.78));
}

QColor TsBalloon::shadowColour() {
    return QColor(79, 79, 79, qRound(255 * 0.27));
}

TsBalloon::TsBalloon(const QString& text, Translucency translucency)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      text_(text), translucency_(translucency),
      pad_(translucency == Translucency::Composited ? kShadowBlur + kShadowOffset : 0) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(balloonFont());
    const QSize textSize = QFontMetrics(font()).size(0, text_);
    const QSize bodySize = textSize + QSize(2 * kMarginX, 2 * kMarginY);
    // Example: text measuring 100×14 gives a body of 112×38 and, with pad 5, a widget of 122×48;
    // when opaque, the widget is just the body.
    resize(bodySize + QSize(2 * pad_, 2 * pad_));
    if (translucency_ == Translucency::Composited) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // Nothing square shows behind the rounded corners.
        QPainterPath path;
        path.addRoundedRect(QRectF(body()).adjusted(0, 0, 1, 1), kRadius, kRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

QRect TsBalloon::body() const {
    return rect().adjusted(pad_, pad_, -pad_, -pad_);
}

void TsBalloon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel antialiased border lands on whole pixels inside body().
    const QRectF shape = QRectF(body()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (translucency_ == Translucency::Composited) {
        QImage shadow(size(), QImage::Format_ARGB32);
        shadow.fill(Qt::transparent);
        {
            QPainter s(&shadow);
            s.setRenderHint(QPainter::Antialiasing);
            s.setPen(Qt::NoPen);
            s.setBrush(shadowColour());
            s.drawRoundedRect(shape.translated(kShadowOffset, kShadowOffset), kRadius, kRadius);
        }
        // Radius 2: each of the three passes averages up to five pixels in each direction.
        blur(shadow, kShadowBlur / 2);
        p.drawImage(0, 0, shadow);
        // The body's own translucency replaces, not adds to, the shadow beneath it.
        p.setCompositionMode(QPainter::CompositionMode_Source);
    }
    p.setPen(QPen(Qt::black, 1));
    // Without a compositor the same grey is used at full opacity.
    p.setBrush(translucency_ == Translucency::Composited ? bodyColour() : QColor(230, 230, 230));
    p.drawRoundedRect(shape, kRadius, kRadius);
    // Back to normal blending so the text is drawn over the body instead of replacing its pixels.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(Qt::black);
    p.drawText(body().adjusted(kMarginX, kMarginY, -kMarginX, -kMarginY),
               Qt::AlignLeft | Qt::AlignTop, text_);
}
