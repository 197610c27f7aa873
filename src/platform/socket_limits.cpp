#include "platform/socket_limits.h"

#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>

int largestListenBacklog() {
    int backlog = SOMAXCONN;
    if (std::FILE* f = std::fopen("/proc/sys/net/core/somaxconn", "re")) {
        int configured = 0;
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
