/*
 * Implements the shared test support. It installs the global doubles once per run, and gives each
 * test temporary directories, one of which becomes the current directory. It also provides
 * whole-file helpers, a wait that keeps the event loop running, and a reserved TCP port.
 */
#include "support/test_env.h"

#include "platform/guard.h"
#include "platform/services.h"
#include "support/doubles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void TestServicesEnvironment::SetUp() {
    Services& s = services();
    s.boxes = std::make_unique<ScriptedBoxes>();
    s.clock = std::make_unique<FixedClock>();
    setExceptionHandler([](const QString& message) { showError(message); });
}

InTempDir::InTempDir() : previous_(QDir::currentPath()) {
    // Bare file names now land in the temporary directory; boxes left by earlier tests are
    // cleared.
    QDir::setCurrent(dir_.path());
    testBoxes().clear();
}

InTempDir::~InTempDir() {
    // Restored in the destructor body, before the members remove the temporary directories.
    QDir::setCurrent(previous_);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write fixture " + path.toStdString());
    f.write(bytes);
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Handles events for up to 20 ms, then sleeps 1 ms. The timeout is checked only after a
        // failed predicate, so the result can come at most one pass late.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

ReservedPort::ReservedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the system pick a free port, which getsockname reads back.
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("cannot reserve a port");
    port_ = ntohs(a.sin_port);
}

ReservedPort::~ReservedPort() {
    if (fd_ >= 0)
        ::close(fd_);
}
