#pragma once

#include <QString>
#include <QWidget>

// How the desktop can show a window that is partly see-through.
enum class Translucency {
    Composited, // a compositor blends it: translucent body, blurred shadow
    Opaque      // no compositor: an opaque body shaped so no square corner shows
};

// Whether a compositor runs on the display now (the X11 compositing-manager selection).
Translucency desktopTranslucency();

// The one balloon every hint of the program is shown in: rounded corners of radius 10, light
// grey (230, 230, 230) 22 % transparent with a black border, a grey (79, 79, 79) shadow 73 %
// transparent, offset 1 and blurred by 4, text margins 6 across and 12 down, 11 px black text.
class TsBalloon : public QWidget {
    Q_OBJECT
public:
    TsBalloon(const QString& text, Translucency translucency);

    static constexpr int kRadius = 10;
    static constexpr int kMarginX = 6;
    static constexpr int kMarginY = 12;
    static constexpr int kShadowOffset = 1;
    static constexpr int kShadowBlur = 4;
    static constexpr int kFontPixels = 11;
    static QColor bodyColour();   // 230, 230, 230 at 22 % transparency
    static QColor shadowColour(); // 79, 79, 79 at 73 % transparency

    QString text() const { return text_; }
    // The balloon's body within the widget; the rest is room for the shadow.
    QRect body() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Translucency translucency_;
    int pad_;
};
