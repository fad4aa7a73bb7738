#pragma once

// A run of the program on a test's configuration before or after the test's own
// (ShopListRun.cpp, built as XQ_SHOPLIST_RUN).

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace shelltest {

// A run of the program on the test's configuration, a process of its own (ShopListRun.cpp),
// started with posix_spawn: QProcess starts its child in the parent's memory
// (a vfork), which ThreadSanitizer takes for a fork of the test itself. Everything here waits for
// what the run says, never for a time.
class OtherRun {
public:
    explicit OtherRun(const std::vector<std::string>& arguments) {
        // A write to a run that ended must not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return;
        if (::pipe2(output, O_CLOEXEC) != 0) {
            ::close(input[0]);
            ::close(input[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> words{XQ_SHOPLIST_RUN};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The environment as it is now: the test's configuration folder and session bus.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~OtherRun() {
        // Its input ends, and the run ends.
        closeInput();
        if (!ended() && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }
    OtherRun(const OtherRun&) = delete;
    OtherRun& operator=(const OtherRun&) = delete;

    // Waits until the run has said the line; false when it ended without saying it.
    bool said(const std::string& line) {
        while (m_out.find(line + "\n") == std::string::npos)
            if (!readMore())
                return false;
        return true;
    }
    // Waits until the run has said the line (a line starting so) after the first `from` characters
    // of what it said; false when it ended without saying it.
    bool said(const std::string& line, size_t from) {
        for (;;) {
            const size_t at = m_out.find(line, from);
            if (at != std::string::npos && (at == 0 || m_out[at - 1] == '\n') &&
                m_out.find('\n', at) != std::string::npos)
                return true;
            if (!readMore())
                return false;
        }
    }
    // Hands the run one line on its standard input.
    bool tell(const std::string& line) {
        return m_input >= 0 && ::write(m_input, line.data(), line.size()) == ssize_t(line.size());
    }
    // Hands the run one line and waits for its answer to it (a line starting with `answer`); false
    // when it ended without giving it.
    bool ask(const std::string& line, const std::string& answer) {
        const size_t from = m_out.size();
        return tell(line + "\n") && said(answer, from);
    }
    bool running() {
        if (m_pid <= 0 || m_status >= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return true;
        m_status = status;
        return false;
    }
    // Waits for its end (its output ends first); true when it ended well.
    bool ended() {
        if (m_pid <= 0)
            return false;
        if (m_status < 0) {
            while (readMore()) {
            }
            int status = 0;
            if (::waitpid(m_pid, &status, 0) != m_pid)
                return false;
            m_status = status;
        }
        return WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
    }
    const std::string& output() const { return m_out; }
    pid_t pid() const { return m_pid; }

private:
    // Reads what the run said next, a minute at most; false at its end.
    bool readMore() {
        if (m_output < 0)
            return false;
        pollfd ready{m_output, POLLIN, 0};
        if (::poll(&ready, 1, 60000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(m_output, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_out.append(buffer, size_t(n));
        return true;
    }
    void closeInput() {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_status = -1;
    std::string m_out;
};

} // namespace shelltest
