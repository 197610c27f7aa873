#pragma once

#include "platform/boxes.h"

// The real boxes, on QMessageBox, each modal to its owner window only (the window in front
// when the box names none), with Qt's own Russian button texts.
class QtBoxes final : public IBoxes {
public:
    QtBoxes();
    void error(const QString& text) override;
    void information(const QString& text) override;
    Answer question(QWidget* owner, const QString& caption, const QString& text) override;
};

// Loads Qt's Russian translations once (qtbase_ru), whatever the locale.
void installRussianQtTranslations();
