/*
 * Starts a child through SpawnedProcess and keeps its three pipe ends, with buffers `out_` and
 * `err_` for what it has written. `pump` is the one reader: it polls whichever output pipes are
 * still open and appends to those buffers. The read methods hand bytes out of `out_`, while
 * `write` and `wait` call `pump` so that a child blocked on a full pipe can go on. `wait` reaps
 * the child with wait4, killing it at the deadline, then drains what is left and moves both
 * buffers into the result. `status_` records that the child was reaped, and after that `kill` and
 * the destructor leave the pid alone. `run` puts these calls together for one complete run.
 */
#include "support/Subprocess.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/SpawnedProcess.h"

namespace brell::test {
namespace {

using Clock = std::chrono::steady_clock;

// The environment the child gets: ours, less what is unset, with what is set.
std::map<std::string, std::string> environmentFor(const ProcessOptions& options) {
    // Names in `unsetEnv` are removed before `setEnv` is applied, so a name that appears in both
    // lists ends up set.
    std::map<std::string, std::string> entries = ChildProcess::currentEnvironment();
    for (const auto& name : options.unsetEnv) {
        entries.erase(name);
    }
    for (const auto& [key, value] : options.setEnv) {
        entries[key] = value;
    }
    return entries;
}

// Clamped at zero, so a deadline that has passed gives 0, which poll treats as a check that does
// not wait.
int remainingMs(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::max<int64_t>(left, 0));
}

// Fills `result` from a wait status.
void decode(int status, ProcessResult& result) {
    // A normal exit gives its code. Otherwise `exitStatus` is -1 and `signal` holds the signal
    // that ended the child, or 0 for a status that is neither an exit nor a signal.
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else {
        result.exitStatus = -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
}

} // namespace

Subprocess::Subprocess(const std::string& program, const ProcessOptions& options) {
    // A child that stops reading must not kill the parent writing to it.
    ::signal(SIGPIPE, SIG_IGN);
    // Started as a shell starts it: in our process group, with our dispositions.
    SpawnedProcess child({program, options.args, options.workingFolder, environmentFor(options),
                          options.errorFile ? SpawnedProcess::Errors::file : SpawnedProcess::Errors::pipe,
                          options.errorFile.value_or(""), false});
    // The pipe ends are moved out of `child`, so these objects alone own them, and resetting
    // `input_` closes the child's standard input.
    pid_ = child.pid();
    input_ = std::move(child.input());
    output_ = std::move(child.output());
    error_ = std::move(child.errors());
    // Writes never block: write() drains the child's outputs while its input is full.
    ::fcntl(input_.get(), F_SETFL, ::fcntl(input_.get(), F_GETFL) | O_NONBLOCK);
}

Subprocess::~Subprocess() {
    // Once `wait` has set `status_`, the child is already reaped and its pid may name another
    // process. So the child is killed and reaped only while it is still unreaped, and waitpid is
    // retried when a signal interrupts it.
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool Subprocess::write(std::string_view bytes, std::chrono::milliseconds wait, bool drainOutputs) {
    auto until = Clock::now() + wait;
    // Writes go in chunks of at most 64 KiB. The loop stops when every byte is written, when the
    // input has been closed, or when the deadline passes.
    while (!bytes.empty() && input_ && remainingMs(until) > 0) {
        ssize_t n = ::write(input_.get(), bytes.data(), std::min<std::size_t>(bytes.size(), 1 << 16));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            // The child is not reading yet: drain its outputs so it can go on, then retry.
            pollfd p{input_.get(), POLLOUT, 0};
            // With `drainOutputs` off, poll waits up to 10 ms for room in the pipe and reads
            // nothing. With it on, poll only checks, and when there is no room `pump` reads for 10
            // ms.
            if (::poll(&p, 1, drainOutputs ? 0 : 10) <= 0 && drainOutputs) {
                pump(std::chrono::milliseconds(10), false);
            }
            continue;
        }
        // Any other failure, for instance EPIPE (SIGPIPE is ignored), closes the input, so every
        // later write returns false at once.
        if (n <= 0) {
            input_.reset();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
}

void Subprocess::closeInput() {
    input_.reset();
}

bool Subprocess::pump(std::chrono::milliseconds wait, bool stopAtOutput) {
    auto until = Clock::now() + wait;
    // Returns true when the deadline passes, and false once both pipes are at end of file. With
    // `stopAtOutput`, it also returns as soon as standard output delivers bytes or closes.
    while (output_ || error_) {
        std::vector<pollfd> fds;
        if (output_) {
            fds.push_back({output_.get(), POLLIN, 0});
        }
        if (error_) {
            fds.push_back({error_.get(), POLLIN, 0});
        }
        int ready = ::poll(fds.data(), fds.size(), remainingMs(until));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return true; // nothing more in time
        }
        bool gotOutput = false;
        for (const auto& p : fds) {
            if (p.revents == 0) {
                continue;
            }
            // A read of 0 bytes or an error marks that pipe as ended by resetting it, which drops
            // it from the next poll set.
            bool isOut = output_ && p.fd == output_.get();
            char buffer[65536];
            ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                (isOut ? output_ : error_).reset();
            } else {
                (isOut ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
                gotOutput = gotOutput || isOut;
            }
        }
        // Returns true when bytes arrived, and false when standard output ended without delivering
        // anything new.
        if (stopAtOutput && (gotOutput || !output_)) {
            return static_cast<bool>(output_) || gotOutput;
        }
    }
    return false;
}

bool Subprocess::readSome(std::string& into, std::chrono::milliseconds wait) {
    // Bytes already buffered are handed out without polling; the call waits up to `wait` only when
    // the buffer is empty.
    if (out_.empty()) {
        pump(wait, true);
    }
    if (out_.empty()) {
        return false;
    }
    into += out_;
    out_.clear();
    return true;
}

std::optional<std::string> Subprocess::readExactly(std::size_t count, std::chrono::milliseconds wait) {
    auto until = Clock::now() + wait;
    // For example, with `count` 10 and 4 bytes buffered, it pumps until at least 10 bytes are
    // held, and any bytes past the tenth stay in `out_` for the next read.
    while (out_.size() < count) {
        if (!output_ || remainingMs(until) == 0) {
            return std::nullopt;
        }
        pump(std::chrono::milliseconds(remainingMs(until)), true);
    }
    std::string bytes = out_.substr(0, count);
    out_.erase(0, count);
    return bytes;
}

std::optional<std::string> Subprocess::readFrame(std::chrono::milliseconds wait) {
    auto until = Clock::now() + wait;
    auto header = readExactly(4, wait);
    if (!header) {
        return std::nullopt;
    }
    uint32_t length = 0;
    // The length is taken in host byte order, the same order that `frame` in TestSupport writes.
    std::memcpy(&length, header->data(), sizeof length);
    // The body gets only what is left of the same deadline, so the whole frame is bounded by
    // `wait`.
    auto body = readExactly(length, std::chrono::milliseconds(remainingMs(until)));
    if (!body) {
        out_.insert(0, *header); // keep the torn frame for whoever reads next
    }
    return body;
}

void Subprocess::kill(int signal) {
    if (!status_ && pid_ > 0) {
        ::kill(pid_, signal);
    }
}

ProcessResult Subprocess::wait(std::optional<std::chrono::milliseconds> timeout) {
    ProcessResult result;
    auto until = Clock::now() + timeout.value_or(std::chrono::hours(24));
    while (!status_) {
        int status = 0;
        struct rusage usage {};
        // WNOHANG keeps the loop free to drain the pipes between checks. On success, wait4's
        // rusage supplies `ru_maxrss` as the peak memory.
        pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
        if (done == pid_) {
            status_ = status;
            peakMemoryKB_ = usage.ru_maxrss;
            break;
        }
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
        }
        // On timeout the child is killed and reaped with a blocking wait, and on this path no peak
        // memory is recorded.
        if (remainingMs(until) == 0) {
            result.timedOut = true;
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
            break;
        }
        // Drain while waiting, so a child filling a pipe can still finish.
        pump(std::chrono::milliseconds(std::min(remainingMs(until), 20)), false);
    }
    input_.reset();
    // What the child wrote before it ended (a grandchild holding the pipe is not waited for).
    while ((output_ || error_) && pump(std::chrono::milliseconds(result.timedOut ? 100 : 2000), false)) {
    }
    // The buffers are moved into the result and then cleared, so a second `wait` returns the same
    // status with empty outputs.
    decode(*status_, result);
    result.peakMemoryKB = peakMemoryKB_;
    result.out = std::move(out_);
    result.err = std::move(err_);
    out_.clear();
    err_.clear();
    return result;
}

ProcessResult run(const std::string& program, const ProcessOptions& options) {
    Subprocess child(program, options);
    auto until = Clock::now() + options.timeout;
    std::string_view pending = options.input;
    // With no input, standard input is closed at once, so a child that reads it sees end of file
    // instead of waiting.
    if (pending.empty()) {
        child.closeInput();
    }
    if (!pending.empty()) {
        child.write(pending, options.timeout); // false when the child stopped reading
    }
    child.closeInput();
    // Time spent writing comes out of the same budget, so the whole run stays within
    // `options.timeout`, and the time left is clamped at zero.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return child.wait(std::max(left, std::chrono::milliseconds(0)));
}

} // namespace brell::test
