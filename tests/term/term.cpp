#include "term.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <vterm.h>
}

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

// How long to keep reading after the child has exited while something else
// (a process it left behind) still holds the terminal or pipes open.
constexpr int kQuietAfterExitMs = 200;
// How long to wait for the output of a killed process group to drain.
constexpr int kDrainAfterKillMs = 2000;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool is_removed_from_base(const std::string &name)
{
    return name == "NO_COLOR" || name == "CLICOLOR_FORCE" || name == "CLICOLOR" ||
           name == "JOURNAL_STREAM" || name == "LC_ALL" || name == "TERM" || name == "LANG" ||
           name.rfind("DOS_DRIVE_", 0) == 0;
}

std::vector<std::string> child_environment(const TermOptions &options)
{
    std::vector<std::pair<std::string, std::string>> vars;
    for (char **e = environ; e && *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = entry.substr(0, eq);
        if (is_removed_from_base(name))
            continue;
        vars.emplace_back(name, entry.substr(eq + 1));
    }
    vars.emplace_back("TERM", "xterm-256color");
    vars.emplace_back("LANG", "C.UTF-8");

    auto erase = [&vars](const std::string &name) {
        for (size_t i = 0; i < vars.size();) {
            if (vars[i].first == name)
                vars.erase(vars.begin() + (long)i);
            else
                ++i;
        }
    };
    for (const auto &name : options.unset_env)
        erase(name);
    for (const auto &kv : options.env) {
        erase(kv.first);
        vars.push_back(kv);
    }

    std::vector<std::string> out;
    out.reserve(vars.size());
    for (const auto &kv : vars)
        out.push_back(kv.first + "=" + kv.second);
    return out;
}

std::string lookup(const std::vector<std::string> &env, const std::string &name)
{
    for (const auto &entry : env)
        if (entry.compare(0, name.size() + 1, name + "=") == 0)
            return entry.substr(name.size() + 1);
    return "";
}

std::string resolve_binary(const std::string &binary, const std::vector<std::string> &env)
{
    if (binary.find('/') != std::string::npos) {
        if (binary[0] == '/')
            return binary;
        char here[4096];
        if (!getcwd(here, sizeof here))
            return binary;
        return std::string(here) + "/" + binary;
    }
    std::string path = lookup(env, "PATH");
    if (path.empty())
        path = "/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        std::string candidate = dir + "/" + binary;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return binary;
}

// Everything the child needs, prepared before fork so that the child only
// makes async-signal-safe calls.
struct ExecPlan {
    std::string path, cwd, exec_failed, chdir_failed;
    std::vector<std::string> arg_strings, env_strings;
    std::vector<char *> argv, envp;

    ExecPlan(const std::string &binary, const TermOptions &options)
    {
        env_strings = child_environment(options);
        path = resolve_binary(binary, env_strings);
        cwd = options.cwd;
        arg_strings.push_back(binary);
        for (const auto &a : options.args)
            arg_strings.push_back(a);
        for (auto &s : arg_strings)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        for (auto &s : env_strings)
            envp.push_back(&s[0]);
        envp.push_back(nullptr);
        exec_failed = "run_in_terminal: cannot execute " + path + "\n";
        chdir_failed = "run_in_terminal: cannot change to directory " + cwd + "\n";
    }

    // Runs in the child after fork.
    [[noreturn]] void exec() const
    {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN,
                        SIGTTOU, SIGALRM})
            signal(sig, SIG_DFL);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            ssize_t ignored = write(2, chdir_failed.data(), chdir_failed.size());
            (void)ignored;
            _exit(127);
        }
        execve(path.c_str(), argv.data(), envp.data());
        ssize_t ignored = write(2, exec_failed.data(), exec_failed.size());
        (void)ignored;
        _exit(127);
    }
};

int ms_until(Clock::time_point t)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
    if (left < 0)
        return 0;
    if (left > 1000000)
        return 1000000;
    return (int)left;
}

void set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

struct PumpResult {
    int exit_code = -1;
    bool timed_out = false;
};

int decode_status(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads every fd until end of output (read returning 0, or EIO as a pty master
// does once no process holds the slave) while the child runs, reaps the child
// and enforces the timeout by killing the child's process group.
template <typename OnData>
PumpResult pump(pid_t pid, std::vector<int> fds, int timeout_ms, OnData on_data)
{
    PumpResult result;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    bool reaped = false, killed = false;
    Clock::time_point drain_deadline{};
    std::vector<bool> open(fds.size(), true);
    auto any_open = [&open] {
        for (bool o : open)
            if (o)
                return true;
        return false;
    };
    char buf[65536];

    auto try_reap = [&](bool block) {
        if (reaped)
            return;
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid) {
            reaped = true;
            if (!killed)
                result.exit_code = decode_status(status);
            drain_deadline = Clock::now() + std::chrono::milliseconds(kQuietAfterExitMs);
        } else if (r < 0) {
            reaped = true; // not our child any more; nothing to wait for
        }
    };
    auto kill_now = [&] {
        kill(-pid, SIGKILL);
        if (!reaped)
            kill(pid, SIGKILL); // in case it has not made its group yet
        killed = true;
        result.timed_out = !reaped;
        result.exit_code = reaped ? result.exit_code : -1;
        try_reap(true);
        drain_deadline = Clock::now() + std::chrono::milliseconds(kDrainAfterKillMs);
    };

    while (any_open()) {
        try_reap(false);
        if (!killed && Clock::now() >= deadline)
            kill_now();
        if (reaped && Clock::now() >= drain_deadline) {
            // The child is gone but something it left behind keeps the
            // output open: end that and stop reading.
            if (!killed)
                kill(-pid, SIGKILL);
            break;
        }

        int wait_ms;
        if (!reaped)
            wait_ms = std::min(ms_until(deadline), 50);
        else
            wait_ms = ms_until(drain_deadline);

        std::vector<pollfd> pfds;
        std::vector<size_t> which;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!open[i])
                continue;
            pfds.push_back({fds[i], POLLIN, 0});
            which.push_back(i);
        }
        int n = poll(pfds.data(), pfds.size(), wait_ms);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        if (n == 0)
            continue;
        for (size_t k = 0; k < pfds.size(); ++k) {
            if (!pfds[k].revents)
                continue;
            size_t i = which[k];
            for (;;) {
                ssize_t got = read(fds[i], buf, sizeof buf);
                if (got > 0) {
                    on_data(i, buf, (size_t)got);
                    if (reaped && !killed)
                        drain_deadline =
                            Clock::now() + std::chrono::milliseconds(kQuietAfterExitMs);
                    continue;
                }
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    // Hung up with nothing left to read.
                    if (pfds[k].revents & (POLLHUP | POLLERR | POLLNVAL))
                        open[i] = false;
                    break;
                }
                open[i] = false; // 0 = end of file; EIO = pty slave closed
                break;
            }
        }
    }

    // All output is in. The child may still be running with its output
    // closed: give it until the deadline, then kill it.
    while (!reaped) {
        try_reap(false);
        if (reaped)
            break;
        if (Clock::now() >= deadline) {
            kill_now();
            break;
        }
        usleep(5000);
    }
    return result;
}

// ---------------------------------------------------------------------------
// The terminal.

void append_utf8(std::string &out, uint32_t c)
{
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += (char)(0xF0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

// ANSI colour index 0..7 -> PC colour number.
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int pc_colour(const VTermScreenCell &cell)
{
    const VTermColor &fg = cell.fg;
    if (VTERM_COLOR_IS_DEFAULT_FG(&fg))
        return -1;
    if (!VTERM_COLOR_IS_INDEXED(&fg))
        return -2;
    int index = fg.indexed.idx;
    if (index < 8)
        return kPcOfAnsi[index] + (cell.attrs.bold ? 8 : 0);
    if (index < 16)
        return kPcOfAnsi[index - 8] + 8; // ESC[90..97m, or bold made bright
    return -2;
}

TermCell convert_cell(const VTermScreenCell &cell)
{
    TermCell out;
    uint32_t first = cell.chars[0];
    if (first == 0) {
        out.text = " ";
    } else if (first != (uint32_t)-1) {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            append_utf8(out.text, cell.chars[i]);
    }
    out.colour = pc_colour(cell);
    out.blink = cell.attrs.blink;
    return out;
}

struct Terminal {
    VTerm *vt;
    VTermScreen *screen;
    VTermState *state;
    int rows, cols;
    std::vector<std::vector<TermCell>> scrollback;
    VTermScreenCallbacks callbacks{};

    static int push_line(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *self = static_cast<Terminal *>(user);
        std::vector<TermCell> line;
        line.reserve((size_t)self->cols);
        for (int c = 0; c < cols && c < self->cols; ++c)
            line.push_back(convert_cell(cells[c]));
        while ((int)line.size() < self->cols)
            line.push_back(TermCell{" ", -1, false});
        self->scrollback.push_back(std::move(line));
        return 1;
    }

    Terminal(int r, int c) : rows(r), cols(c)
    {
        vt = vterm_new(rows, cols);
        if (!vt)
            throw std::runtime_error("vterm_new failed");
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        state = vterm_obtain_state(vt);
        callbacks.sb_pushline = &Terminal::push_line;
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_reset(screen, 1);
        // Bold stays an attribute of its own; colour() makes it bright.
        vterm_state_set_bold_highbright(state, 0);
    }
    ~Terminal() { vterm_free(vt); }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    void feed(const char *bytes, size_t n)
    {
        while (n > 0) {
            size_t used = vterm_input_write(vt, bytes, n);
            if (used == 0)
                break;
            bytes += used;
            n -= used;
        }
    }

    void capture(TermResult &r)
    {
        vterm_screen_flush_damage(screen);
        r.rows = rows;
        r.cols = cols;
        r.lines = std::move(scrollback);
        scrollback.clear();
        for (int row = 0; row < rows; ++row) {
            std::vector<TermCell> line;
            line.reserve((size_t)cols);
            for (int col = 0; col < cols; ++col) {
                VTermScreenCell cell;
                std::memset(&cell, 0, sizeof cell);
                VTermPos pos{row, col};
                vterm_screen_get_cell(screen, pos, &cell);
                line.push_back(convert_cell(cell));
            }
            r.lines.push_back(std::move(line));
        }
        VTermPos cursor;
        vterm_state_get_cursorpos(state, &cursor);
        r.cursor_row = cursor.row;
        r.cursor_col = cursor.col;
    }
};

} // namespace

// ---------------------------------------------------------------------------

std::string TermResult::row(int i) const
{
    if (i < 0 || i >= (int)lines.size())
        return "";
    std::string text;
    for (const auto &cell : lines[(size_t)i])
        text += cell.text;
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

int TermResult::colour(int line, int col) const
{
    if (line < 0 || line >= (int)lines.size())
        return -1;
    const auto &cells = lines[(size_t)line];
    if (col < 0 || col >= (int)cells.size())
        return -1;
    return cells[(size_t)col].colour;
}

bool TermResult::blink(int line, int col) const
{
    if (line < 0 || line >= (int)lines.size())
        return false;
    const auto &cells = lines[(size_t)line];
    if (col < 0 || col >= (int)cells.size())
        return false;
    return cells[(size_t)col].blink;
}

int TermResult::visible_first_line() const
{
    int first = (int)lines.size() - rows;
    return first < 0 ? 0 : first;
}

std::vector<std::string> screen_rows(const TermResult &r)
{
    std::vector<std::string> out;
    out.reserve(r.lines.size());
    for (int i = 0; i < (int)r.lines.size(); ++i)
        out.push_back(r.row(i));
    return out;
}

std::vector<std::string> used_rows(const TermResult &r)
{
    std::vector<std::string> rows = screen_rows(r);
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

int find_row(const TermResult &r, const std::string &text)
{
    for (int i = 0; i < (int)r.lines.size(); i++)
        if (r.row(i) == text)
            return i;
    return -1;
}

std::string dump_rows(const TermResult &r)
{
    std::string out;
    for (const std::string &line : screen_rows(r))
        out += "|" + line + "\n";
    return out;
}

std::vector<int> cell_colours(const TermResult &r, int line, int col, int n)
{
    std::vector<int> colours;
    for (int c = col; c < col + n; c++)
        colours.push_back(r.colour(line, c));
    return colours;
}

int glyph_count(const std::string &utf8)
{
    int glyphs = 0;
    for (unsigned char b : utf8)
        glyphs += (b & 0xC0) != 0x80;
    return glyphs;
}

TermResult run_in_terminal(const std::string &binary, const TermOptions &options)
{
    ExecPlan plan(binary, options);
    Terminal terminal(options.rows, options.cols);

    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = (unsigned short)options.rows;
    ws.ws_col = (unsigned short)options.cols;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        fail("openpty");
    termios tio;
    if (tcgetattr(slave, &tio) == 0) {
        tio.c_oflag |= OPOST | ONLCR;
        tcsetattr(slave, TCSANOW, &tio);
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);

    pid_t pid = fork();
    if (pid < 0) {
        close(master);
        close(slave);
        fail("fork");
    }
    if (pid == 0) {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2)
            close(slave);
        plan.exec();
    }
    close(slave);
    set_nonblocking(master);

    TermResult result;
    PumpResult pr =
        pump(pid, {master}, options.timeout_ms, [&](size_t, const char *bytes, size_t n) {
            result.output.append(bytes, n);
            terminal.feed(bytes, n);
        });
    close(master);
    result.exit_code = pr.exit_code;
    result.timed_out = pr.timed_out;
    terminal.capture(result);
    return result;
}

PlainResult run_plain(const std::string &binary, const TermOptions &options)
{
    ExecPlan plan(binary, options);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        fail("pipe2");
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        fail("pipe2");
    }
    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        fail("fork");
    }
    if (pid == 0) {
        setpgid(0, 0);
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            if (null_fd > 2)
                close(null_fd);
        }
        dup2(out[1], 1);
        dup2(err[1], 2);
        plan.exec();
    }
    setpgid(pid, pid); // also here, so that a kill cannot race the child's own call
    close(out[1]);
    close(err[1]);
    set_nonblocking(out[0]);
    set_nonblocking(err[0]);

    PlainResult result;
    PumpResult pr = pump(pid, {out[0], err[0]}, options.timeout_ms,
                         [&](size_t which, const char *bytes, size_t n) {
                             (which == 0 ? result.out : result.err).append(bytes, n);
                         });
    close(out[0]);
    close(err[0]);
    result.exit_code = pr.exit_code;
    result.timed_out = pr.timed_out;
    return result;
}
