// held_run: runs a program with the stop shim preloaded, so that a test can
// act while the program stands still at a chosen call.
//
//   held_run [--action COMMAND] [--peak FILE] -- PROGRAM [ARG...]
//       DOOR_STOP_AT (and DOOR_FAIL_AT) in the environment say where the
//       program stops (and what fails). Once it has stopped, COMMAND runs
//       through /bin/sh with HELD_PID set to the program's process number;
//       then the program goes on. With --peak, the program's peak resident
//       size in kilobytes goes into FILE (a child of held_run itself, so
//       that no caller's memory counts in it). Exits with the program's exit status
//       (128+N when a signal ended it), or 99 when a stop was asked for and
//       the program never stopped.
//   held_run --await-exit PID
//       waits until process PID has ended (a zombie counts as ended).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The state letter of /proc/PID/stat, or 0 when the process is gone.
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

int await_exit(pid_t pid)
{
    for (;;) {
        char s = process_state(pid);
        if (s == 0 || s == 'Z' || s == 'X')
            return 0;
        usleep(2000);
    }
}

int status_of(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 98;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--await-exit") == 0)
        return await_exit((pid_t)std::atoi(argv[2]));
    std::string action;
    int i = 1;
    std::string peak;
    if (i + 1 < argc && std::strcmp(argv[i], "--action") == 0) {
        action = argv[i + 1];
        i += 2;
    }
    if (i + 1 < argc && std::strcmp(argv[i], "--peak") == 0) {
        peak = argv[i + 1];
        i += 2;
    }
    if (i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc) {
        std::fprintf(stderr,
                     "usage: held_run [--action COMMAND] [--peak FILE] -- PROGRAM [ARG...]\n");
        return 2;
    }
    setenv("LD_PRELOAD", STOP_SHIM, 1);
    std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS",
           (asan.empty() ? "" : asan + ":").append("verify_asan_link_order=0").c_str(), 1);
    bool stop_asked = getenv("DOOR_STOP_AT") != nullptr;

    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[i + 1], argv + i + 1);
        std::perror("held_run: exec");
        _exit(127);
    }
    // The action must not inherit the shim.
    unsetenv("LD_PRELOAD");
    unsetenv("DOOR_STOP_AT");
    unsetenv("DOOR_FAIL_AT");
    unsetenv("DOOR_PAUSE_AT");
    bool stopped = false;
    int status = 0;
    for (;;) {
        struct rusage usage;
        if (wait4(pid, &status, WUNTRACED, &usage) < 0)
            return 98;
        if (!WIFSTOPPED(status) && !peak.empty())
            std::ofstream(peak) << usage.ru_maxrss << "\n";
        if (!WIFSTOPPED(status))
            break;
        if (!stopped) {
            stopped = true;
            setenv("HELD_PID", std::to_string(pid).c_str(), 1);
            if (!action.empty() && std::system(action.c_str()) == -1)
                std::perror("held_run: action");
        }
        kill(pid, SIGCONT);
    }
    if (stop_asked && !stopped) {
        std::fprintf(stderr, "held_run: the program never stopped\n");
        return 99;
    }
    return status_of(status);
}
