// Resident memory of the idle program, started as a user starts it, against the least a tray
// messenger can be: an application, a tray icon and a listening socket (bench_tray_minimal),
// under the same platform. Both are read a few seconds after they settle in their event loop.
//
// Usage: bench_idle_memory [runs]

#include "harness.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr unsigned kSettleUs = 3'000'000;

long minimalResidentKiB() {
    const quint16 port = freePort();
    QProcess minimal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    minimal.setProcessEnvironment(environment);
    minimal.setProcessChannelMode(QProcess::ForwardedChannels);
    minimal.start(QStringLiteral(CW_TRAY_MINIMAL), {QString::number(port)});
    if (!minimal.waitForStarted(10000))
        return -1;
    const std::int64_t deadline = monotonicNs() + 30'000'000'000;
    while (!listening(port) || !sleepsInPoll(minimal.processId(), minimal.processId()))
        if (monotonicNs() > deadline || minimal.state() == QProcess::NotRunning)
            return -1;
        else
            ::usleep(20'000);
    ::usleep(kSettleUs);
    const long kib = residentKiBOf(minimal.processId());
    minimal.terminate();
    if (!minimal.waitForFinished(5000))
        minimal.kill();
    minimal.waitForFinished(5000);
    return kib;
}

long programResidentKiB() {
    RealProgram program({});
    if (!program.start())
        return -1;
    ::usleep(kSettleUs);
    return program.residentKiB();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("idle memory: %d runs, load average %s\n", runs, qPrintable(loadAverage()));
    std::vector<double> program, minimal;
    for (int run = 0; run < runs; ++run) {
        const long own = programResidentKiB();
        const long floor = minimalResidentKiB();
        if (own < 0 || floor < 0) {
            std::printf("run %d: a program did not start\n", run + 1);
            return 1;
        }
        std::printf("run %d: program %.1f MiB, minimal tray program %.1f MiB\n", run + 1,
                    own / 1024.0, floor / 1024.0);
        program.push_back(own / 1024.0);
        minimal.push_back(floor / 1024.0);
    }
    std::printf("\nmedians of %d runs\n", runs);
    std::printf("  idle resident memory %6.1f MiB   ceiling (minimal tray program) %6.1f MiB   "
                "ratio %.2f\n",
                median(program), median(minimal), median(program) / median(minimal));
    return 0;
}
