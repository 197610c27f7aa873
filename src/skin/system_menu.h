#pragma once

#include <QMenu>

class QWidget;

enum class WindowSizing { Sizeable, Fixed };

// The window's own system menu, opened from the title bar's icon, by a right click on the
// title bar and by Alt+Space: six entries whose captions the window sets, each acting on the
// window or disabled where it cannot.
class TsSystemMenu : public QMenu {
    Q_OBJECT
public:
    explicit TsSystemMenu(QWidget* window);

    QAction* ItemRestore;
    QAction* ItemMove;
    QAction* Itemsize;
    QAction* ItemMinimize;
    QAction* ItemMaximize;
    QAction* ItemClose; // below a separator, Alt+F4

    // Sets the six Russian captions every secondary window uses.
    void setRussianCaptions();
    // Fixed-size windows show size and maximise disabled.
    void setSizing(WindowSizing sizing);

private:
    void updateStates();
    QWidget* window_;
    bool sizeable_ = true;
};
