// A flood of one-message connections on loopback, as a broadcast or a hostile peer sends it.
//
// Throughput: messages per second until all are in archive.ini, for the real program and for a
// bare accept/read/close loop in this process under the same client load, in the same run.
// Responsiveness: the longest gap between ticks of a 1 ms timer on the program's UI thread
// (a probe loaded into it), idle, during the flood, and during a flood whose senders' names
// the name server never gives (as root only).
//
// Usage: bench_receive_flood [messages] [runs] [clients]. The program draws offscreen unless
// QT_QPA_PLATFORM says otherwise (QT_QPA_PLATFORM=xcb DISPLAY=:77 for a real desktop).

#include "harness.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Each client holds one connection at a time, so the load never overflows the backlog. A
// client waits for the receiver's close, which comes only once its text is on disk: the
// number of clients is how many messages can share one flush.
int clientCount = 8;
constexpr double kRatioGoal = 0.5;
constexpr double kStallGoalMs = 16;
constexpr std::int64_t kFloodDeadlineNs = 300'000'000'000;
// How long a flood whose names never come is watched.
constexpr std::int64_t kHangWindowNs = 10'000'000'000;

// Sends `messages` numbered messages from clientCount threads; the number of messages that
// did not get through.
int flood(quint16 port, int messages) {
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < clientCount; ++c)
        clients.emplace_back([&, c] {
            for (int i = c; i < messages; i += clientCount)
                if (!sendMessage(port, messageText(i), monotonicNs() + kFloodDeadlineNs,
                                 Closing::AfterPeer))
                    ++failed;
        });
    for (std::thread& client : clients)
        client.join();
    return failed;
}

// The ceiling: messages per second through accept, read to the end, close, nothing else.
double bareLoopRate(int messages) {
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
        return 0;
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
    const std::int64_t begun = monotonicNs();
    const int failed = flood(ntohs(a.sin_port), messages);
    server.join();
    ::close(listener);
    return failed ? 0 : messages / (double(finished - begun) / 1e9);
}

struct ProgramFigures {
    double rate = 0;
    double idleStallMs = 0;
    double floodStallMs = 0;
    int flushes = 0;
    double medianFlushMs = 0;
};

bool programFlood(int messages, const QString& log, ProgramFigures& out) {
    RealProgram program({NameService::Answers, log});
    if (!program.start())
        return false;
    const std::int64_t idleFrom = monotonicNs();
    ::usleep(1'000'000);
    const std::int64_t begun = monotonicNs();
    std::atomic<int> failed{0};
    std::thread clients([&] { failed = flood(program.port(), messages); });
    const bool all = program.waitForEntries(messages, begun + kFloodDeadlineNs);
    const std::int64_t finished = monotonicNs();
    clients.join();
    if (!all || failed)
        return false;
    const std::vector<Span> gaps = readSpans(log, SpanKind::Gap);
    out.rate = messages / (double(finished - begun) / 1e9);
    out.idleStallMs = longestGapMs(gaps, idleFrom, begun);
    out.floodStallMs = longestGapMs(gaps, begun, finished);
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
    const std::int64_t begun = monotonicNs();
    std::thread clients([&] { flood(program.port(), messages); });
    program.waitForEntries(messages, begun + kHangWindowNs);
    const std::int64_t finished = monotonicNs();
    archived = entryCount(program.archive());
    clients.join();
    return longestGapMs(readSpans(log, SpanKind::Gap), begun, finished);
}

const char* verdict(bool met) {
    return met ? "goal met" : "GOAL MISSED";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    clientCount = argc > 3 ? std::max(1, std::atoi(argv[3])) : clientCount;
    const QByteArray platform = qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
                                    ? qgetenv("QT_QPA_PLATFORM")
                                    : QByteArray("offscreen");
    std::printf("receive flood: %d one-message connections from %d clients, %d runs, "
                "platform %s, load average %s\n",
                messages, clientCount, runs, platform.constData(), qPrintable(loadAverage()));

    std::vector<double> bare, rate, ratio, idle, stall, hang;
    int archivedWhileHanging = -1;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir logs;
        const double ceiling = bareLoopRate(messages);
        ProgramFigures figures;
        if (ceiling <= 0 ||
            !programFlood(messages, logs.filePath(QStringLiteral("flood.log")), figures)) {
            std::printf("run %d: the flood did not complete\n", run + 1);
            return 1;
        }
        const double hung = hangingLookupStall(messages, logs.filePath(QStringLiteral("hang.log")),
                                               archivedWhileHanging);
        std::printf("run %d: program %.0f msg/s, bare loop %.0f msg/s, ratio %.3f; UI stall "
                    "idle %.1f ms, flood %.1f ms, lookups hanging %.1f ms (%d archived in "
                    "the window); %d flushes (%.1f messages each, median %.2f ms); load %s\n",
                    run + 1, figures.rate, ceiling, figures.rate / ceiling, figures.idleStallMs,
                    figures.floodStallMs, hung, archivedWhileHanging, figures.flushes,
                    figures.flushes ? double(messages) / figures.flushes : 0.0,
                    figures.medianFlushMs, qPrintable(loadAverage()));
        bare.push_back(ceiling);
        rate.push_back(figures.rate);
        ratio.push_back(figures.rate / ceiling);
        idle.push_back(figures.idleStallMs);
        stall.push_back(figures.floodStallMs);
        if (hung >= 0)
            hang.push_back(hung);
    }

    std::printf("\nmedians of %d runs\n", runs);
    std::printf("  throughput      %8.0f msg/s   ceiling (bare loop) %8.0f msg/s   ratio %.3f "
                "(goal >= %.1f: %s)\n",
                median(rate), median(bare), median(ratio), kRatioGoal,
                verdict(median(ratio) >= kRatioGoal));
    std::printf("  UI stall idle   %8.1f ms\n", median(idle));
    std::printf("  UI stall flood  %8.1f ms      ceiling %.0f ms (%s)\n", median(stall),
                kStallGoalMs, verdict(median(stall) <= kStallGoalMs));
    if (hang.empty())
        std::printf("  UI stall with hanging lookups: not measured (needs root for a private "
                    "name server)\n");
    else
        std::printf("  UI stall hang   %8.1f ms      ceiling %.0f ms (%s)\n", median(hang),
                    kStallGoalMs, verdict(median(hang) <= kStallGoalMs));
    std::printf("  load average now %s\n", qPrintable(loadAverage()));
    return 0;
}
