#pragma once
// A program run on a terminal of its own (a pseudo-terminal), as a person runs it: its
// standard input, output and error are the terminal, and the lines given are typed each
// after the program has written the prompt that asks for it. What the terminal showed
// (prompts, echoes, answers) is returned. Bounded: the program is killed after `limit`.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brell::test {

struct TerminalRun {
    int exitStatus = -1; // -1 when killed
    std::string shown;   // everything the terminal showed
};

// `typed`: pairs of a prompt to wait for and the line typed after it.
inline TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env,
                                 const std::vector<std::pair<std::string, std::string>>& typed,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        for (const auto& [key, value] : env) {
            ::setenv(key.c_str(), value.c_str(), 1);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (pid < 0) {
        return run;
    }
    std::size_t next = 0;
    std::size_t searchedFrom = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (next < typed.size()) {
            std::size_t at = run.shown.find(typed[next].first, searchedFrom);
            if (at != std::string::npos) {
                std::string line = typed[next].second + "\n";
                (void)!::write(master, line.data(), line.size());
                searchedFrom = at + typed[next].first.size();
                ++next;
            }
        }
        pollfd entry{master, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the program closed the terminal (EIO once it ended)
        }
        run.shown.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid, SIGKILL);
    }
    ::waitpid(pid, &status, 0);
    ::close(master);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace brell::test
