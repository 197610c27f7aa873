#include "skin/secondary_form.h"

#include "platform/guard.h"
#include "skin/fonts.h"
#include "skin/hint_manager.h"
#include "skin/title_bar.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <set>

namespace {
// A sizeable window keeps a border wide enough to take hold of; a fixed one a thin line.
constexpr int kSizeableBorder = 4;
constexpr int kFixedBorder = 1;
} // namespace

TSecondaryForm::TSecondaryForm(const QString& title, WindowSizing sizing, QSize clientSize)
    : QWidget(nullptr), sizing_(sizing),
      border_(sizing == WindowSizing::Sizeable ? kSizeableBorder : kFixedBorder) {
    installFontStandIns();
    setWindowTitle(title + QStringLiteral(" > Chatterwick 2"));
    // A top-level window of its own gets its own taskbar entry while visible. The window draws
    // its own title bar; the window manager still moves and sizes it.
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    if (sizing == WindowSizing::Sizeable)
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_StyledBackground, true);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    sSystemMenu = new TsSystemMenu(this);
    sSystemMenu->setSizing(sizing);
    sHintManager1 = new TsHintManager(this);
    sTitleBar = new TsTitleBar(this, sSystemMenu, sizing);
    setContentsMargins(border_, border_ + TsTitleBar::kHeight, border_, border_);
    const QSize whole = clientSize + QSize(2 * border_, 2 * border_ + TsTitleBar::kHeight);
    if (sizing == WindowSizing::Fixed)
        setFixedSize(whole);
    else
        resize(whole);
    setMouseTracking(true);
}

TSecondaryForm::~TSecondaryForm() = default;

void TSecondaryForm::setSystemMenuCaptions() {
    sSystemMenu->setRussianCaptions();
}

void TSecondaryForm::setTitleFlashing(bool on) {
    sTitleBar->setFlashing(on);
}

void TSecondaryForm::showAndActivate() {
    // Already in front and taking the keys: asking again only costs a round trip.
    if (isVisible() && !isMinimized() && isActiveWindow())
        return;
    if (isMinimized())
        showNormal(); // a minimised window is brought back, not left on the taskbar
    else
        show();
    // Showing posts a repaint of every child for later. Taken now, it joins the first paint
    // of the window; left for later, it comes after the exposure has painted the window
    // and paints all of it a second time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    raise();
    activateWindow();
}

void TSecondaryForm::prepareToPopUp() {
    ensurePolished();
    // Made where it will first show: showing it then moves nothing, and the X server need
    // not be asked where it ended up.
    setGeometry(placement());
    winId();
    grab(); // drawn once off screen: fonts are loaded
    loadGlyphs(*this);
    // The pointer often rests where a window pops up. The first time it enters a part with a
    // cursor of its own, that cursor is read from the theme's files; read them now.
    QWindow* window = windowHandle();
    if (!window)
        return;
    std::set<Qt::CursorShape> shapes;
    for (const QWidget* part : findChildren<QWidget*>())
        if (part->testAttribute(Qt::WA_SetCursor))
            shapes.insert(part->cursor().shape());
    for (Qt::CursorShape shape : shapes)
        window->setCursor(shape);
    window->unsetCursor();
}

void TSecondaryForm::showEvent(QShowEvent* event) {
    // Enter presses the button that has the focus, in every window, as Space does.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(true);
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // restored from minimised: not a hidden-to-visible change
    setGeometry(placement());
    guarded([this] { FormShow(); });
}

// The window has no frame of the window manager's, so its own geometry is all there is;
// asking for the frame costs round trips to the X server, which in a burst of messages is busy.
QRect TSecondaryForm::placement() const {
    if (lastPosition_)
        return QRect(*lastPosition_, size());
    QRect placed = geometry();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        placed.moveCenter(screen->availableGeometry().center());
    return placed;
}

void TSecondaryForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return; // minimised: still "shown"
    lastPosition_ = geometry().topLeft();
    guarded([this] { FormHide(); });
}

void TSecondaryForm::closeEvent(QCloseEvent* event) {
    // A close handler that fails (a file it could not read) keeps the window open.
    try {
        FormClose();
        event->accept(); // a top-level QWidget is only hidden by close()
    } catch (...) {
        event->ignore();
        reportCurrentException();
    }
}

void TSecondaryForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sTitleBar->setGeometry(border_, border_, width() - 2 * border_, TsTitleBar::kHeight);
}

void TSecondaryForm::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

Qt::Edges TSecondaryForm::edgesAt(QPoint pos) const {
    Qt::Edges edges;
    if (sizing_ != WindowSizing::Sizeable || isMaximized())
        return edges;
    const int grip = border_ + 2;
    if (pos.x() < grip)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - grip)
        edges |= Qt::RightEdge;
    if (pos.y() < grip)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - grip)
        edges |= Qt::BottomEdge;
    return edges;
}

void TSecondaryForm::mousePressEvent(QMouseEvent* event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges) {
        event->accept();
        if (QWindow* handle = windowHandle())
            handle->startSystemResize(edges); // the window manager sizes it as its own
        return;
    }
    QWidget::mousePressEvent(event);
}

void TSecondaryForm::mouseMoveEvent(QMouseEvent* event) {
    const Qt::Edges e = edgesAt(event->position().toPoint());
    const bool horizontal = e & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = e & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical)
        setCursor(e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge)
                      ? Qt::SizeFDiagCursor
                      : Qt::SizeBDiagCursor);
    else if (horizontal)
        setCursor(Qt::SizeHorCursor);
    else if (vertical)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}
