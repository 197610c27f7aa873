/*
 * Replaces Qt's tool tips with TsBalloon. One TsHintWatcher, made on first use and filtering every
 * event of the application, takes each ToolTip event, shows the widget's tool-tip text in a
 * balloon near the pointer and swallows the event. It hides the balloon when its owner is left or
 * hidden, on any press, key or wheel, for a widget whose text is empty, or after kHintMs.
 * TsHintManager only makes sure the watcher exists, and hintStyleSheet gives Qt's own tips the
 * same look.
 */
#include "skin/hint_manager.h"

#include "skin/balloon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {
// A hint stays this long unless the mouse leaves first, as the desktop's own do.
constexpr int kHintMs = 10000;
} // namespace

QString hintStyleSheet() {
    return QStringLiteral("QToolTip { color: black; background-color: rgba(230, 230, 230, 199);"
                          " border: 1px solid black; border-radius: 10px; padding: 12px 6px;"
                          " font-family: \"Segoe UI\"; font-size: 11px; }\n");
}

TsHintManager::TsHintManager(QWidget* window) : QObject(window) {
    // Called for its side effect: the watcher and its application-wide filter exist before this
    // window gets any hint event.
    TsHintWatcher::instance();
}

TsHintWatcher& TsHintWatcher::instance() {
    // Parented to qApp, which deletes it; qApp must exist by the first call.
    static TsHintWatcher* watcher = nullptr;
    if (!watcher) {
        watcher = new TsHintWatcher;
        qApp->installEventFilter(watcher);
    }
    return *watcher;
}

TsHintWatcher::TsHintWatcher() : QObject(qApp) {}

TsBalloon* TsHintWatcher::current() const {
    return balloon_.data();
}

void TsHintWatcher::showHint(QWidget* owner, const QString& text, QPoint globalPos) {
    // The same hint already on screen is left alone, so repeated ToolTip events while the pointer
    // rests neither rebuild it nor restart its timer.
    if (balloon_ && owner_ == owner && balloon_->text() == text && balloon_->isVisible())
        return;
    hideHint();
    balloon_ = new TsBalloon(text, desktopTranslucency());
    owner_ = owner;
    // Below and a little right of the pointer, kept on the screen.
    QPoint at = globalPos + QPoint(2, 20);
    // A position on no screen is used as it is. Example: pointer at y 1050, balloon 48 high, area
    // bottom 1079: 1070 + 48 > 1079, so y = 1050 − 48 − 4 = 998, above the pointer.
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() - balloon_->width())));
        if (at.y() + balloon_->height() > area.bottom())
            at.setY(globalPos.y() - balloon_->height() - 4);
    }
    balloon_->move(at);
    balloon_->show();
    // The balloon is the timer's context: if it is deleted first, the call is dropped and cannot
    // close a later balloon.
    QTimer::singleShot(kHintMs, balloon_.data(), [this] { hideHint(); });
}

void TsHintWatcher::hideHint() {
    // Deferred deletion, since this can run inside the event filter; both pointers are cleared at
    // once so the next hint starts fresh.
    if (balloon_)
        balloon_->deleteLater();
    balloon_ = nullptr;
    owner_ = nullptr;
}

bool TsHintWatcher::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            break;
        const QString text = widget->toolTip();
        if (text.isEmpty()) {
            hideHint();
            break;
        }
        showHint(widget, text, static_cast<QHelpEvent*>(event)->globalPos());
        return true; // Qt's own hint is not shown
    }
    case QEvent::Leave:
    case QEvent::Hide:
        if (watched == owner_)
            hideHint();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        hideHint();
        break;
    default:
        break;
    }
    // Returning the base result lets every widget still receive the events that were only watched.
    return QObject::eventFilter(watched, event);
}
