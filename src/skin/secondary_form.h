#pragma once

#include "skin/system_menu.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <optional>

class TsHintManager;
class TsTitleBar;

// What the six windows other than the splash share: caption "<title> > Chatterwick 2", a
// taskbar entry of their own while visible, centred the first time and reopened where they
// were left, closing only hides, a skinned title bar of their own with the system menu in
// Russian, and the shared balloon hints. FormShow/FormHide run on the hidden/visible changes
// only. The client area (the contents rectangle) has the designed size; the title bar and the
// border lie around it.
class TSecondaryForm : public QWidget {
    Q_OBJECT
public:
    TSecondaryForm(const QString& title, WindowSizing sizing, QSize clientSize);
    ~TSecondaryForm() override;

    TsSystemMenu* sSystemMenu;
    TsHintManager* sHintManager1;
    TsTitleBar* sTitleBar;

    // Shows the window, brings it to the front and gives it the focus.
    void showAndActivate();
    // For a window that pops up by itself: gets its place, native window, look, glyphs and
    // cursors now, so that the first message of a burst does not pay for them.
    void prepareToPopUp();
    // Whether the window is on screen now.
    bool Showing() const { return isVisible(); }
    // The area below the title bar and inside the border.
    QSize clientSize() const { return contentsRect().size(); }
    // Shows the title bar in its asking-for-attention colours, or not.
    void setTitleFlashing(bool on);

    virtual void FormShow() {}
    virtual void FormHide() {}
    // Runs when the window is being closed by any means; it is then hidden.
    virtual void FormClose() {}
    // Runs once at program end, before the window is destroyed.
    virtual void FormDestroy() {}

protected:
    // Call at the end of the derived constructor: system menu captions (FormCreate's first step).
    void setSystemMenuCaptions();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Qt::Edges edgesAt(QPoint pos) const;
    // Where the window shows: where it was left, else centred on the screen.
    QRect placement() const;

    std::optional<QPoint> lastPosition_;
    WindowSizing sizing_;
    int border_;
};
