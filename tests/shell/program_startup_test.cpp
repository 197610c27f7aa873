// Runs the real program on a computer of its own (network, mount and host name namespaces,
// its own hosts file, name server and system directory) and tries its start-up the way an
// unlucky user meets it: a box that nobody answers, a name server that never answers.

#include "cw_test_paths.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSystemDir = QStringLiteral(CW_SYSTEM_DIR);
const QByteArray kPrivet = "\xcf\xf0\xe8\xe2\xe5\xf2"; // "Привет" in code page 1251
constexpr quint16 kPort = 243;                         // the default: config.ini is not read

// Sets up the computer inside the fresh namespaces, then becomes the program. A name server
// is "on" a link whose far end never answers, so every query to it waits out its timeouts.
const char* const kComputer = R"(
set -e
dir=$1 system_dir=$2 program=$3 host=$4
ip link set lo up
ip link add cw0 type veth peer name cw1
ip addr add 10.250.9.1/24 dev cw0
ip link set cw0 up
ip link set cw1 up
mac=$(ip link show cw1 | awk '/ether/ {print $2}')
ip neigh add 10.250.9.53 lladdr "$mac" dev cw0 nud permanent
hostname "$host"
mount --bind "$dir/etc/hosts" /etc/hosts
mount --bind "$dir/etc/resolv.conf" /etc/resolv.conf
mount --bind "$dir/system" "$system_dir"
if [ -d /run/dbus ]; then mount -t tmpfs -o size=1m cw-no-bus /run/dbus; fi
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket
unset DBUS_SESSION_BUS_ADDRESS
cd "$dir/work"
exec "$program"
)";

bool canMakeComputers() {
    return ::geteuid() == 0 &&
           !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty();
}

ino_t netNamespace(const QString& proc) {
    struct stat st {};
    return ::stat(QFile::encodeName(proc).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs f on a thread of its own inside the network namespace at nsPath (a namespace is a
// thread's own), so that its sockets belong there.
template <typename F> auto inNetNamespace(const QString& nsPath, F f) {
    return std::async(std::launch::async,
                      [nsPath, f] {
                          const int fd =
                              ::open(QFile::encodeName(nsPath).constData(), O_RDONLY | O_CLOEXEC);
                          const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
                          if (fd >= 0)
                              ::close(fd);
                          return entered ? f() : decltype(f())();
                      })
        .get();
}

sockaddr_in loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool listening(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Sends a message as a sending program does and waits until the receiver closes its side
// (it has the whole message then); false when that does not happen within a minute.
// Connects from the given loopback address, writes the text and ends the stream; the socket,
// or -1.
int sendText(quint16 port, const QByteArray& text, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source = loopback(0);
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    const sockaddr_in a = loopback(port);
    timeval bound{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, text.constData(), static_cast<size_t>(text.size()), MSG_NOSIGNAL) ==
            text.size() &&
        ::shutdown(fd, SHUT_WR) == 0)
        return fd;
    ::close(fd);
    return -1;
}

// Whether the program closed the connection cleanly: the text is stored.
bool seesTheClose(int fd) {
    if (fd < 0)
        return false;
    char byte;
    const bool closed = ::recv(fd, &byte, 1, 0) == 0;
    ::close(fd);
    return closed;
}

bool sendAndSeeTheClose(quint16 port, const QByteArray& text) {
    return seesTheClose(sendText(port, text));
}

class OwnComputer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!canMakeComputers()) {
            if (qEnvironmentVariableIsSet("CI"))
                FAIL() << "needs root, unshare and ip";
            GTEST_SKIP() << "needs root, unshare and ip";
        }
        for (const char* sub : {"etc", "system", "work"})
            ASSERT_TRUE(QDir().mkpath(env.path(QLatin1String(sub))));
        QDir().mkpath(kSystemDir);
        for (const char* icon : {"Active.ico", "deActive.ico", "Sending.ico"})
            QFile::copy(QStringLiteral(CW_SOURCE_DIR "/assets/") + QLatin1String(icon),
                        work(QLatin1String(icon)));
        writeFile(env.path(QStringLiteral("etc/resolv.conf")),
                  "nameserver 10.250.9.53\noptions timeout:30 attempts:5\n");
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    QString work(const QString& name) const { return env.path(QStringLiteral("work/") + name); }
    QString system(const QString& name) const { return env.path(QStringLiteral("system/") + name); }

    // Starts the program as host `host`; the hosts file knows only localhost and `known`.
    void start(const QByteArray& host, const QByteArray& known) {
        QByteArray hosts = "127.0.0.1 localhost\n::1 localhost\n";
        if (!known.isEmpty())
            hosts += "127.0.1.1 " + known + "\n";
        writeFile(env.path(QStringLiteral("etc/hosts")), hosts);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // unshare and sh run in place, so the process is the program itself.
        program.start(QStringLiteral("unshare"),
                      {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--uts"),
                       QStringLiteral("sh"), QStringLiteral("-c"), QLatin1String(kComputer),
                       QStringLiteral("sh"), env.dir(), kSystemDir, QStringLiteral(CW_PROGRAM),
                       QString::fromLatin1(host)});
        ASSERT_TRUE(program.waitForStarted(10000));
        const QString proc = QStringLiteral("/proc/%1/ns/net").arg(program.processId());
        const ino_t ours = netNamespace(QStringLiteral("/proc/self/ns/net"));
        QElapsedTimer waited;
        waited.start();
        while (netNamespace(proc) == ours && waited.elapsed() < 20000)
            QThread::msleep(20);
        ns = proc;
        while (!inNetNamespace(ns, [] { return listening(kPort); }) && waited.elapsed() < 30000)
            QThread::msleep(50);
        ASSERT_TRUE(inNetNamespace(ns, [] { return listening(kPort); }))
            << "the program did not listen";
    }

    bool send(const QByteArray& text) {
        return inNetNamespace(ns, [text] { return sendAndSeeTheClose(kPort, text); });
    }

    // Sends without waiting: the close comes only once the text is stored.
    int sendOnly(const QByteArray& text) {
        return inNetNamespace(ns, [text] { return sendText(kPort, text); });
    }

    // The signal, then the milliseconds until the program had ended normally (-1: it did not).
    qint64 terminate(int signo = SIGTERM) {
        QElapsedTimer took;
        took.start();
        ::kill(static_cast<pid_t>(program.processId()), signo);
        if (!program.waitForFinished(30000))
            return -1;
        const qint64 ms = took.elapsed();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        return ms;
    }

    bool archiveEndsWith(const QByteArray& text) const {
        return readFile(work(QStringLiteral("archive.ini"))).endsWith(text);
    }

    InTempDir env;
    QProcess program;
    QString ns;
};

const QByteArray kEntryTail = " LOCALHOST\r\n          " + kPrivet + "\r\n\r\n\r\n";

} // namespace

TEST_F(OwnComputer, AMessageDuringAStartUpBoxIsStoredAndFilesThatCouldNotBeReadAreKept) {
    // Directories in their places: files that cannot be read, even by root. hist.ini opens a
    // box as the send window is made, and nobody answers it; iphist.dat cannot be written at
    // the exit, whose error box must not hold it either.
    ASSERT_TRUE(QDir().mkpath(work(QStringLiteral("hist.ini/kept"))));
    ASSERT_TRUE(QDir().mkpath(work(QStringLiteral("iphist.dat/kept"))));
    ASSERT_TRUE(QDir().mkpath(system(QStringLiteral("config.ini/kept"))));
    const struct {
        int signo;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    QByteArray stored;
    for (const auto& c : cases) {
        start("cw-test", "cw-test");
        // The message waits, its connection open, until it can be stored: at the exit.
        const int connection = sendOnly(kPrivet);
        ASSERT_GE(connection, 0) << "the program did not take the connection";
        const qint64 ms = terminate(c.signo);
        ASSERT_GE(ms, 0) << "the program did not end on " << c.name;
        EXPECT_TRUE(seesTheClose(connection)) << "the sender saw no clean close: " << c.name;
        std::printf("%s to end of process with a start-up box open: %lld ms\n", c.name,
                    static_cast<long long>(ms));
        // One more entry each time, this run's.
        const QByteArray now = readFile(work(QStringLiteral("archive.ini")));
        EXPECT_TRUE(now.size() > stored.size() && now.startsWith(stored) &&
                    now.endsWith(kEntryTail))
            << c.name;
        stored = now;
    }
    EXPECT_TRUE(QFileInfo(work(QStringLiteral("hist.ini/kept"))).isDir());
    EXPECT_TRUE(QFileInfo(system(QStringLiteral("config.ini/kept"))).isDir());
}

TEST_F(OwnComputer, TheProgramRunsOnWhileItsOwnNameNeverResolves) {
    start("cw-nameless", "");
    // The name server really is dead: a lookup of the host's own name is still waiting.
    QProcess probe;
    probe.start(QStringLiteral("nsenter"),
                {QStringLiteral("-t"), QString::number(program.processId()), QStringLiteral("-n"),
                 QStringLiteral("-m"), QStringLiteral("timeout"), QStringLiteral("2"),
                 QStringLiteral("getent"), QStringLiteral("ahostsv4"),
                 QStringLiteral("cw-nameless")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    ASSERT_EQ(probe.exitCode(), 124) << "the lookup did not hang";

    // Messages are taken and stored while the lookup hangs.
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(send(kPrivet)) << "the program never closed the connection";
    std::printf("message to close while the own name's lookup hangs: %lld ms\n",
                static_cast<long long>(took.elapsed()));
    EXPECT_TRUE(waitUntil([&] { return archiveEndsWith(kEntryTail); }, 30000));
    // A sender whose name the dead name server never gives: stored once its lookup has timed
    // out, while that lookup still holds one of Qt's lookup threads.
    const int nameless = inNetNamespace(ns, [] { return sendText(kPort, "x", "127.0.0.2"); });
    EXPECT_TRUE(seesTheClose(nameless));
    const qint64 ms = terminate();
    ASSERT_GE(ms, 0) << "the program did not end on SIGTERM";
    // The dead name server holds a lookup for minutes; the exit must not wait for it.
    EXPECT_LT(ms, 10000);
    std::printf("SIGTERM to end of process while the lookup hangs: %lld ms\n",
                static_cast<long long>(ms));
}
