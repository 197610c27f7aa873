/*
 * Tunes process limits for a server that holds many connections. It takes the listen backlog from
 * the kernel's configured maximum, lifts the open-file soft limit once, and grows the descriptor
 * table ahead of time so later accepts need not grow it.
 */
#include "platform/socket_limits.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

int largestListenBacklog() {
    int backlog = SOMAXCONN;
    if (std::FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "re")) {
        int configured = 0;
        // A file that cannot be read or parsed, or a configured value below SOMAXCONN, leaves
        // SOMAXCONN.
        if (std::fscanf(f, "%d", &configured) == 1 && configured > backlog)
            backlog = configured;
        std::fclose(f);
    }
    return backlog;
}

void raiseOpenFileLimit() {
    static const bool raised = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
            return false;
        limit.rlim_cur = limit.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }();
    (void)raised;
}

void reserveDescriptorTable(int descriptors) {
    raiseOpenFileLimit();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2)
        return;
    // F_DUPFD puts the copy at the lowest free descriptor at or above highest. With 4096 asked for
    // and a limit of 1024, highest is 1023, the last descriptor the limit allows.
    const int highest = int(std::min<rlim_t>(rlim_t(descriptors), limit.rlim_cur) - 1);
    // The table never shrinks: one descriptor at the top, closed again, leaves it grown.
    const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (any < 0)
        return;
    const int top = ::fcntl(any, F_DUPFD_CLOEXEC, highest);
    ::close(any);
    if (top >= 0)
        ::close(top);
}
