#include "skin/fonts.h"

#include <QFont>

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
