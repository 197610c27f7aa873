// What one message costs from the sender's connect until its entry is durable: in archive.ini
// and flushed (the last fsync the program made for it has returned, as the probe loaded into it
// logs), one message at a time into the idle program. Its ceiling is a bare write and fsync of
// the same entry's bytes to a file kept open on the same disk.
//
// Usage: bench_message_cost [messages] [runs]

#include "harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kDeadlineNs = 10'000'000'000;

struct Costs {
    double toFileUs = 0;    // connect until the entry can be read from archive.ini
    double toDurableUs = 0; // connect until its last flush returned
    double bareUs = 0;      // write and fsync of the same bytes
    int unflushed = 0;      // messages for which no flush was seen
};

// Waits, looking often, until archive.ini holds `entries` entries.
bool waitClosely(const RealProgram& program, int entries) {
    const std::int64_t deadline = monotonicNs() + kDeadlineNs;
    while (entryCount(program.archive()) < entries)
        if (monotonicNs() > deadline)
            return false;
        else
            ::usleep(50);
    return true;
}

bool measure(int messages, Costs& out) {
    QTemporaryDir logs;
    const QString log = logs.filePath(QStringLiteral("probe.log"));
    RealProgram program({NameService::Answers, log, ProbeTimer::Off});
    if (!program.start())
        return false;
    // The bare file sits beside archive.ini, and its writes alternate with the messages, so
    // that both meet the disk in the same state.
    const QString barePath =
        QFileInfo(program.archivePath()).dir().filePath(QStringLiteral("bare.ini"));
    const int fd =
        ::open(barePath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<double> toFile, toDurable, bare;
    bool ok = true;
    for (int i = 0; ok && i < messages; ++i) {
        const std::int64_t begun = monotonicNs();
        if (!sendMessage(program.port(), messageText(i), begun + kDeadlineNs) ||
            !waitClosely(program, i + 1)) {
            ok = false;
            break;
        }
        const std::int64_t seen = monotonicNs();
        // Done with it: back asleep in its event loop.
        while (ok && !program.idle())
            if (monotonicNs() > seen + kDeadlineNs)
                ok = false;
            else
                ::usleep(50);
        // The flush runs on the archive's own thread, which may still be at it while the
        // user-interface thread already sleeps: its end is waited for in the log.
        std::int64_t flushed = 0;
        for (;;) {
            for (const Span& sync : readSpans(log, SpanKind::Sync))
                if (sync.start >= begun)
                    flushed = std::max(flushed, sync.end);
            if (flushed || monotonicNs() > seen + kDeadlineNs)
                break;
            ::usleep(200);
        }
        toFile.push_back(double(seen - begun) / 1e3);
        if (flushed)
            toDurable.push_back(double(flushed - begun) / 1e3);
        else
            ++out.unflushed;

        const QByteArray archive = program.archive();
        const QByteArray entry = archive.mid(archive.lastIndexOf("\n>> ") + 1);
        const std::int64_t bareBegun = monotonicNs();
        ok = ok && ::write(fd, entry.constData(), size_t(entry.size())) == entry.size() &&
             ::fsync(fd) == 0;
        bare.push_back(double(monotonicNs() - bareBegun) / 1e3);
    }
    ::close(fd);
    if (!ok)
        return false;
    out.toFileUs = median(toFile);
    out.toDurableUs = median(toDurable);
    out.bareUs = median(bare);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("message cost: %d messages one at a time, %d runs, load average %s\n", messages,
                runs, qPrintable(loadAverage()));
    std::vector<double> toFile, toDurable, bare;
    for (int run = 0; run < runs; ++run) {
        Costs costs;
        if (!measure(messages, costs)) {
            std::printf("run %d: the program did not take the messages in\n", run + 1);
            return 1;
        }
        std::printf("run %d (medians): connect to entry in file %.0f us, to entry flushed %.0f "
                    "us, bare write + fsync %.0f us, ratio %.1f%s; load %s\n",
                    run + 1, costs.toFileUs, costs.toDurableUs, costs.bareUs,
                    costs.toDurableUs / costs.bareUs,
                    costs.unflushed ? " (SOME ENTRIES NEVER FLUSHED)" : "",
                    qPrintable(loadAverage()));
        toFile.push_back(costs.toFileUs);
        toDurable.push_back(costs.toDurableUs);
        bare.push_back(costs.bareUs);
    }
    std::printf("\nmedians of %d runs\n", runs);
    std::printf("  connect to durable entry %8.0f us   ceiling (bare write + fsync) %8.0f us   "
                "ratio %.1f\n",
                median(toDurable), median(bare), median(toDurable) / median(bare));
    std::printf("  connect to entry in file %8.0f us\n", median(toFile));
    std::printf("  load average now %s\n", qPrintable(loadAverage()));
    return 0;
}
