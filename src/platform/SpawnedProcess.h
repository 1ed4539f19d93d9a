#pragma once
// A program started with pipes on its standard streams: the one place this code base
// starts a process. ChildProcess runs one to completion with a deadline; the tests hold
// conversations with the programs they start.
//
// The pipes' ends kept here are O_CLOEXEC and owned by Fds, so no other child inherits
// them; the child's ends are closed once it has started. An `isolated` child runs in a
// process group of its own (so it and whatever it starts can be signalled together),
// with no signal blocked or ignored whatever this process set; otherwise it inherits
// this process's group and dispositions.
//
// Owns no process: the caller reaps the child (waitpid). Not thread-safe. The
// constructor throws StartError when the pipes, the error file or the program cannot be
// made, opened or started.
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/Fd.h"
#include "util/Error.h"

namespace brell {

class SpawnedProcess {
public:
    class StartError : public Error {
    public:
        explicit StartError(const std::string& what) : Error(what) {}
    };

    // Where the child's standard error goes.
    enum class Errors {
        pipe,    // a pipe this side reads (errors())
        discard, // the null device
        file,    // `errorFile`, created owner-only or emptied
    };

    struct Options {
        std::string program;                                           // a path
        std::vector<std::string> args;                                 // after the program name
        std::optional<std::string> workingFolder;                      // nothing: ours
        std::optional<std::map<std::string, std::string>> environment; // nothing: ours
        Errors errors = Errors::pipe;
        std::string errorFile; // for Errors::file
        bool isolated = true;
    };

    explicit SpawnedProcess(const Options& options);

    pid_t pid() const { return pid_; }
    Fd& input() { return input_; }   // the child's standard input
    Fd& output() { return output_; } // its standard output
    Fd& errors() { return errors_; } // its standard error, with Errors::pipe

private:
    pid_t pid_ = -1;
    Fd input_;
    Fd output_;
    Fd errors_;
};

} // namespace brell
