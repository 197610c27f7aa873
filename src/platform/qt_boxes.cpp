#include "platform/qt_boxes.h"

#include "platform/exceptions.h"
#include "platform/services.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTranslator>
#include <cstdio>

namespace {

const QString kAppTitle = QStringLiteral("Chatterwick");

Attendance attendance = Attendance::Attended;

// True when the box has been reported instead of shown.
bool unattended(const QString& text) {
    if (attendance == Attendance::Attended)
        return false;
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return true;
}

void centreOnScreen(QMessageBox& box) {
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
}

enum class Placement { CentredOnScreen, OverOwner };

// Runs a box modal to its owner only, so the tray and the other windows keep working while it
// is up. The box is owned here: should its owner go first, the box goes with it.
QMessageBox::StandardButton runBox(QMessageBox::Icon icon, const QString& caption,
                                   const QString& text, QMessageBox::StandardButtons buttons,
                                   QWidget* owner, Placement placement) {
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, buttons, owner);
    box->setWindowModality(Qt::WindowModal);
    if (placement == Placement::CentredOnScreen)
        centreOnScreen(*box);
    const int result = box->exec();
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(result);
}

// The window the user is working in, if any: the owner of a box that names none.
QWidget* activeOwner() {
    QWidget* active = QApplication::activeWindow();
    return active && active->isVisible() ? active : nullptr;
}

} // namespace

void installRussianQtTranslations() {
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    // The buttons of the boxes speak Russian like the rest of the program, whatever the locale.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QStringLiteral("qtbase_ru"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

QtBoxes::QtBoxes() {
    installRussianQtTranslations();
}

void QtBoxes::error(const QString& text) {
    if (unattended(text))
        return;
    runBox(QMessageBox::Critical, kAppTitle, text, QMessageBox::Ok, activeOwner(),
           Placement::CentredOnScreen);
}

void QtBoxes::information(const QString& text) {
    if (unattended(text))
        return;
    runBox(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok, activeOwner(),
           Placement::CentredOnScreen);
}

Answer QtBoxes::question(QWidget* owner, const QString& caption, const QString& text) {
    if (unattended(text))
        return Answer::No;
    return runBox(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, owner,
                  Placement::OverOwner) == QMessageBox::Yes
               ? Answer::Yes
               : Answer::No;
}

void setBoxAttendance(Attendance value) {
    attendance = value;
}

Attendance boxAttendance() {
    return attendance;
}

void showError(const QString& message) {
    services().boxes->error(errorBoxText(message));
}
