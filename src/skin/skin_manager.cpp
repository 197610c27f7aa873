/*
 * Builds the look of the whole application. Each setter stores its value and runs apply() again.
 * apply() looks in each candidate directory for a folder named after the skin that holds
 * Options.dat. If it finds one, it reads that file as a Qt style sheet and points the sheet's
 * relative url() paths into that folder; otherwise it keeps the built-in sheet. In every case the
 * built-in palette is set on the application and the hint rules are appended, so a skin changes
 * only style sheet rules. applied_ records either the absolute skin folder or a built-in skin
 * name.
 */
#include "skin/skin_manager.h"

#include "platform/cp1251.h"
#include "skin/hint_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QRegularExpression>

namespace {

// The only entry of builtInSkins(), so apply() records this name whenever no skin folder is found.
const QString kBuiltIn = QStringLiteral("Chatterwick 2");

// Roles set without a colour group apply to every group; the three Disabled entries then override
// only the disabled group.
QPalette builtInPalette() {
    QPalette p;
    const QColor window(236, 242, 250);
    const QColor base(255, 255, 255);
    const QColor text(26, 26, 26);
    const QColor accent(0, 128, 255);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(244, 248, 253));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(224, 234, 247));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0, 73, 147));
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(214, 226, 242));
    p.setColor(QPalette::Mid, QColor(160, 182, 212));
    p.setColor(QPalette::Dark, QColor(110, 136, 170));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(140, 150, 165));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(140, 150, 165));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(140, 150, 165));
    return p;
}

// Used when no skin folder is found or its Options.dat cannot be opened. It targets the title bar
// by object name and by its flashing property, so that property only takes effect after TsTitleBar
// re-polishes.
QString builtInStyleSheet() {
    return QStringLiteral(
        "QPushButton { border: 1px solid #4a7cbe; border-radius: 4px; padding: 3px 12px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #cfe1f7); }\n"
        "QPushButton:hover { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #ffffff, stop:1 #b8d5f7); }\n"
        "QPushButton:pressed { background: #a9cbf3; }\n"
        "QPushButton:disabled { color: #8c96a5; border-color: #a0b6d4; }\n"
        "QLineEdit, QPlainTextEdit, QTextEdit, QListWidget, QTreeWidget"
        " { border: 1px solid #a0b6d4; border-radius: 3px; background: #ffffff; }\n"
        "#sTitleBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #4f8fd6, stop:1 #2a64a8); }\n"
        "#sTitleBar[flashing=\"true\"] { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #ffb347, stop:1 #e07b00); }\n"
        "#sTitleCaption { color: white; }\n"
        "#sTitleBar QToolButton { color: white; border: none; border-radius: 3px;"
        " background: transparent; font-weight: bold; }\n"
        "#sTitleBar QToolButton:hover { background: rgba(255, 255, 255, 70); }\n"
        "#sTitleBar #sTitleClose:hover { background: #d9453a; }\n");
}

// Relative pictures of a skin's style sheet are named from the skin's own folder.
QString withPicturesFrom(QString sheet, const QString& folder) {
    // The lookahead is zero width, so a match ends right after url(, its spaces and any opening
    // quote. A scheme such as http: or a leading slash rules the match out.
    static const QRegularExpression relativeUrl(QStringLiteral(R"(url\(\s*["']?(?![a-zA-Z]+:|/))"));
    QString out;
    qsizetype from = 0;
    // Copies the text up to each match's end and then inserts the folder, so the skin's own path
    // follows the prefix: url("img/a.png") with folder /s/Blue becomes url("/s/Blue/img/a.png").
    for (auto it = relativeUrl.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(sheet).mid(from, m.capturedEnd() - from);
        out += folder + QLatin1Char('/');
        from = m.capturedEnd();
    }
    // Appends the text after the last match; a sheet with no match comes back unchanged.
    out += QStringView(sheet).mid(from);
    return out;
}

} // namespace

// Applies the default name at construction, so the application is styled before any setter runs.
TsSkinManager::TsSkinManager(QObject* parent) : QObject(parent) {
    apply();
}

// Every call applies again, even when the directory is unchanged.
void TsSkinManager::setSkinDirectory(const QString& dir) {
    skinDirectory_ = dir;
    apply();
}

void TsSkinManager::setSkinName(const QByteArray& name) {
    skinName_ = name;
    apply();
}

QStringList TsSkinManager::builtInSkins() {
    return {kBuiltIn};
}

QStringList TsSkinManager::skinDirectories() const {
    // An absolute directory is the only candidate.
    if (!QDir::isRelativePath(skinDirectory_))
        return {skinDirectory_};
    // Beside the program; for an installed program its package's data directory stands for
    // that (<prefix>/bin/chatterwick2 -> <prefix>/share/chatterwick2/Skins).
    const QDir program(QCoreApplication::applicationDirPath());
    // Order matters: skinFolder takes the first candidate that holds the skin, so a folder beside
    // the program wins over the package data directory.
    return {program.filePath(skinDirectory_),
            program.filePath(QStringLiteral("../share/chatterwick2/") + skinDirectory_)};
}

// An empty name yields no folder. The name's bytes are decoded as code page 1251 before they are
// joined to each directory.
QString TsSkinManager::skinFolder(const QByteArray& name) const {
    if (name.isEmpty())
        return {};
    for (const QString& dir : skinDirectories()) {
        const QString folder = QDir(dir).filePath(fromCp1251(name));
        // Only a regular file named Options.dat qualifies a folder. The folder returned is
        // absolute and cleaned of dot segments.
        if (QFileInfo(QDir(folder).filePath(QStringLiteral("Options.dat"))).isFile())
            return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    }
    return {};
}

void TsSkinManager::apply() {
    QString sheet = builtInStyleSheet();
    if (const QString folder = skinFolder(skinName_); !folder.isEmpty()) {
        // The folder is recorded even when Options.dat then fails to open and the built-in sheet
        // stays.
        applied_ = folder;
        // Options.dat is the skin's style sheet; an unreadable one leaves the built-in look.
        QFile options(QDir(folder).filePath(QStringLiteral("Options.dat")));
        // The file's bytes are read as UTF-8.
        if (options.open(QIODevice::ReadOnly))
            sheet = withPicturesFrom(QString::fromUtf8(options.readAll()), folder);
    } else {
        // A built-in skin by its name, else the first one; there is one so far.
        applied_ = builtInSkins().contains(fromCp1251(skinName_)) ? fromCp1251(skinName_)
                                                                  : builtInSkins().front();
    }
    // The palette is reset on every call, so no skin supplies its own colours.
    QApplication::setPalette(builtInPalette());
    // The hint rules come after the skin's rules in the combined sheet.
    qApp->setStyleSheet(sheet + QLatin1Char('\n') + hintStyleSheet());
}
