#include "shell/app_bus.h"

#include "platform/guard.h"
#include "shell/form1.h"
#include "shell/tray_menu.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QMetaObject>
#include <array>
#include <utility>

const QString AppBus::kServiceName = QStringLiteral("org.chatterwick.Chatterwick2");
const QString AppBus::kObjectPath = QStringLiteral("/org/chatterwick/Chatterwick2");

namespace {

using Handler = void (TForm1::*)(QObject*);

struct Action {
    const char* name;
    Handler handler;
};

// The tray menu's items by the names of the desktop entry's actions.
constexpr std::array kActions{
    Action{"send", &TForm1::N1Click},          Action{"archive", &TForm1::N8Click},
    Action{"ignore-list", &TForm1::N6Click},   Action{"settings", &TForm1::N4Click},
    Action{"help", &TForm1::N7Click},          Action{"about", &TForm1::N9Click},
    Action{"pause-resume", &TForm1::N15Click}, Action{"quit", &TForm1::N2Click},
};

// The desktop's permission to take the focus: the Wayland platform reads it from the
// environment when a window asks to be activated. Held only while the handler runs.
class ActivationToken {
public:
    explicit ActivationToken(const QByteArray& token) : set_(!token.isEmpty()) {
        if (set_)
            qputenv("XDG_ACTIVATION_TOKEN", token);
    }
    ~ActivationToken() {
        if (set_)
            qunsetenv("XDG_ACTIVATION_TOKEN");
    }
    ActivationToken(const ActivationToken&) = delete;
    ActivationToken& operator=(const ActivationToken&) = delete;

private:
    bool set_;
};

// Queued behind the reply, as a click on the tray would arrive: a box it opens runs its own
// loop, and the caller has had its answer by then.
void runLater(Handler handler, const QVariantMap& platformData) {
    if (!Form1)
        return;
    const QByteArray token =
        platformData.value(QStringLiteral("activation-token")).toString().toUtf8().left(512);
    QMetaObject::invokeMethod(
        Form1,
        [handler, token] {
            if (!Form1)
                return;
            ActivationToken held(token);
            guarded([&] { (Form1->*handler)(nullptr); });
        },
        Qt::QueuedConnection);
}

} // namespace

AppBus::AppBus(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

AppBus::~AppBus() {
    if (!published_)
        return;
    connection_.unregisterService(kServiceName);
    connection_.unregisterObject(kObjectPath);
}

bool AppBus::publish() {
    if (published_)
        return true;
    if (!connection_.isConnected())
        return false;
    if (!connection_.registerObject(kObjectPath, this, QDBusConnection::ExportAllSlots))
        return false;
    if (!connection_.registerService(kServiceName)) {
        connection_.unregisterObject(kObjectPath);
        return false;
    }
    published_ = true;
    return true;
}

void AppBus::Activate(const QVariantMap& platformData) {
    runLater(&TForm1::N1Click, platformData);
}

void AppBus::ActivateAction(const QString& actionName, const QVariantList&,
                            const QVariantMap& platformData) {
    for (const Action& action : kActions) {
        if (actionName == QLatin1String(action.name)) {
            runLater(action.handler, platformData);
            return;
        }
    }
    sendErrorReply(QDBusError::InvalidArgs,
                   QStringLiteral("No such action: %1").arg(actionName.left(100)));
}

void AppBus::Open(const QStringList&, const QString&, const QVariantMap&) {
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("The program opens no files."));
}
