#pragma once

#include "platform/shell_open.h"

#include <QEvent>
#include <QObject>
#include <QStringList>

// Records what the program asks the desktop to open, instead of opening it.
class RecordingShell final : public IShellOpen {
public:
    void open(const QString& document) override { opened << document; }
    QStringList opened;
};

// Counts close requests to a window and keeps them from going through (closing Form1 would
// end the run).
class CloseCatcher final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close)
            return false;
        ++closes;
        event->ignore();
        return true;
    }
    int closes = 0;
};
