#include "skin/fonts.h"

#include <QFont>

void installFontStandIns() {
    static const bool done = [] {
        for (const char* family : {"Segoe UI", "Tahoma", "Trebuchet MS"})
            QFont::insertSubstitution(QLatin1String(family), QStringLiteral("DejaVu Sans"));
        return true;
    }();
    (void)done;
}
