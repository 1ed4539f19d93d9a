/*
 * Reads a passphrase from a file, from the standard output of a shell command, or from the
 * controlling terminal. Each reader stops at maximumSize plus two bytes, so that a passphrase
 * followed by "\r\n" still fits. Every result passes through passphrase(), which drops one line
 * ending and throws Failure for empty or over-long input, naming the source and what to do.
 * fromEnvironment() prefers the file to the command. fromTerminal() turns echo off only around the
 * read, and raw copies of the file or the command's output are wiped.
 */
#include "platform/PassphraseInput.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/BoundedInput.h"
#include "platform/ChildProcess.h"
#include "platform/Environment.h"
#include "platform/Fd.h"

namespace brell::PassphraseInput {
namespace {

const std::string tooLong = " is longer than " + std::to_string(maximumSize) + " bytes";

// The passphrase in `bytes` with one line ending dropped; refused when empty or too long.
SecretBytes passphrase(std::string_view bytes, bool more, const std::string& source, const std::string& remedy) {
    // `more` means the reader stopped at its bound with input left. More than maximumSize+2 bytes
    // cannot be a passphrase plus CRLF, so such input is refused before anything is copied.
    if (more || bytes.size() > maximumSize + 2) {
        throw Failure("The passphrase from " + source + tooLong + "; " + remedy);
    }
    SecretBytes secret(bytes);
    // Only one ending is dropped. "pw\r\n" becomes "pw", "pw\n\n" becomes "pw\n", and a lone
    // trailing "\r" stays.
    if (secret.view().ends_with('\n')) {
        secret.dropLast(1);
        if (secret.view().ends_with('\r')) {
            secret.dropLast(1);
        }
    }
    if (secret.size() > maximumSize) {
        throw Failure("The passphrase from " + source + tooLong + "; " + remedy);
    }
    // Also checked after dropping, so a file holding only "\n" is refused as empty.
    if (secret.empty()) {
        throw Failure("The passphrase from " + source + " is empty; " + remedy);
    }
    return secret;
}

} // namespace

SecretBytes fromFile(const std::string& path, const std::string& source) {
    std::optional<BoundedInput::Read> read;
    try {
        // The bound matches passphrase()'s limit, so an over-long file arrives with `more` set
        // instead of being read whole.
        read = BoundedInput::wholeFile(Environment::expandTilde(path), maximumSize + 2);
    } catch (const FileError&) {
        // A FileError gets the same message as a failed read, pointing the user at existence and
        // permissions.
        read.reset();
    }
    if (!read) {
        throw Failure("Cannot read the passphrase file " + source + "; check that it exists and is readable.");
    }
    SecretBytes secret = passphrase(read->bytes, read->more, source, "put the passphrase alone in the file.");
    // The raw read is wiped once the SecretBytes copy holds it.
    SecretBytes::wipe(read->bytes);
    return secret;
}

namespace {

// The timeout variable must parse completely as a number in (0, 3600]; otherwise the default is
// used. "2.5" gives 2.5 seconds, while "30s", "0" or "7200" give commandSeconds.
double commandDeadline() {
    if (auto text = Environment::nonEmptyValue("BRELL_PASSPHRASE_TIMEOUT")) {
        double seconds = 0;
        auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
        if (error == std::errc() && end == text->data() + text->size() && seconds > 0 && seconds <= 3600) {
            return seconds;
        }
    }
    return commandSeconds;
}

SecretBytes fromCommand(const std::string& command) {
    const std::string source = "BRELL_PASSPHRASE_COMMAND";
    ChildProcess::Options options;
    options.program = "/bin/sh";
    options.args = {"-c", command};
    options.keepErrors = false; // what it says on failure is its own; it reaches the user's terminal only
    options.timeoutSeconds = commandDeadline();
    ChildProcess::Result result;
    try {
        result = ChildProcess::run(options, CancelToken());
    } catch (const ChildProcess::StartError&) {
        throw Failure("The passphrase command in " + source + " could not be started; check that /bin/sh runs.");
    }
    // This guard wipes the command's output on every path past the run, including each throw
    // below.
    struct Wipe {
        std::string& text;
        ~Wipe() { SecretBytes::wipe(text); }
    } wipeOutput{result.out};
    if (result.ending == ChildProcess::Ending::timedOut) {
        // The cast truncates, so a 2.5-second deadline is reported as "2 seconds".
        throw Failure("The passphrase command in " + source + " gave no passphrase within " +
                      std::to_string(static_cast<long>(options.timeoutSeconds)) +
                      " seconds; run it in a terminal to see why.");
    }
    // The command fails unless it exited with status 0; a signal ending is reported by its signal
    // number instead of a status.
    if (result.ending != ChildProcess::Ending::exited || result.exitStatus != 0) {
        std::string how = result.ending == ChildProcess::Ending::exited
                              ? "failed with status " + std::to_string(result.exitStatus)
                              : "was ended by signal " + std::to_string(result.signal);
        throw Failure("The passphrase command in " + source + " " + how + "; run it in a terminal to see why.");
    }
    // `more` is false here, so only the size checks inside passphrase() limit what the command
    // printed.
    return passphrase(result.out, false, source, "make the command print the passphrase alone.");
}

} // namespace

std::optional<SecretBytes> fromEnvironment() {
    // The file variable is checked first, so the command is never run when both are set.
    if (auto file = Environment::nonEmptyValue("BRELL_PASSPHRASE_FILE")) {
        return fromFile(*file, "BRELL_PASSPHRASE_FILE (" + *file + ")");
    }
    if (auto command = Environment::nonEmptyValue("BRELL_PASSPHRASE_COMMAND")) {
        return fromCommand(*command);
    }
    return std::nullopt;
}

std::optional<SecretBytes> fromTerminal(const std::string& prompt) {
    // Only standard input is tested, but the prompt and the reading both go through /dev/tty
    // opened below.
    if (::isatty(STDIN_FILENO) != 1) {
        return std::nullopt; // a script or a pipe: never wait for someone who is not there
    }
    Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty) {
        return std::nullopt;
    }
    termios saved{};
    // echoOff ends true only when the settings were both read and changed, and only then are they
    // restored.
    bool echoOff = ::tcgetattr(tty.get(), &saved) == 0;
    if (echoOff) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key's newline, so later output starts on a fresh line.
        // TCSAFLUSH discards anything typed before the prompt.
        quiet.c_lflag |= ECHONL;
        echoOff = ::tcsetattr(tty.get(), TCSAFLUSH, &quiet) == 0;
    }
    (void)!::write(tty.get(), prompt.data(), prompt.size());
    // The same maximumSize+2 bound as the file reader.
    SecretBytes line(maximumSize + 2);
    std::size_t size = 0;
    bool more = false;
    while (true) {
        unsigned char c = 0;
        ssize_t n = ::read(tty.get(), &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of input, a read error or a newline ends the line; the newline itself is never
        // stored.
        if (n <= 0 || c == '\n') {
            break;
        }
        if (size < line.size()) {
            line.data()[size++] = c;
        } else {
            more = true; // read on to the line's end, keeping nothing more
        }
    }
    if (echoOff) {
        ::tcsetattr(tty.get(), TCSAFLUSH, &saved);
    }
    // Shrinks the buffer to the bytes actually typed, cleansing the unused, zero-filled tail.
    line.dropLast(line.size() - size);
    return passphrase(line.view(), more, "the terminal", "type it again.");
}

} // namespace brell::PassphraseInput
