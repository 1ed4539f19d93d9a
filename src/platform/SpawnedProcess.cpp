/*
 * Starts a program with posix_spawn, wiring pipes onto its standard input and output. Standard
 * error goes to a third pipe, a file or the null device. This side's ends are kept in Fds. All
 * pipe ends are close-on-exec, so the dup2 file actions give the child plain copies on 0-2 while
 * every other end closes at exec. The child's ends close in the parent when the local Pipes go out
 * of scope. SpawnSettings releases the spawn actions and attributes on every exit, including a
 * StartError throw.
 */
#include "platform/SpawnedProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace brell {
namespace {

std::string failure(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

struct Pipe {
    Fd read;
    Fd write;
};

// pipe2 sets close-on-exec as the pipe is made; on macOS the flag is set afterwards with fcntl.
Pipe makePipe() {
    int fds[2];
#if defined(__APPLE__)
    if (::pipe(fds) != 0) {
        throw SpawnedProcess::StartError(failure("failed to make a pipe", errno));
    }
    for (int fd : fds) {
        (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw SpawnedProcess::StartError(failure("failed to make a pipe", errno));
    }
#endif
    return {Fd(fds[0]), Fd(fds[1])};
}

// posix_spawn's settings, released however the start ends.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

// The char* entries point into `strings`, ending with the null the exec interface needs. The
// strings must stay alive and unresized until posix_spawn returns.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& text : strings) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

} // namespace

SpawnedProcess::SpawnedProcess(const Options& options) {
    Pipe in = makePipe();
    Pipe out = makePipe();
    std::optional<Pipe> err;
    Fd errorFile;
    if (options.errors == Errors::pipe) {
        err = makePipe();
    } else if (options.errors == Errors::file) {
        // O_TRUNC empties an existing file; mode 0600 applies only when the file is created.
        errorFile.reset(::open(options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!errorFile) {
            throw StartError(failure("failed to open " + options.errorFile, errno));
        }
    }

    SpawnSettings spawn;
    // dup2 onto the standard descriptor clears close-on-exec on the copy, so only 0-2 survive the
    // exec.
    posix_spawn_file_actions_adddup2(&spawn.actions, in.read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&spawn.actions, out.write.get(), STDOUT_FILENO);
    if (err) {
        posix_spawn_file_actions_adddup2(&spawn.actions, err->write.get(), STDERR_FILENO);
    } else if (errorFile) {
        posix_spawn_file_actions_adddup2(&spawn.actions, errorFile.get(), STDERR_FILENO);
    } else {
        // With no pipe and no file, the child opens /dev/null itself as its standard error.
        posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (options.workingFolder) {
        // addchdir_np is a non-portable extension; the folder change happens in the child, before
        // the exec.
        posix_spawn_file_actions_addchdir_np(&spawn.actions, options.workingFolder->c_str());
    }
    if (options.isolated) {
        // Its own process group (so it and what it starts can be ended together, and a
        // Ctrl-C at the terminal reaches us, who end it cleanly), no blocked signals and
        // default dispositions whatever this process set.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&spawn.attributes, &none);
        posix_spawnattr_setsigdefault(&spawn.attributes, &all);
        // Process group 0 makes a new group whose id is the child's pid.
        posix_spawnattr_setpgroup(&spawn.attributes, 0);
        posix_spawnattr_setflags(&spawn.attributes,
                                 POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    // argv[0] is the program path, followed by the caller's arguments.
    std::vector<std::string> args{options.program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv = pointers(args);
    std::vector<std::string> entries;
    // An empty map gives the child an empty environment; an absent one passes this process's
    // environ.
    if (options.environment) {
        for (const auto& [name, value] : *options.environment) {
            entries.push_back(name + "=" + value);
        }
    }
    std::vector<char*> envp = pointers(entries);

    // posix_spawn returns its error number instead of setting errno, so that number goes straight
    // to failure().
    int started = ::posix_spawn(&pid_, options.program.c_str(), &spawn.actions, &spawn.attributes, argv.data(),
                                options.environment ? envp.data() : environ);
    if (started != 0) {
        throw StartError(failure("failed to start " + options.program, started));
    }
    // The child's ends (in.read and out.write) are closed at the end of the constructor. A reader
    // of output() then sees end of file once the child and its descendants close theirs.
    input_ = std::move(in.write);
    output_ = std::move(out.read);
    if (err) {
        errors_ = std::move(err->read);
    }
}

} // namespace brell
