#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class TsBalloon;

// Gives every hint of the program the one balloon look (TsBalloon). Each window carries one;
// they share a single watcher of the application's hint events, so all hints look alike.
class TsHintManager : public QObject {
    Q_OBJECT
public:
    explicit TsHintManager(QWidget* window);
};

// Shows and hides the balloons; one per application.
class TsHintWatcher : public QObject {
    Q_OBJECT
public:
    static TsHintWatcher& instance();
    // The balloon on screen now, if any.
    TsBalloon* current() const;
    void showHint(QWidget* owner, const QString& text, QPoint globalPos);
    void hideHint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TsHintWatcher();
    QPointer<TsBalloon> balloon_;
    QPointer<QWidget> owner_;
};

// The balloon rules as a style sheet, for Qt's own hints where one slips through.
QString hintStyleSheet();
