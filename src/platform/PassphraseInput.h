#pragma once
// Where a passphrase comes from, as the user's other command-line tools take one: the
// file BRELL_PASSPHRASE_FILE names, the standard output of the command
// BRELL_PASSPHRASE_COMMAND (run by /bin/sh: `pass show brell`, `secret-tool lookup ...`),
// or the terminal, asked with echo off. Each is bounded: a passphrase holds at most
// maximumSize bytes (a longer input is refused after that many bytes are read), and
// the command has commandSeconds to answer (BRELL_PASSPHRASE_TIMEOUT seconds, when
// set, for scripts) before it is ended. One line ending after the passphrase is
// dropped. What was read is held as SecretBytes and every other copy is wiped.
#include <optional>
#include <string>

#include "platform/SecretBytes.h"
#include "util/Error.h"

namespace brell::PassphraseInput {

inline constexpr std::size_t maximumSize = 4096;
inline constexpr double commandSeconds = 60;

// A passphrase that could not be had: one sentence naming what to do.
class Failure : public Error {
public:
    explicit Failure(const std::string& what) : Error(what) {}
};

// The passphrase BRELL_PASSPHRASE_FILE or, when it is unset, BRELL_PASSPHRASE_COMMAND
// gives; nothing when neither is set. Throws Failure for a missing, unreadable, empty
// or over-long file, and for a command that fails, hangs or prints nothing usable.
std::optional<SecretBytes> fromEnvironment();

// The passphrase in the file at `path`, named `source` in what is said about it. Throws
// Failure as fromEnvironment() does.
SecretBytes fromFile(const std::string& path, const std::string& source);

// The passphrase typed on the controlling terminal after `prompt`, with echo off;
// nothing when there is no terminal or standard input is not one (a script, a pipe). Throws Failure for an empty or
// over-long one.
std::optional<SecretBytes> fromTerminal(const std::string& prompt);

} // namespace brell::PassphraseInput
