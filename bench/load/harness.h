#pragma once

// What the load benchmarks share: the real program started as a user runs it, loopback
// clients, and the figures' arithmetic.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

// Nanoseconds on the system-wide monotonic clock, comparable across processes.
std::int64_t monotonicNs();
double median(std::vector<double> values);
// The machine's load average over the last minute, for the notes beside a figure.
QString loadAverage();

// A port nothing listens on right now.
quint16 freePort();
// Connects to loopback, writes the text and closes, as a sending program does; a refused or
// dropped connection is retried until `deadlineNs`. False when it never got through. A client
// that waits for the peer to close first (after its end of writing) holds one connection at a
// time, so that a few of them cannot overflow the listen backlog, whose dropped handshakes
// would cost a second each and measure the kernel's retry timer instead of the receiver.
enum class Closing { Immediately, AfterPeer };
bool sendMessage(quint16 port, const QByteArray& text, std::int64_t deadlineNs,
                 Closing closing = Closing::Immediately);
// A message text of the program's code page, numbered so that every entry differs.
QByteArray messageText(int number);
// How many entries an archive.ini holds.
int entryCount(const QByteArray& archive);

enum class NameService { Answers, NeverAnswers };
// Whether the probe in the program ticks its 1 ms timer (for stalls) or only logs flushes.
enum class ProbeTimer { Ticking, Off };

// The real program, in a working directory of its own with its assets and a config.ini of its
// own. As root it runs in mount and UTS namespaces of its own (a private system directory, a
// host name and hosts file of its own, and optionally a name server that never answers);
// otherwise it shares the build's system directory, whose config.ini is put back afterwards.
class RealProgram {
public:
    struct Options {
        NameService names = NameService::Answers;
        QString probeLog; // when set, the probe in the program writes its stalls and flushes here
        ProbeTimer timer = ProbeTimer::Ticking;
    };
    explicit RealProgram(Options options);
    ~RealProgram();
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    // Starts it and waits until it listens and idles in its event loop.
    bool start();
    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QString archivePath() const;
    QByteArray archive() const;
    // Waits until archive.ini holds `entries` entries; false at the deadline.
    bool waitForEntries(int entries, std::int64_t deadlineNs) const;
    // The main thread sleeps in its event loop's poll.
    bool idle() const;
    // Resident memory in KiB.
    long residentKiB() const;

private:
    bool watchForEntries(int entries, std::int64_t deadlineNs) const;

    Options options_;
    QTemporaryDir dir_;
    QTemporaryDir system_;
    QProcess process_;
    quint16 port_ = 0;
    bool ownNamespaces_ = false;
    bool hadConfig_ = false;
    QByteArray savedConfig_;
    int deadNameServer_ = -1;
};

long residentKiBOf(qint64 pid);
// Nanoseconds a process's user-interface (main) thread, and all its threads, have run; and
// how long the main thread was ready to run but waited for a core.
struct CpuTime {
    std::int64_t mainThread = 0;
    std::int64_t allThreads = 0;
    std::int64_t mainThreadWaiting = 0;
};
CpuTime cpuTimeOf(qint64 pid);
// The calling thread runs at the scheduler's idle priority from now on: it takes only the CPU
// that everything else leaves.
void takeIdlePriority();
bool sleepsInPoll(qint64 pid, qint64 tid);
// Can something connect to this loopback port.
bool listening(quint16 port);

// What the probe logged, as [start, end] in monotonic nanoseconds: long gaps between the
// ticks of its timer on the UI thread, or flushes to disk.
struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
    // For a gap: how long the UI thread was on the CPU during it (-1 when not logged).
    std::int64_t cpu = -1;
};
enum class SpanKind { Gap, Sync };
std::vector<Span> readSpans(const QString& log, SpanKind kind);
// The longest gap that overlaps [from, to], in milliseconds; the probe's tick when none was
// logged.
double longestGapMs(const std::vector<Span>& gaps, std::int64_t from, std::int64_t to);

// A thread at normal priority in this process that does nothing but sleep 1 ms at a time,
// from construction to stop(). Its gaps are what the scheduler alone costs a thread at that
// moment: nothing to draw, no server to wait for. The floor under a UI thread's stall.
class Sleeper {
public:
    Sleeper();
    ~Sleeper();
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    // Stops the ticking; the gaps over 2 ms, as the probe in the program logs them.
    std::vector<Span> stop();

private:
    std::atomic<bool> stopping_{false};
    std::vector<Span> gaps_;
    std::thread thread_;
};
