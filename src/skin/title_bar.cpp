/*
 * Draws a custom title bar inside its window: an icon button, a bold caption and the minimize,
 * optional maximize and close buttons in one row, styled through object names and the flashing
 * property. The buttons act on the window through guarded(), while the icon and a right click pop
 * up the shared TsSystemMenu. Dragging prefers the window manager's system move. When that is
 * refused, the window is moved by hand through dragFrom_ across press, move and release. An event
 * filter on the window keeps the caption, icon and maximize glyph in step with the window.
 */
#include "skin/title_bar.h"

#include "platform/guard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QWindow>

namespace {

// The object name is what skin style sheets select on. The accessible name carries the spoken
// label because the visible text is a glyph. The fixed size keeps every button the same regardless
// of glyph width.
QToolButton* titleButton(const char* name, const QString& glyph, const QString& tip,
                         QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(glyph);
    b->setAccessibleName(tip);
    b->setFocusPolicy(Qt::NoFocus); // the window's own keys reach these through the menu
    b->setAutoRaise(true);
    b->setFixedSize(22, 20);
    return b;
}

} // namespace

// sizing decides once whether a maximize button exists; maximize_ stays null for fixed windows,
// and every later use checks it.
TsTitleBar::TsTitleBar(QWidget* window, TsSystemMenu* menu, WindowSizing sizing)
    : QWidget(window), window_(window), menu_(menu), sizing_(sizing) {
    setObjectName(QStringLiteral("sTitleBar"));
    // Together with paintEvent, this lets a plain QWidget subclass draw its style sheet
    // background.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(kHeight);
    // Set before the first polish, so the flashing selector has a value to compare from the start.
    setProperty("flashing", false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 3, 2);
    row->setSpacing(2);
    // The icon button has no text and shows the window's icon.
    icon_ = titleButton("sTitleIcon", QString(), QStringLiteral("Системное меню"), this);
    icon_->setIcon(window->windowIcon());
    icon_->setIconSize(QSize(16, 16));
    caption_ = new QLabel(window->windowTitle(), this);
    caption_->setObjectName(QStringLiteral("sTitleCaption"));
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents); // drags go to the bar
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    minimize_ =
        titleButton("sTitleMinimize", QStringLiteral("\u2013"), QStringLiteral("Свернуть"), this);
    if (sizing == WindowSizing::Sizeable)
        maximize_ = titleButton("sTitleMaximize", QStringLiteral("\u25a1"),
                                QStringLiteral("Развернуть"), this);
    close_ = titleButton("sTitleClose", QStringLiteral("\u2715"), QStringLiteral("Закрыть"), this);

    row->addWidget(icon_);
    row->addSpacing(2);
    row->addWidget(caption_, 1);
    row->addWidget(minimize_);
    if (maximize_)
        row->addWidget(maximize_);
    row->addWidget(close_);

    connect(icon_, &QToolButton::clicked, this,
            [this] { openMenuAt(icon_->mapToGlobal(QPoint(0, icon_->height()))); });
    connect(minimize_, &QToolButton::clicked, this,
            [this] { guarded([this] { window_->showMinimized(); }); });
    if (maximize_)
        connect(maximize_, &QToolButton::clicked, this, [this] {
            guarded([this] {
                // Toggles between maximized and normal based on the window's current state.
                if (window_->isMaximized())
                    window_->showNormal();
                else
                    window_->showMaximized();
            });
        });
    connect(close_, &QToolButton::clicked, this, [this] { guarded([this] { window_->close(); }); });
    // Watching the window feeds eventFilter its title, icon and state changes.
    window->installEventFilter(this);
}

void TsTitleBar::setFlashing(bool on) {
    // An unchanged value returns early and skips the re-polish.
    if (flashing_ == on)
        return;
    flashing_ = on;
    setProperty("flashing", on);
    restyle();
}

// Style sheet property selectors are only evaluated again on polish, so the bar and its caption
// are unpolished and polished after flashing changes.
void TsTitleBar::restyle() {
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(caption_)}) {
        w->style()->unpolish(w);
        w->style()->polish(w);
        w->update();
    }
}

// PE_Widget draws the style sheet background, which a plain QWidget subclass does not paint on its
// own.
void TsTitleBar::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void TsTitleBar::openMenuAt(QPoint global) {
    menu_->popup(global);
}

void TsTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        openMenuAt(event->globalPosition().toPoint());
        return;
    }
    // A left press on a maximized window is passed on, so a maximized window is not dragged.
    if (event->button() != Qt::LeftButton || window_->isMaximized())
        return QWidget::mousePressEvent(event);
    event->accept();
    // The window manager moves the window as it moves its own; without one, follow the mouse.
    QWindow* handle = window_->windowHandle();
    // When the system move starts, dragFrom_ stays empty and the move and release handlers do
    // nothing special.
    if (handle && handle->startSystemMove())
        return;
    // Keeps the cursor's offset from the frame's top-left so the grab point stays put. A cursor at
    // (500, 300) with the frame at (450, 290) stores (50, 10).
    dragFrom_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

void TsTitleBar::mouseMoveEvent(QMouseEvent* event) {
    // Moves the window only while a fallback drag is active and the left button is still held.
    if (dragFrom_ && (event->buttons() & Qt::LeftButton))
        window_->move(event->globalPosition().toPoint() - *dragFrom_);
    QWidget::mouseMoveEvent(event);
}

void TsTitleBar::mouseReleaseEvent(QMouseEvent* event) {
    // Any release ends a fallback drag.
    dragFrom_.reset();
    QWidget::mouseReleaseEvent(event);
}

void TsTitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // Without a maximize button, double clicks are passed on. Otherwise clicking the button reuses
    // its maximize and restore toggle.
    if (event->button() != Qt::LeftButton || !maximize_)
        return QWidget::mouseDoubleClickEvent(event);
    event->accept();
    maximize_->click();
}

bool TsTitleBar::eventFilter(QObject* watched, QEvent* event) {
    // Only the watched window's events are handled. The base filter lets every event through, so
    // the window still receives them.
    if (watched == window_) {
        if (event->type() == QEvent::WindowTitleChange)
            caption_->setText(window_->windowTitle());
        else if (event->type() == QEvent::WindowIconChange)
            icon_->setIcon(window_->windowIcon());
        else if (event->type() == QEvent::WindowStateChange && maximize_)
            maximize_->setText(window_->isMaximized() ? QStringLiteral("\u2750")
                                                      : QStringLiteral("\u25a1"));
    }
    return QWidget::eventFilter(watched, event);
}
