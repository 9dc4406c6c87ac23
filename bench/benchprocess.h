#pragma once

// Running one measured side of a benchmark as a fresh process: its wall time
// from fork to exit and its peak resident memory come from wait4(), for every
// side alike.

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace benchprocess {

struct RunResult
{
    double wallMs = 0;
    long maxRssKb = 0;
    std::string output;
    bool ok = false;
};

inline double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Runs argv with stdin from /dev/null and stdout captured (or discarded).
inline RunResult runChild(const std::vector<std::string> &argv, bool capture)
{
    RunResult r;
    int pipeFd[2] = {-1, -1};
    if (capture && pipe(pipeFd) != 0)
        return r;
    const double start = nowMs();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(capture ? pipeFd[1] : devnull, 1);
        if (capture) {
            close(pipeFd[0]);
            close(pipeFd[1]);
        }
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (capture) {
        close(pipeFd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(pipeFd[0], buf, sizeof buf)) > 0)
            r.output.append(buf, size_t(n));
        close(pipeFd[0]);
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.wallMs = nowMs() - start;
    r.maxRssKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace benchprocess
