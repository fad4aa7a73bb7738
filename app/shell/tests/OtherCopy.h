#pragma once

// Another copy of the program on a test's configuration (ShopListCopy.cpp, built as
// XQ_SHOPLIST_COPY), for the tests of the shop list beside another copy.

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace shelltest {

// Another copy of the program on the test's configuration, a process of its own
// (ShopListCopy.cpp), started with posix_spawn: QProcess starts its child in the parent's memory
// (a vfork), which ThreadSanitizer takes for a fork of the test itself. Everything here waits for
// what the copy says, never for a time.
class OtherCopy {
public:
    explicit OtherCopy(const std::vector<std::string>& arguments) {
        // A write to a copy that ended must not end the test.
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
        std::vector<std::string> words{XQ_SHOPLIST_COPY};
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
    ~OtherCopy() {
        // Its input ends: a held lock goes, and the copy ends.
        closeInput();
        if (!ended() && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    // Waits until the copy has said the line; false when it ended without saying it.
    bool said(const std::string& line) {
        while (m_out.find(line + "\n") == std::string::npos)
            if (!readMore())
                return false;
        return true;
    }
    // Waits until the copy has said the line (a line starting so) after the first `from` characters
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
    // Hands the copy one line on its standard input.
    bool tell(const std::string& line) {
        return m_input >= 0 && ::write(m_input, line.data(), line.size()) == ssize_t(line.size());
    }
    // Hands the copy one line and waits for its answer to it (a line starting with `answer`); false
    // when it ended without giving it.
    bool ask(const std::string& line, const std::string& answer) {
        const size_t from = m_out.size();
        return tell(line + "\n") && said(answer, from);
    }
    // The held lock goes; true once the copy has said so.
    bool release() {
        const std::string line = "release\n";
        if (m_input < 0 || ::write(m_input, line.data(), line.size()) != ssize_t(line.size()))
            return false;
        return said("released");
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
    // Reads what the copy said next, a minute at most; false at its end.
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
