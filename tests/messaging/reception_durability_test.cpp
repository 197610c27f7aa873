// Runs the real program, sends it a message and kills it without warning once the message is
// in: its entry must be in archive.ini, whole, with nothing of it left to an orderly exit.

#include "cw_test_paths.h"
#include "support/real_program.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kSystemDir = QStringLiteral(CW_SYSTEM_DIR);
const QString kConfig = QDir(kSystemDir).filePath(QStringLiteral("config.ini"));

// Connects, writes the text and closes, as a sending program does; false when nothing listens.
bool sendMessage(quint16 port, const QByteArray& text) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok =
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, text.constData(), static_cast<size_t>(text.size()), MSG_NOSIGNAL) == text.size();
    ::close(fd);
    return ok;
}

bool listening(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TEST(ReceptionDurability, MessageShownSurvivesSigkill) {
    // config.ini lives in the directory the program was built for: only a build's own.
    if (!QDir::cleanPath(kSystemDir)
             .startsWith(QDir::cleanPath(QStringLiteral(CW_BINARY_DIR)) + QLatin1Char('/'))) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << "configure with -DCHATTERWICK_SYSTEM_DIR=<build>/system";
        GTEST_SKIP() << "config.ini would go to " << kSystemDir.toStdString();
    }
    InTempDir env;
    QDir().mkpath(kSystemDir);
    const bool shared = programIsolation() == ProgramIsolation::Shared;
    const bool hadConfig = QFile::exists(kConfig);
    const QByteArray savedConfig = readFile(kConfig);
    // Held until the program listens on it.
    auto reserved = std::make_unique<ReservedPort>();
    const quint16 port = reserved->port();
    writeFile(programConfig(env), "[Chatterwick 2]\r\nDefPort=" + QByteArray::number(port) +
                                      "\r\nSounds=1\r\nDontActivateServer=0\r\n");
    for (const char* icon : {"Active.ico", "deActive.ico", "Sending.ico", "Msg.wav"})
        QFile::copy(QStringLiteral(CW_SOURCE_DIR "/assets/") + QLatin1String(icon),
                    env.path(QLatin1String(icon)));

    QProcess program;
    startProgram(program, env);
    ASSERT_TRUE(program.waitForStarted(10000));

    const bool listens = waitUntil([&] { return listening(port); }, 20000);
    reserved.reset();
    const QByteArray privet = "\xcf\xf0\xe8\xe2\xe5\xf2"; // "Привет" in code page 1251
    const bool sent = listens && sendMessage(port, privet);
    const QString archive = env.path(QStringLiteral("archive.ini"));
    const QByteArray tail = " LOCALHOST\r\n          " + privet + "\r\n\r\n\r\n";
    if (sent)
        waitUntil([&] { return readFile(archive).endsWith(tail); }, 10000);
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    program.waitForFinished(10000);

    if (shared) {
        if (hadConfig)
            writeFile(kConfig, savedConfig);
        else
            QFile::remove(kConfig);
    }

    ASSERT_TRUE(sent) << "the program did not listen on " << port;
    const QByteArray stored = readFile(archive);
    // ">> " hh:mm:ss " LOCALHOST" CR LF, ten spaces, the text, CR LF CR LF, and the append's CR LF.
    ASSERT_EQ(stored.size(), 3 + 8 + tail.size()) << stored.constData();
    EXPECT_TRUE(stored.startsWith(">> "));
    EXPECT_TRUE(stored.endsWith(tail)) << stored.constData();
}
