// Loaded into the real program with LD_PRELOAD, so that the shipped program carries no probe.
// It appends to the file named by CW_PROBE_LOG, in monotonic nanoseconds:
//   "gap START END CPU"  a gap longer than 2 ms between ticks of a 1 ms timer on the UI thread,
//                    and how much of it the thread spent on the CPU (the rest it waited for
//                    a core, or slept);
//   "sync START END" an fsync or fdatasync, on any thread.
// CW_PROBE_NO_TIMER leaves the timer out, so that the program sleeps between events.

#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr std::int64_t kLoggedGap = 2'000'000;

std::int64_t clockNs(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t now() {
    return clockNs(CLOCK_MONOTONIC);
}

int logFile() {
    static const int fd = [] {
        const char* path = std::getenv("CW_PROBE_LOG");
        return path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    return fd;
}

// One write per line: lines from different threads do not interleave.
void logSpan(const char* kind, std::int64_t start, std::int64_t end, std::int64_t cpu = -1) {
    if (logFile() < 0)
        return;
    char line[96];
    const int n = cpu < 0
                      ? std::snprintf(line, sizeof line, "%s %lld %lld\n", kind,
                                      static_cast<long long>(start), static_cast<long long>(end))
                      : std::snprintf(line, sizeof line, "%s %lld %lld %lld\n", kind,
                                      static_cast<long long>(start), static_cast<long long>(end),
                                      static_cast<long long>(cpu));
    if (::write(logFile(), line, size_t(n)) != n)
        return;
}

using SyncCall = int (*)(int);

SyncCall next(const char* name) {
    SyncCall call = nullptr;
    void* symbol = ::dlsym(RTLD_NEXT, name);
    static_assert(sizeof call == sizeof symbol);
    std::memcpy(&call, &symbol, sizeof call);
    return call;
}

int timedSync(SyncCall call, int fd) {
    const std::int64_t start = now();
    const int result = call(fd);
    logSpan("sync", start, now());
    return result;
}

void startProbe() {
    if (logFile() < 0 || std::getenv("CW_PROBE_NO_TIMER"))
        return;
    // Started from the event loop: the application object is whole by then.
    QTimer::singleShot(0, qApp, [] {
        auto* timer = new QTimer(qApp);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(1);
        struct Tick {
            std::int64_t at = now();
            std::int64_t cpu = clockNs(CLOCK_THREAD_CPUTIME_ID);
        };
        auto last = std::make_shared<Tick>();
        QObject::connect(timer, &QTimer::timeout, [last] {
            const Tick tick;
            if (tick.at - last->at > kLoggedGap)
                logSpan("gap", last->at, tick.at, tick.cpu - last->cpu);
            *last = tick;
        });
        timer->start();
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)

extern "C" int fsync(int fd) {
    static const SyncCall real = next("fsync");
    return timedSync(real, fd);
}

extern "C" int fdatasync(int fd) {
    static const SyncCall real = next("fdatasync");
    return timedSync(real, fd);
}
