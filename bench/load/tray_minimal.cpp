// The least a tray messenger can be: an application, a tray icon and a listening socket. Its
// resident memory is the floor the real program's is compared with.

#include <QApplication>
#include <QHostAddress>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUShort()) : 0;
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, port)) {
        std::fprintf(stderr, "cannot listen on %u\n", unsigned(port));
        return 1;
    }
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkBlue);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    // Connections are taken and dropped, so that a probe of the port does not pile up.
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            socket->deleteLater();
    });
    return app.exec();
}
