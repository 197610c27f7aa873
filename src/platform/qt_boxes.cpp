#include "platform/qt_boxes.h"

#include "platform/exceptions.h"
#include "platform/services.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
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

} // namespace

void QtBoxes::error(const QString& text) {
    if (unattended(text))
        return;
    QMessageBox box(QMessageBox::Critical, kAppTitle, text, QMessageBox::Ok);
    centreOnScreen(box);
    box.exec();
}

void QtBoxes::information(const QString& text) {
    if (unattended(text))
        return;
    QMessageBox box(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok);
    centreOnScreen(box);
    box.exec();
}

Answer QtBoxes::question(QWidget* owner, const QString& caption, const QString& text) {
    if (unattended(text))
        return Answer::No;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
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
