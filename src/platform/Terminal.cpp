/*
 * Terminal helpers: whether standard output is a terminal, whether color may be used, the window's
 * height, and showing text through a pager. show() writes to $PAGER (less by default) through
 * popen, setting LESS=FRX when LESS is unset. It ignores SIGPIPE while the pager runs.
 */
#include "platform/Terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brell::Terminal {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Ignores SIGPIPE while it lives: a pager quit early must not end the process.
class IgnoreBrokenPipe {
public:
    IgnoreBrokenPipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoreBrokenPipe() { sigaction(SIGPIPE, &previous_, nullptr); }
    IgnoreBrokenPipe(const IgnoreBrokenPipe&) = delete;
    IgnoreBrokenPipe& operator=(const IgnoreBrokenPipe&) = delete;

private:
    struct sigaction previous_ {};
};

} // namespace

bool outputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

// Color needs a terminal, NO_COLOR unset or empty, and TERM other than "dumb"; an unset TERM
// allows color.
bool colorAllowed() {
    if (!outputIsTerminal()) {
        return false;
    }
    if (auto noColor = variable("NO_COLOR"); noColor && !noColor->empty()) {
        return false;
    }
    return variable("TERM").value_or("") != "dumb";
}

// Returns 0 when the ioctl fails, such as when output is not a terminal.
std::size_t rows() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_row;
}

bool show(const std::string& text) {
    std::string pager = variable("PAGER").value_or("less");
    // An empty PAGER or "cat" means no paging; false tells the caller the text was not shown.
    if (pager.empty() || pager == "cat") {
        return false;
    }
    if (!variable("LESS")) {
        // The overwrite flag 0 keeps any LESS that appeared since the check.
        setenv("LESS", "FRX", 0);
    }
    // Flushed first, so text already buffered on stdout appears before the pager's output.
    std::fflush(stdout);
    IgnoreBrokenPipe ignore;
    FILE* pipe = popen(pager.c_str(), "w");
    if (!pipe) {
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), pipe);
    // pclose waits for the pager to exit.
    int status = pclose(pipe);
    // The shell's 127: no such program. The text was not shown.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

} // namespace brell::Terminal
