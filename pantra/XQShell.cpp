/*
 * Starts a child process with its standard output tied to a pipe, collects that output up to end
 * of file, then reaps the child. An empty result can mean a failed pipe, a failed start or a
 * program that printed nothing.
 */
#include "XQShell.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace xq {

std::string shell2(const std::string& launchPath, const std::vector<std::string>& arguments) {
    int pipeFds[2];
    // Both ends close at exec; the child keeps only the copy adddup2 puts on its standard output.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);

    std::vector<std::string> argvStrings;
    argvStrings.reserve(arguments.size() + 1);
    argvStrings.push_back(launchPath);
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, launchPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent still held this write end, read() below would never see end of file.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return {};
    }

    // Drained before waitpid, since a child blocked on a full pipe would never exit.
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // glibc reports an exec failure through the child's exit status 127, not through the result.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && output.empty())
        return {};

    // "a\r\n" gives "a"; "a\n\n" keeps its first line break.
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
        if (!output.empty() && output.back() == '\r')
            output.pop_back();
    }
    return output;
}

} // namespace xq
