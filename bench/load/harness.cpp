/*
 * Supplies the load benchmarks' shared helpers and the RealProgram launcher. RealProgram::start
 * copies the assets, writes a config.ini naming a free port, and then either overwrites the shared
 * system directory's config (saved for the destructor to put back) or, as root with unshare
 * available, runs the program in mount and UTS namespaces of its own with bind-mounted hosts,
 * system directory and optionally resolv.conf. It then waits until the port accepts connections
 * and the main thread is seen in poll five looks in a row. Clients then use sendMessage and
 * waitForEntries, and readSpans, longestGapMs and Sleeper turn the probe's log and this process's
 * own scheduler gaps into stall figures.
 */
#include "harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kSystemDir = QStringLiteral(CW_SYSTEM_DIR);
const QByteArray kHostName = "cw-bench-pc";
// Where the program looks for a name server that never answers: a socket of ours that reads
// nothing, so the queries neither fail nor leave the machine.
const char* const kDeadNameServer = "127.0.0.77";

// The port goes into network byte order; callers may overwrite sin_addr afterwards, as start does
// for the dead name server.
sockaddr_in loopback(quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void pause(int microseconds) {
    ::usleep(static_cast<useconds_t>(microseconds));
}

} // namespace

// Seconds are scaled to nanoseconds in 64 bits, which holds centuries of uptime.
std::int64_t monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Takes the values by copy, so sorting leaves the caller's order alone. Empty gives 0; an even
// count averages the middle two, e.g. {1,3,5,7} gives (3+5)/2 = 4.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// The first field of /proc/loadavg, or empty when it cannot be read.
QString loadAverage() {
    return QString::fromLatin1(readFile(QStringLiteral("/proc/loadavg")).split(' ').value(0));
}

// Binding port 0 lets the kernel pick one, and getsockname reads it back. The socket is closed
// before returning, so the port is only known to be free at that moment. Returns 0 when bind or
// getsockname fails.
quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Each attempt uses a new socket; MSG_NOSIGNAL keeps a reset peer from raising SIGPIPE, and a
// short send counts as a failed attempt.
bool sendMessage(quint16 port, const QByteArray& text, std::int64_t deadlineNs, Closing closing) {
    const sockaddr_in a = loopback(port);
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const bool ok =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
            ::send(fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL) == text.size();
        // Half-closing and then draining until recv returns 0 or fails waits for the peer to
        // close. The 5 s receive timeout bounds that wait.
        if (ok && closing == Closing::AfterPeer) {
            ::shutdown(fd, SHUT_WR);
            timeval limit{5, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            char byte = 0;
            while (::recv(fd, &byte, 1, 0) > 0) {
            }
        }
        ::close(fd);
        if (ok)
            return true;
        // The deadline is checked only after a failed attempt, so at least one attempt is always
        // made; retries come every millisecond.
        if (monotonicNs() > deadlineNs)
            return false;
        pause(1000);
    }
}

// The connection is closed at once; a successful connect only shows that the listen queue took it.
bool listening(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

QByteArray messageText(int number) {
    // "Привет, как дела? " in code page 1251, then the number.
    return "\xcf\xf0\xe8\xe2\xe5\xf2, \xea\xe0\xea \xe4\xe5\xeb\xe0? " + QByteArray::number(number);
}

// An entry starts with ">> " at the start of the text or right after a line break. For example,
// ">> a\r\n>> b\r\n" gives 1 for the start plus 1 found, so 2.
int entryCount(const QByteArray& archive) {
    int count = archive.startsWith(">> ") ? 1 : 0;
    for (qsizetype at = archive.indexOf("\n>> "); at >= 0; at = archive.indexOf("\n>> ", at + 1))
        ++count;
    return count;
}

// VmRSS is read after its six-character prefix; -1 when the line is absent, e.g. once the process
// is gone.
long residentKiBOf(qint64 pid) {
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// In schedstat, field 0 is time on a CPU and field 1 is time waiting in the run queue, both in
// nanoseconds. The main thread's task id equals the pid. A thread that vanishes between listing
// and reading adds 0, because the empty read parses as 0.
CpuTime cpuTimeOf(qint64 pid) {
    const auto field = [](const QString& task, int n) {
        return readFile(task + QStringLiteral("/schedstat")).split(' ').value(n).toLongLong();
    };
    const auto ran = [&](const QString& task) { return field(task, 0); };
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    CpuTime t;
    const QString main = QStringLiteral("%1/%2").arg(tasks).arg(pid);
    t.mainThread = ran(main);
    t.mainThreadWaiting = field(main, 1);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        t.allThreads += ran(tasks + QLatin1Char('/') + tid);
    return t;
}

// With pid 0 the policy applies to the calling thread only. A failure is printed and the thread
// keeps its priority.
void takeIdlePriority() {
    const sched_param none{};
    if (::sched_setscheduler(0, SCHED_IDLE, &none) != 0)
        std::perror("sched_setscheduler(SCHED_IDLE)");
}

// The first field of the syscall file is the number of the call a blocked thread is in. A running
// thread shows a word there, which fails the number check.
bool sleepsInPoll(qint64 pid, qint64 tid) {
    const QByteArray call =
        readFile(QStringLiteral("/proc/%1/task/%2/syscall").arg(pid).arg(tid)).split(' ').value(0);
    bool number = false;
    const long n = call.trimmed().toLong(&number);
    return number && (n == SYS_poll || n == SYS_ppoll);
}

RealProgram::RealProgram(Options options) : options_(std::move(options)) {}

// SIGTERM comes first so the program can exit on its own; SIGKILL follows after 5 s. The config is
// only put back when the shared system directory was used and start got as far as choosing a port.
RealProgram::~RealProgram() {
    if (process_.state() != QProcess::NotRunning) {
        ::kill(pid_t(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    if (deadNameServer_ >= 0)
        ::close(deadNameServer_);
    if (!ownNamespaces_ && port_ != 0) {
        const QString config = QDir(kSystemDir).filePath(QStringLiteral("config.ini"));
        if (hadConfig_)
            writeFile(config, savedConfig_);
        else
            QFile::remove(config);
    }
}

QString RealProgram::archivePath() const {
    return QDir(dir_.path()).filePath(QStringLiteral("archive.ini"));
}

QByteArray RealProgram::archive() const {
    return readFile(archivePath());
}

// The thread exists only so that idle priority applies to the watcher and not to the caller; join
// blocks the caller until it ends.
bool RealProgram::waitForEntries(int entries, std::int64_t deadlineNs) const {
    // The watcher is the measurement, not the load: it runs at idle priority, as the clients
    // do, so that it never takes a core from the program it watches. It can only see the end
    // late, never early.
    bool found = false;
    std::thread watcher([&] {
        takeIdlePriority();
        found = watchForEntries(entries, deadlineNs);
    });
    watcher.join();
    return found;
}

// The file is opened lazily until it exists. Only complete lines are counted, so a half-written
// entry is read again next pass. For example, with 100 bytes new and the last '\n' at offset 79,
// 80 bytes are counted and 20 reread.
bool RealProgram::watchForEntries(int entries, std::int64_t deadlineNs) const {
    // Only what was added since the last look is read, up to its last line break, so the
    // watcher's share of the CPU does not grow with the file during a flood.
    QFile file(archivePath());
    qint64 counted = 0;
    int found = 0;
    for (;;) {
        if (file.isOpen() || file.open(QIODevice::ReadOnly)) {
            const qint64 size = file.size();
            if (size > counted && file.seek(counted)) {
                const QByteArray fresh = file.read(size - counted);
                const qsizetype lines = fresh.lastIndexOf('\n') + 1;
                found += entryCount(fresh.left(lines));
                counted += lines;
                if (found >= entries)
                    return true;
            }
        }
        if (monotonicNs() > deadlineNs)
            return false;
        pause(500);
    }
}

// On Linux the main thread's task id is the pid.
bool RealProgram::idle() const {
    return sleepsInPoll(pid(), pid());
}

long RealProgram::residentKiB() const {
    return residentKiBOf(pid());
}

bool RealProgram::start() {
    if (!dir_.isValid() || !system_.isValid())
        return false;
    // Namespaces are used only as root with unshare on the PATH.
    ownNamespaces_ =
        ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty();
    port_ = freePort();
    for (const char* asset : {"Active.ico", "deActive.ico", "Sending.ico", "Msg.wav"})
        QFile::copy(QStringLiteral(CW_ASSET_DIR "/") + QLatin1String(asset),
                    QDir(dir_.path()).filePath(QLatin1String(asset)));
    // The config's lines end in CRLF.
    const QByteArray config = "[Chatterwick 2]\r\nDefPort=" + QByteArray::number(port_) +
                              "\r\nSounds=1\r\nDontActivateServer=0\r\n";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // An inherited preload is dropped; each branch below adds the probe's own when a probe log is
    // set.
    environment.remove(QStringLiteral("LD_PRELOAD"));
    if (!options_.probeLog.isEmpty())
        environment.insert(QStringLiteral("CW_PROBE_LOG"), options_.probeLog);
    if (options_.timer == ProbeTimer::Off)
        environment.insert(QStringLiteral("CW_PROBE_NO_TIMER"), QStringLiteral("1"));
    const QString preload = options_.probeLog.isEmpty() ? QString() : QStringLiteral(CW_PROBE);
    process_.setWorkingDirectory(dir_.path());
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());

    if (!ownNamespaces_) {
        // A name server that never answers needs a private resolv.conf, so it is refused without
        // namespaces.
        if (options_.names == NameService::NeverAnswers)
            return false;
        QDir().mkpath(kSystemDir);
        const QString path = QDir(kSystemDir).filePath(QStringLiteral("config.ini"));
        // The existing config is kept for the destructor to restore.
        hadConfig_ = QFile::exists(path);
        savedConfig_ = readFile(path);
        writeFile(path, config);
        if (!preload.isEmpty())
            environment.insert(QStringLiteral("LD_PRELOAD"), preload);
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(CW_PROGRAM), {});
    } else {
        // This config sits in the private system directory, which the script bind-mounts over the
        // shared one.
        writeFile(QDir(system_.path()).filePath(QStringLiteral("config.ini")), config);
        const QString hosts = QDir(system_.path()).filePath(QStringLiteral(".hosts"));
        QString resolv;
        if (options_.names == NameService::Answers) {
            writeFile(hosts, "127.0.0.1\tlocalhost\n127.0.1.1\t" + kHostName + "\n");
        } else {
            // Loopback has no name in the hosts file, so every sender's name is asked of the
            // name server, which never answers.
            writeFile(hosts, "127.0.1.1\t" + kHostName + "\n");
            resolv = QDir(system_.path()).filePath(QStringLiteral(".resolv.conf"));
            writeFile(resolv, QByteArray("nameserver ") + kDeadNameServer +
                                  "\noptions timeout:30 attempts:1\n");
            // The UDP socket on port 53 is never read, so queries to it stay unanswered until the
            // 30 s timeout. Binding port 53 needs root, which this branch has.
            deadNameServer_ = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = loopback(53);
            ::inet_pton(AF_INET, kDeadNameServer, &a.sin_addr);
            if (::bind(deadNameServer_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                return false;
        }
        QDir().mkpath(kSystemDir);
        process_.setProcessEnvironment(environment);
        // unshare and sh exec in place: the process is the program itself.
        process_.start(
            QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--uts"), QStringLiteral("sh"),
             QStringLiteral("-c"),
             QStringLiteral("hostname \"$1\" && mount --bind \"$2\" /etc/hosts && "
                            "mount --bind \"$3\" \"$4\" && "
                            "{ [ -z \"$6\" ] || mount --bind \"$6\" /etc/resolv.conf; } && "
                            "LD_PRELOAD=\"$7\" exec \"$5\""),
             QStringLiteral("sh"), QString::fromLatin1(kHostName), hosts, system_.path(),
             kSystemDir, QStringLiteral(CW_PROGRAM), resolv, preload});
    }
    if (!process_.waitForStarted(10000))
        return false;
    // One 30 s deadline covers both the wait for listening and the wait for idling.
    const std::int64_t deadline = monotonicNs() + 30'000'000'000;
    while (!listening(port_)) {
        if (monotonicNs() > deadline || process_.state() == QProcess::NotRunning)
            return false;
        pause(20'000);
    }
    // Settled: asleep in its event loop on several looks in a row.
    for (int quiet = 0; quiet < 5;) {
        quiet = idle() ? quiet + 1 : 0;
        if (monotonicNs() > deadline)
            return false;
        pause(20'000);
    }
    return true;
}

// Lines are "name start end [cpu]"; lines with fewer than three fields are skipped, and cpu is -1
// when absent.
std::vector<Span> readSpans(const QString& log, SpanKind kind) {
    const QByteArray name = kind == SpanKind::Gap ? "gap" : "sync";
    std::vector<Span> spans;
    for (const QByteArray& line : readFile(log).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3 && fields[0] == name)
            spans.push_back({fields[1].toLongLong(), fields[2].toLongLong(),
                             fields.size() > 3 ? fields[3].toLongLong() : -1});
    }
    return spans;
}

// The floor of 1 ms is the probe's tick. For example, a gap from 5 to 12 ms overlaps a window from
// 10 to 20 ms and gives 7 ms.
double longestGapMs(const std::vector<Span>& gaps, std::int64_t from, std::int64_t to) {
    std::int64_t longest = 1'000'000;
    for (const Span& gap : gaps)
        if (gap.end > from && gap.start < to)
            longest = std::max(longest, gap.end - gap.start);
    return double(longest) / 1e6;
}

// stopping_ and gaps_ are declared before thread_, so both exist before the thread starts. A wake
// more than 2 ms after the last, twice the 1 ms tick, is recorded as [last, now].
Sleeper::Sleeper()
    : thread_([this] {
          constexpr timespec kTick{0, 1'000'000};
          std::int64_t last = monotonicNs();
          while (!stopping_.load(std::memory_order_relaxed)) {
              ::clock_nanosleep(CLOCK_MONOTONIC, 0, &kTick, nullptr);
              const std::int64_t now = monotonicNs();
              if (now - last > 2'000'000)
                  gaps_.push_back({last, now});
              last = now;
          }
      }) {}

Sleeper::~Sleeper() {
    stop();
}

// Joining before returning means the thread no longer appends to gaps_. A second call, as the
// destructor makes, skips the join and returns the same gaps.
std::vector<Span> Sleeper::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    return gaps_;
}
