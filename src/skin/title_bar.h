#pragma once

#include "skin/system_menu.h"

#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;

// The skinned title bar every secondary window draws itself: the window's icon (a click opens
// the system menu), its title, and minimise, maximise (sizeable windows only) and close.
// Dragging moves the window through the window manager; a right click opens the system menu;
// a double click maximises or restores a sizeable window. Styled by the skin through the
// object names sTitleBar, sTitleIcon, sTitleCaption, sTitleMinimize, sTitleMaximize and
// sTitleClose, and the property "flashing" while the window asks for attention.
class TsTitleBar : public QWidget {
    Q_OBJECT
public:
    TsTitleBar(QWidget* window, TsSystemMenu* menu, WindowSizing sizing);

    static constexpr int kHeight = 26;

    void setFlashing(bool on);
    bool flashing() const { return flashing_; }

    QToolButton* iconButton() const { return icon_; }
    QLabel* caption() const { return caption_; }
    QToolButton* minimizeButton() const { return minimize_; }
    QToolButton* maximizeButton() const { return maximize_; } // null when fixed in size
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openMenuAt(QPoint global);
    void restyle();

    QWidget* window_;
    TsSystemMenu* menu_;
    WindowSizing sizing_;
    QToolButton* icon_;
    QLabel* caption_;
    QToolButton* minimize_;
    QToolButton* maximize_ = nullptr;
    QToolButton* close_;
    bool flashing_ = false;
    // A drag the window manager could not take over is followed here.
    std::optional<QPoint> dragFrom_;
};
