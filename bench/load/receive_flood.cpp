// A flood of one-message connections on loopback, as a broadcast or a hostile peer sends it.
//
// Throughput: messages per second until all are in archive.ini, for the real program and for a
// bare accept/read/close loop in this process under the same client load, in the same run.
// Responsiveness: the longest gap between ticks of a 1 ms timer on the program's UI thread
// (a probe loaded into it), idle, during the flood, and during a flood whose senders' names
// the name server never gives (as root only). Beside it, the floor: the longest gap of a
// thread in this process that only sleeps 1 ms at a time, during a flood of the bare loop
// (a flood of its own: its wake-ups would slow the others).
//
// Usage: bench_receive_flood [messages] [runs] [clients] [close|wait] [idle|normal]. The
// program draws offscreen unless QT_QPA_PLATFORM says otherwise (QT_QPA_PLATFORM=xcb
// DISPLAY=:77 for a real desktop). CW_BENCH_GAPS=8 lists every gap over 8 ms with how much of
// it the UI thread was on the CPU, and its monotonic start for matching `perf -k CLOCK_MONOTONIC`.

#include "harness.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <latch>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Each client sends one message per connection, one connection after the other.
int clientCount = 8;
// As the program's own senders do, a client writes its text and closes at once. Waiting
// clients instead wait for the receiver's close, which comes only once the text is on disk: then
// the number of clients is how many messages can share one flush, and the figure is the flush's
// latency rather than what the receiver can take in.
Closing senders = Closing::Immediately;
// The senders of a real flood run on other computers. Here they share this one's cores, and
// at the scheduler's idle priority they take only what the receiver leaves: the figures are then
// the receiver's own. At normal priority they compete with it on equal terms.
enum class ClientPriority { Idle, Normal };
ClientPriority clientPriority = ClientPriority::Idle;

void setClientPriority() {
    if (clientPriority == ClientPriority::Idle)
        takeIdlePriority();
}
constexpr double kRatioGoal = 0.5;
constexpr double kStallGoalMs = 16;
constexpr std::int64_t kFloodDeadlineNs = 300'000'000'000;
// How long a flood whose names never come is watched.
constexpr std::int64_t kHangWindowNs = 10'000'000'000;

// `messages` numbered messages from clientCount threads. The threads are made, and have
// taken their priority, before the flood starts: the scheduler's placement of new threads is
// not part of it.
class Flood {
public:
    Flood(quint16 port, int messages) {
        for (int c = 0; c < clientCount; ++c)
            clients_.emplace_back([this, port, messages, c] {
                setClientPriority();
                ready_.count_down();
                go_.wait();
                for (int i = c; i < messages; i += clientCount)
                    if (!sendMessage(port, messageText(i), monotonicNs() + kFloodDeadlineNs,
                                     senders))
                        ++failed_;
            });
        ready_.wait();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    ~Flood() { finish(); }

    void start() {
        if (!std::exchange(started_, true))
            go_.count_down();
    }
    // Waits for every client; the number of messages that did not get through.
    int finish() {
        start(); // a flood never started still ends
        for (std::thread& client : clients_)
            if (client.joinable())
                client.join();
        return failed_;
    }

private:
    std::latch ready_{clientCount};
    std::latch go_{1};
    bool started_ = false;
    std::atomic<int> failed_{0};
    std::vector<std::thread> clients_;
};

struct BareFigures {
    double rate = 0;
    // The sleeper's longest gap during this flood, when one was watching.
    double sleeperStallMs = 0;
};
enum class Floor { NotWatched, Watched };

// The ceiling: messages per second through accept, read to the end, close, nothing else.
BareFigures bareLoop(int messages, Floor watch) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // The backlog the program listens with: the system's largest.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(listener);
        return {};
    }
    std::int64_t finished = 0;
    std::thread server([&] {
        char buffer[4096];
        for (int i = 0; i < messages; ++i) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            ::close(fd);
        }
        finished = monotonicNs();
    });
    Flood flood(ntohs(a.sin_port), messages);
    std::optional<Sleeper> sleeper;
    if (watch == Floor::Watched)
        sleeper.emplace();
    const std::int64_t begun = monotonicNs();
    flood.start();
    const int failed = flood.finish();
    server.join();
    const std::vector<Span> sleeperGaps = sleeper ? sleeper->stop() : std::vector<Span>();
    ::close(listener);
    if (failed)
        return {};
    return {messages / (double(finished - begun) / 1e9),
            longestGapMs(sleeperGaps, begun, finished)};
}

// With CW_BENCH_GAPS=<ms>, the gaps over that many milliseconds.
void listGaps(const char* flood, const std::vector<Span>& gaps, std::int64_t begun) {
    const int listedMs = qEnvironmentVariableIntValue("CW_BENCH_GAPS");
    if (listedMs <= 0)
        return;
    for (const Span& g : gaps)
        if (g.end - g.start > std::int64_t(listedMs) * 1'000'000)
            std::printf("  %s: gap %.1f ms (on the CPU %.1f ms) at %+.1f ms from its start, "
                        "monotonic %lld ns\n",
                        flood, double(g.end - g.start) / 1e6, double(g.cpu) / 1e6,
                        double(g.start - begun) / 1e6, static_cast<long long>(g.start));
}

struct ProgramFigures {
    double rate = 0;
    double idleStallMs = 0;
    double floodStallMs = 0;
    int flushes = 0;
    double medianFlushMs = 0;
    // CPU time per message during the flood: the UI thread's and all the program's threads'.
    double uiUsPerMessage = 0;
    double allUsPerMessage = 0;
    double uiWaitUsPerMessage = 0;
};

bool programFlood(int messages, const QString& log, ProgramFigures& out) {
    RealProgram program({NameService::Answers, log});
    if (!program.start())
        return false;
    const std::int64_t idleFrom = monotonicNs();
    ::usleep(1'000'000);
    Flood flood(program.port(), messages);
    const CpuTime before = cpuTimeOf(program.pid());
    const std::int64_t begun = monotonicNs();
    flood.start();
    const bool all = program.waitForEntries(messages, begun + kFloodDeadlineNs);
    const std::int64_t finished = monotonicNs();
    const CpuTime after = cpuTimeOf(program.pid());
    const int failed = flood.finish();
    out.uiUsPerMessage = double(after.mainThread - before.mainThread) / 1e3 / messages;
    out.allUsPerMessage = double(after.allThreads - before.allThreads) / 1e3 / messages;
    out.uiWaitUsPerMessage =
        double(after.mainThreadWaiting - before.mainThreadWaiting) / 1e3 / messages;
    if (!all || failed)
        return false;
    const std::vector<Span> gaps = readSpans(log, SpanKind::Gap);
    out.rate = messages / (double(finished - begun) / 1e9);
    // A gap that runs into the flood is the flood's.
    std::vector<Span> beforeFlood;
    std::copy_if(gaps.begin(), gaps.end(), std::back_inserter(beforeFlood),
                 [&](const Span& g) { return g.end <= begun; });
    out.idleStallMs = longestGapMs(beforeFlood, idleFrom, begun);
    out.floodStallMs = longestGapMs(gaps, begun, finished);
    listGaps("flood", gaps, begun);
    std::vector<double> flushMs;
    for (const Span& s : readSpans(log, SpanKind::Sync))
        if (s.start >= begun && s.end <= finished)
            flushMs.push_back(double(s.end - s.start) / 1e6);
    out.flushes = static_cast<int>(flushMs.size());
    out.medianFlushMs = flushMs.empty() ? 0 : median(flushMs);
    return true;
}

// The longest stall while every sender's name is asked of a name server that never answers;
// -1 when this cannot be arranged (not root). `archived` is how many entries were in by the
// end of the window.
double hangingLookupStall(int messages, const QString& log, int& archived) {
    RealProgram program({NameService::NeverAnswers, log});
    if (!program.start())
        return -1;
    Flood flood(program.port(), messages);
    const std::int64_t begun = monotonicNs();
    flood.start();
    program.waitForEntries(messages, begun + kHangWindowNs);
    const std::int64_t finished = monotonicNs();
    archived = entryCount(program.archive());
    flood.finish();
    const std::vector<Span> gaps = readSpans(log, SpanKind::Gap);
    listGaps("hanging lookups", gaps, begun);
    return longestGapMs(gaps, begun, finished);
}

const char* verdict(bool met) {
    return met ? "goal met" : "GOAL MISSED";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    clientCount = argc > 3 ? std::max(1, std::atoi(argv[3])) : clientCount;
    senders = argc > 4 && std::strcmp(argv[4], "wait") == 0 ? Closing::AfterPeer : senders;
    clientPriority =
        argc > 5 && std::strcmp(argv[5], "normal") == 0 ? ClientPriority::Normal : clientPriority;
    const QByteArray platform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                                    ? qgetenv("QT_QPA_PLATFORM")
                                    : QByteArray("offscreen");
    std::printf("receive flood: %d one-message connections from %d clients (%s, %s priority), "
                "%d runs, platform %s, load average %s\n",
                messages, clientCount,
                senders == Closing::Immediately ? "write and close" : "wait for the close",
                clientPriority == ClientPriority::Idle ? "idle" : "normal", runs,
                platform.constData(), qPrintable(loadAverage()));

    std::vector<double> bare, rate, ratio, idle, stall, floors, hang, uiCpu, allCpu;
    int archivedWhileHanging = -1;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir logs;
        const double ceiling = bareLoop(messages, Floor::NotWatched).rate;
        ProgramFigures figures;
        if (ceiling <= 0 ||
            !programFlood(messages, logs.filePath(QStringLiteral("flood.log")), figures)) {
            std::printf("run %d: the flood did not complete\n", run + 1);
            return 1;
        }
        const double hung = hangingLookupStall(messages, logs.filePath(QStringLiteral("hang.log")),
                                               archivedWhileHanging);
        const BareFigures watched = bareLoop(messages, Floor::Watched);
        if (watched.rate <= 0) {
            std::printf("run %d: the flood did not complete\n", run + 1);
            return 1;
        }
        const double floorMs = watched.sleeperStallMs;
        std::printf(
            "run %d: program %.0f msg/s, bare loop %.0f msg/s, ratio %.3f; UI stall "
            "idle %.1f ms, flood %.1f ms (floor %.1f ms), lookups hanging %.1f ms (%d archived in "
            "the window); %d flushes (%.1f messages each, median %.2f ms); CPU per "
            "message %.1f us on the UI thread (which waited %.1f us for a core), %.1f us in "
            "all; flood %.0f ms; load %s\n",
            run + 1, figures.rate, ceiling, figures.rate / ceiling, figures.idleStallMs,
            figures.floodStallMs, floorMs, hung, archivedWhileHanging, figures.flushes,
            figures.flushes ? double(messages) / figures.flushes : 0.0, figures.medianFlushMs,
            figures.uiUsPerMessage, figures.uiWaitUsPerMessage, figures.allUsPerMessage,
            1e3 * messages / figures.rate, qPrintable(loadAverage()));
        bare.push_back(ceiling);
        rate.push_back(figures.rate);
        ratio.push_back(figures.rate / ceiling);
        idle.push_back(figures.idleStallMs);
        uiCpu.push_back(figures.uiUsPerMessage);
        allCpu.push_back(figures.allUsPerMessage);
        stall.push_back(figures.floodStallMs);
        floors.push_back(floorMs);
        if (hung >= 0)
            hang.push_back(hung);
    }

    std::printf("\nmedians of %d runs\n", runs);
    std::printf("  throughput      %8.0f msg/s   ceiling (bare loop) %8.0f msg/s   ratio %.3f "
                "(goal >= %.1f: %s)\n",
                median(rate), median(bare), median(ratio), kRatioGoal,
                verdict(median(ratio) >= kRatioGoal));
    std::printf("  CPU per message %8.1f us on the UI thread, %.1f us in all threads\n",
                median(uiCpu), median(allCpu));
    std::printf("  UI stall idle   %8.1f ms\n", median(idle));
    std::printf("  UI stall flood  %8.1f ms      ceiling %.0f ms (%s)\n", median(stall),
                kStallGoalMs, verdict(median(stall) <= kStallGoalMs));
    std::printf("  floor           %8.1f ms      a thread that only sleeps 1 ms, during the bare "
                "loop's flood\n",
                median(floors));
    if (hang.empty())
        std::printf("  UI stall with hanging lookups: not measured (needs root for a private "
                    "name server)\n");
    else
        std::printf("  UI stall hang   %8.1f ms      ceiling %.0f ms (%s)\n", median(hang),
                    kStallGoalMs, verdict(median(hang) <= kStallGoalMs));
    std::printf("  load average now %s\n", qPrintable(loadAverage()));
    return 0;
}
