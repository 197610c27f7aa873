#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The running copy as the desktop reaches it: the freedesktop application interface on the
// session bus, so that the menu entry and its actions open the windows where no tray is shown.
// Every request is answered at once and its handler runs afterwards on the UI thread, through
// the same guarded handlers as the tray menu's items: a question box never holds the reply.
class AppBus final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static const QString kServiceName;
    static const QString kObjectPath;

    explicit AppBus(QDBusConnection connection, QObject* parent = nullptr);
    ~AppBus() override;
    AppBus(const AppBus&) = delete;
    AppBus& operator=(const AppBus&) = delete;

    // Exports the object and takes the name; false (and nothing held) when that fails, e.g.
    // without a session bus or with another copy holding the name.
    bool publish();

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter,
                        const QVariantMap& platformData);
    void Open(const QStringList& uris, const QString& hint, const QVariantMap& platformData);

private:
    QDBusConnection connection_;
    bool published_ = false;
};
