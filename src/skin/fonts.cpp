#include "skin/fonts.h"

#include "platform/cp1251.h"

#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QWidget>

void installFontStandIns() {
    static const bool done = [] {
        // Tahoma is narrow: the condensed cut matches its widths, where it is installed.
        QFont::insertSubstitutions(
            QStringLiteral("Tahoma"),
            {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
        for (const char* family : {"Segoe UI", "Trebuchet MS"})
            QFont::insertSubstitution(QLatin1String(family), QStringLiteral("DejaVu Sans"));
        return true;
    }();
    (void)done;
}

namespace {

QString codePageCharacters() {
    QByteArray printable;
    for (int byte = 0x20; byte <= 0xFF; ++byte)
        if (byte != 0x7F && byte != 0x98) // delete, and the one byte the code page leaves out
            printable.append(static_cast<char>(byte));
    return fromCp1251(printable);
}

} // namespace

void loadGlyphs(const QWidget& window) {
    static const QString characters = codePageCharacters();
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(window.devicePixelRatioF()); // glyphs are cached per scale too
    QPainter painter(&image);
    QList<const QWidget*> parts = window.findChildren<const QWidget*>();
    parts.prepend(&window);
    QSet<QString> drawn;
    for (const QWidget* part : parts) {
        const QFont& font = part->font();
        if (drawn.contains(font.key()))
            continue;
        drawn.insert(font.key());
        painter.setFont(font);
        painter.drawText(QPointF(0, 32), characters); // laid out: their advances are cached
        const QRawFont raw = QRawFont::fromFont(font);
        QGlyphRun run;
        run.setRawFont(raw);
        run.setGlyphIndexes(raw.glyphIndexesForString(characters));
        // A glyph is cached for each quarter of a pixel it may start at.
        for (const qreal quarter : {0.0, 0.25, 0.5, 0.75}) {
            QList<QPointF> positions;
            for (qsizetype i = 0; i < run.glyphIndexes().size(); ++i)
                positions.append(QPointF(qreal(i) * 64 + quarter, 32));
            run.setPositions(positions);
            painter.drawGlyphRun(QPointF(), run);
        }
    }
}
