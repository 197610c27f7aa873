/*
 * Runs the built program for end-to-end tests. programIsolation() picks the mode: own namespaces
 * as root with unshare available, else shared. programConfig() and startProgram() both ask it, so
 * the config path they use matches the running mode. With isolation, a shell in fresh mount and
 * UTS namespaces sets the host name, bind-mounts the test's hosts file and system directory, then
 * execs the program. waitsInEventLoop() reads /proc to see whether the program's main thread is
 * blocked in poll or ppoll.
 */
#include "support/real_program.h"
#include "cw_test_paths.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

const QString kSystemDir = QStringLiteral(CW_SYSTEM_DIR);
const QString kHostName = QStringLiteral("cw-test-pc");

} // namespace

ProgramIsolation programIsolation() {
    return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()
               ? ProgramIsolation::OwnNamespaces
               : ProgramIsolation::Shared;
}

QString programConfig(const InTempDir& dir) {
    return programIsolation() == ProgramIsolation::OwnNamespaces
               ? dir.systemPath(QStringLiteral("config.ini"))
               : QDir(kSystemDir).filePath(QStringLiteral("config.ini"));
}

void startProgram(QProcess& program, const InTempDir& dir) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.dir());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The built-in system directory must exist: the shared run uses it and the isolated run mounts
    // over it.
    QDir().mkpath(kSystemDir);
    if (programIsolation() == ProgramIsolation::Shared) {
        program.start(QStringLiteral(CW_PROGRAM), {});
        return;
    }
    const QString hosts = dir.systemPath(QStringLiteral("hosts"));
    writeFile(hosts, "127.0.0.1\tlocalhost\n127.0.1.1\t" + kHostName.toLatin1() + "\n");
    // unshare and sh exec in place: the process is the program itself.
    program.start(QStringLiteral("unshare"),
                  {QStringLiteral("--mount"), QStringLiteral("--uts"), QStringLiteral("sh"),
                   QStringLiteral("-c"),
                   QStringLiteral("hostname \"$1\" && mount --bind \"$2\" /etc/hosts && "
                                  "mount --bind \"$3\" \"$4\" && exec \"$5\""),
                   QStringLiteral("sh"), kHostName, hosts, dir.systemDir(), kSystemDir,
                   QStringLiteral(CW_PROGRAM)});
}

bool waitsInEventLoop(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool number = false;
    // The first field is the system call number; "running" or an unreadable line parses as no
    // number and gives false.
    const long call = file.readAll().split(' ').value(0).trimmed().toLong(&number);
    return number && (call == SYS_poll || call == SYS_ppoll);
}
