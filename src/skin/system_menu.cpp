/*
 * Builds a six-entry menu that acts on its window: showNormal, showMinimized, showMaximized and
 * close, plus the native window's system move and resize, each run through guarded().
 * updateStates() works out which entries are enabled. It runs whenever the menu is about to show
 * and whenever setSizing() changes sizeable_. Alt+F4 is attached to the window itself, and
 * Alt+Space opens the menu at the window's top-left corner.
 */
#include "skin/system_menu.h"

#include "platform/guard.h"

#include <QShortcut>
#include <QWidget>
#include <QWindow>

// The window is both the menu's QObject parent and the target of every action.
TsSystemMenu::TsSystemMenu(QWidget* window) : QMenu(window), window_(window) {
    ItemRestore = addAction(QStringLiteral("Restore"));
    ItemMove = addAction(QStringLiteral("Move"));
    Itemsize = addAction(QStringLiteral("Size"));
    ItemMinimize = addAction(QStringLiteral("Minimize"));
    ItemMaximize = addAction(QStringLiteral("Maximize"));
    addSeparator();
    ItemClose = addAction(QStringLiteral("Close"));
    ItemClose->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    ItemClose->setShortcutVisibleInContextMenu(true);
    // Limits Alt+F4 to the window that owns this menu.
    ItemClose->setShortcutContext(Qt::WindowShortcut);
    window->addAction(ItemClose); // Alt+F4 works while the menu is closed too

    connect(ItemRestore, &QAction::triggered, this,
            [this] { guarded([&] { window_->showNormal(); }); });
    connect(ItemMove, &QAction::triggered, this, [this] {
        guarded([&] {
            // Before the window has a native handle there is none, and the entry does nothing.
            if (QWindow* w = window_->windowHandle())
                w->startSystemMove();
        });
    });
    connect(Itemsize, &QAction::triggered, this, [this] {
        guarded([&] {
            if (QWindow* w = window_->windowHandle())
                w->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        });
    });
    connect(ItemMinimize, &QAction::triggered, this,
            [this] { guarded([&] { window_->showMinimized(); }); });
    connect(ItemMaximize, &QAction::triggered, this,
            [this] { guarded([&] { window_->showMaximized(); }); });
    connect(ItemClose, &QAction::triggered, this, [this] { guarded([&] { window_->close(); }); });
    // Refreshing just before showing picks up state changes made elsewhere, such as by the title
    // bar's buttons.
    connect(this, &QMenu::aboutToShow, this, &TsSystemMenu::updateStates);

    // The shortcut belongs to the window. The menu opens at the window's top-left in screen
    // coordinates.
    auto* open = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window);
    connect(open, &QShortcut::activated, this,
            [this] { popup(window_->mapToGlobal(QPoint(0, 0))); });
}

// Only the texts change; the Alt+F4 shortcut stays on Close.
void TsSystemMenu::setRussianCaptions() {
    ItemRestore->setText(QStringLiteral("Восстановить"));
    ItemMove->setText(QStringLiteral("Переместить"));
    Itemsize->setText(QStringLiteral("Размер"));
    ItemMinimize->setText(QStringLiteral("Свернуть"));
    ItemMaximize->setText(QStringLiteral("Развернуть"));
    ItemClose->setText(QStringLiteral("Закрыть"));
}

void TsSystemMenu::setSizing(WindowSizing sizing) {
    sizeable_ = sizing == WindowSizing::Sizeable;
    updateStates();
}

// For a maximized sizeable window, Restore and Minimize are enabled while Move, Size and Maximize
// are disabled.
void TsSystemMenu::updateStates() {
    // An entry that cannot act is shown disabled, never hidden.
    const bool normal = !window_->isMinimized() && !window_->isMaximized();
    ItemRestore->setEnabled(!normal);
    ItemMove->setEnabled(normal);
    Itemsize->setEnabled(normal && sizeable_);
    ItemMaximize->setEnabled(sizeable_ && !window_->isMaximized());
    ItemMinimize->setEnabled(!window_->isMinimized());
}
