#include "shell/server_control.h"

#include "components/icon_file.h"
#include "components/id_ip_watch.h"
#include "components/tray_icon.h"
#include "messaging/socket_components.h"
#include "messaging/socket_win_socket.h"
#include "neighbourhood/presence.h"
#include "platform/cp1251.h"
#include "shell/form1.h"

#include <QAction>

namespace {

QByteArray tipText(const QString& secondLine) {
    return QByteArrayLiteral("Chatterwick 2\r\n") + toCp1251(secondLine);
}

// The port the server really listens on: the setting's low 16 bits, as the socket binds it.
std::uint16_t listeningPort(const TServerSocket& ss) {
    if (const TServerWinSocket* socket = ss.Socket(); socket && socket->LocalPort() != 0)
        return socket->LocalPort();
    return static_cast<std::uint16_t>(ss.Port() & 0xFFFF);
}

// The end of a start: the running tip and caption, or the lookup's error in the box.
void identityFound(const HostIdentity& identity) {
    if (!Form1)
        return;
    if (identity.error)
        std::rethrow_exception(identity.error);
    TForm1& form = *Form1;
    form.tri->setTip(tipText(QStringLiteral("Ваш компьютер: ")) + identity.hostName + " (" +
                     identity.hostAddress + ")");
    form.N15->setText(QStringLiteral("Приостановить сервер"));
}

} // namespace

void StartServer() {
    TForm1& form = *Form1;
    // What an earlier start is still looking up no longer counts.
    form.IPWatch->cancelLookup();
    form.ss->setActive(true);
    announcePresence(listeningPort(*form.ss));
    LoadTrayIcon(QStringLiteral("Active.ico"));
    // The name service can take seconds to answer: the tip and the caption follow then.
    form.IPWatch->lookUpIdentity(identityFound);
}

void PauseServer() {
    TForm1& form = *Form1;
    form.IPWatch->cancelLookup();
    form.ss->setActive(false);
    withdrawPresence();
    LoadTrayIcon(QStringLiteral("deActive.ico"));
    form.tri->setTip(tipText(QStringLiteral("Сервер приостановлен")));
    form.N15->setText(QStringLiteral("Запустить сервер"));
}

void LoadTrayIcon(const QString& bareName) {
    if (Form1 && Form1->tri)
        Form1->tri->Icon().LoadFromFile(bareName);
    else
        (void)LoadIconFile(bareName);
}
