// memory encrypt, memory decrypt, memory passphrase: encryption of the memory at rest.
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "BrellCore/connector/AccessLog.h"
#include "BrellMemory/db/MemoryEncryption.h"
#include "BrellMemory/db/MemoryKey.h"
#include "brell/app/AppContext.h"
#include "brell/app/BackupSideFiles.h"
#include "brell/commands/Commands.h"
#include "platform/Environment.h"
#include "platform/Fd.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "platform/PassphraseInput.h"
#include "platform/SecretKeyring.h"
#include "util/SealedFile.h"

namespace brell {
namespace {

// A passphrase from BRELL_PASSPHRASE_FILE or BRELL_PASSPHRASE_COMMAND, or typed at
// `prompt` on the terminal; `what` says in the refusal what it is for.
SecretBytes passphrase(const std::string& prompt, const std::string& command) {
    // The environment is tried before the terminal, so when either variable gives a passphrase
    // nothing is prompted.
    if (auto given = PassphraseInput::fromEnvironment()) {
        return std::move(*given);
    }
    if (auto typed = PassphraseInput::fromTerminal(prompt)) {
        return std::move(*typed);
    }
    throw CommandError("A passphrase is needed: run `brell " + command +
                       "` in a terminal, or set BRELL_PASSPHRASE_FILE or BRELL_PASSPHRASE_COMMAND.");
}

// The source a passphrase from passphrase() came from, for what is said about it.
std::string passphraseSource() {
    // The same two variables, file first, decide which source is named when a passphrase is
    // opened; a variable set to nothing counts as unset.
    if (auto file = Environment::nonEmptyValue("BRELL_PASSPHRASE_FILE")) {
        return "BRELL_PASSPHRASE_FILE";
    }
    if (Environment::nonEmptyValue("BRELL_PASSPHRASE_COMMAND")) {
        return "BRELL_PASSPHRASE_COMMAND";
    }
    return "the terminal";
}

// A new passphrase: from `file` when given, else the environment's, else typed twice.
SecretBytes newPassphrase(const std::string& file, const std::string& command) {
    // A file given on the command line wins over both environment variables.
    if (!file.empty()) {
        return PassphraseInput::fromFile(file, "--new-passphrase-file (" + file + ")");
    }
    // Only encrypt takes the new passphrase from the environment: for memory passphrase,
    // passphrase() has already read the current one from there, so reading it again would make the
    // new passphrase equal the old.
    if (file.empty() && command == "memory encrypt") {
        if (auto given = PassphraseInput::fromEnvironment()) {
            return std::move(*given);
        }
    }
    // Without a terminal, or when the two typings differ, the command refuses before anything on
    // disk has changed.
    auto first = PassphraseInput::fromTerminal("New passphrase for the memory: ");
    if (!first) {
        throw CommandError("A new passphrase is needed: run `brell " + command +
                           "` in a terminal, or give it with --new-passphrase-file.");
    }
    auto again = PassphraseInput::fromTerminal("The same passphrase again: ");
    if (!again || again->view() != first->view()) {
        throw CommandError("The two passphrases differ; run `brell " + command + "` again.");
    }
    return std::move(*first);
}

// Rewrites the files beside the memory that hold remembered text (the board, the sharing
// switches) sealed with the memory's key (`seal`) or plain, each whole and under its own
// lock; a file already so is left alone. Returns how many were rewritten.
int rewriteSideFiles(AppContext& context, bool seal) {
    // The count lets encrypt tell a half-finished earlier change, which this call completed, from
    // a memory with nothing left to do.
    int rewritten = 0;
    for (const auto& file : backupSideFiles(context)) {
        // Only files marked to be sealed when encrypted are touched; the other backup side files
        // keep their form.
        if (!file.sealedWhenEncrypted) {
            continue;
        }
        // The lock is held from the read through the write, so another writer of the same file
        // cannot slip a change in between.
        FileLock lock(file.path);
        auto bytes = FileSystem::read(file.path);
        // A missing file, or one already in the wanted form, is skipped, which makes a second run
        // rewrite nothing.
        if (!bytes || SealedFile::isSealed(*bytes) == seal) {
            continue;
        }
        std::string plain = SealedFile::content(*bytes, file.path);
        FileSystem::writeAtomically(file.path, seal ? SealedFile::forWriting(file.path, plain) : plain);
        // The decrypted copy of the file is wiped from memory once it has been written.
        SecretBytes::wipe(plain);
        ++rewritten;
    }
    // The pictures of visual sessions. A picture deleted meanwhile is not written back.
    const std::string visual = FileSystem::parentFolder(context.memoryPath()) + "/Visual";
    // A missing Visual folder gives an empty list, and no pictures are touched.
    for (const auto& name : FolderTree::regularFiles(visual).value_or(std::vector<std::string>{})) {
        const std::string file = visual + name;
        const std::string base = FileSystem::fileName(file);
        if (base.starts_with('.') && base.ends_with(".tmp")) {
            // What a write killed midway left beside its picture (".NAME.UNIQUE.tmp"): no
            // picture, and perhaps one in the other form; it goes.
            std::string picture = base.substr(1, base.size() - 5);
            // For example, ".photo.png.ab12.tmp" loses its leading dot and ".tmp" (size minus 5)
            // to give "photo.png.ab12", then everything from the last dot to give "photo.png", the
            // picture whose temporaries are removed; the result of the removal is ignored.
            picture = picture.substr(0, picture.rfind('.'));
            (void)FileSystem::removeTemporaries(FileSystem::parentFolder(file) + "/" + picture);
            continue;
        }
        auto bytes = FileSystem::read(file);
        if (!bytes || SealedFile::isSealed(*bytes) == seal) {
            continue;
        }
        std::string plain = SealedFile::content(*bytes, file);
        if (FileSystem::exists(file)) {
            FileSystem::writeAtomically(file, seal ? SealedFile::forWriting(file, plain) : plain);
            ++rewritten;
        }
    }
    // The assistants' read log, line by line, under the lock its appenders take.
    const std::string log = AccessLog::fileURL(context.boardPath());
    // The log is opened read-only only to hold the lock; when it does not exist, open fails and
    // the log is left out.
    Fd held(::open(log.c_str(), O_RDONLY | O_CLOEXEC));
    if (held) {
        // The exclusive lock is retried while a signal interrupts the wait.
        while (::flock(held.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        auto text = FileSystem::read(log);
        std::string out;
        bool changed = false;
        // An unreadable log gives an empty view, so no line is changed.
        std::string_view rest = text ? std::string_view(*text) : std::string_view();
        while (!rest.empty()) {
            std::size_t cut = rest.find('\n');
            std::string_view line = rest.substr(0, cut);
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            // lineContent gives nothing for a line that cannot be opened; such lines are copied
            // unchanged, as are lines whose prefix already matches the wanted form.
            auto content = SealedFile::lineContent(line, log);
            if (!content || line.starts_with(SealedFile::linePrefix) == seal) {
                out.append(line).push_back('\n'); // as it is: already so, or not ours to open
                continue;
            }
            out += (seal ? SealedFile::lineForWriting(log, *content) : *content) + "\n";
            changed = true;
        }
        // The log is written back only when some line changed, and it counts as one rewritten file
        // however many lines changed.
        if (changed) {
            FileSystem::writeAtomically(log, out);
            ++rewritten;
        }
    }
    return rewritten;
}

// Runs a change of the memory's encryption with refusals as the user's sentences.
template <class Change> void changing(Change&& change) {
    // These four refusals become CommandError with the same sentence; any other exception passes
    // through unchanged.
    try {
        change();
    } catch (const MemoryEncryption::Refused& e) {
        throw CommandError(e.what());
    } catch (const MemoryKey::Unavailable& e) {
        throw CommandError(e.what());
    } catch (const PassphraseInput::Failure& e) {
        throw CommandError(e.what());
    } catch (const SealedFile::Unreadable& e) {
        throw CommandError(e.what());
    }
}

void encrypt(AppContext& context, const std::string& file) {
    const std::string path = context.memoryPath();
    if (MemoryKey::databaseIsEncrypted(path)) {
        // A change killed between the switch and the files beside it is finished here.
        int sealed = 0;
        changing([&] { sealed = rewriteSideFiles(context, true); });
        // Only sealing at least one leftover file counts as finishing an earlier change; otherwise
        // a second encrypt is refused.
        if (sealed > 0) {
            context.out << "The memory was encrypted already; encrypted " << sealed << " file"
                        << (sealed == 1 ? "" : "s") << " beside it that were not yet.\n";
            return;
        }
        throw CommandError("The memory is already encrypted; `brell memory passphrase` changes its passphrase.");
    }
    // With no database yet, one is created and closed again, so there is a file to encrypt below.
    if (!FileSystem::exists(path)) {
        context.memory(); // a memory of the current schema, then encrypted
        context.closeMemory();
    }
    changing([&] {
        // The passphrase is asked for inside changing, so its failures read as the user's
        // sentences. The database is encrypted before the side files, so a run killed between the
        // two is finished by the branch above.
        SecretBytes secret = newPassphrase(file, "memory encrypt");
        MemoryEncryption::encrypt(path, secret.view());
        rewriteSideFiles(context, true);
    });
    const std::string folder = FileSystem::parentFolder(path);
    context.out << "Encrypted the memory's database (" << path
                << "), its pictures, the board, the sharing switches "
                   "and the assistants' read log with a "
                << "key sealed by your passphrase in " << MemoryKey::fileFor(path) << ".\n"
                << "Keep the passphrase: without it nothing in the memory can be read. Backups made before now are "
                   "not encrypted; remove those in "
                << folder << "/Backups you no longer need.\n";
}

void decrypt(AppContext& context) {
    const std::string path = context.memoryPath();
    if (!MemoryKey::databaseIsEncrypted(path)) {
        throw CommandError("The memory is not encrypted.");
    }
    changing([&] {
        // When the key is locked, the passphrase opens the sealed key, which is remembered under
        // its id before decrypting; when the key is already available, nothing is asked.
        try {
            (void)MemoryKey::forDatabase(path);
        } catch (const MemoryKey::Locked&) {
            SecretBytes secret = passphrase("Passphrase of the memory: ", "memory decrypt");
            MemoryKey::Sealed sealed = MemoryKey::readFor(path);
            MemoryKey::remember(sealed.id, MemoryKey::open(sealed, secret.view(), passphraseSource()));
        }
        // The plain rewrite of the side files is handed to decrypt as a callback rather than run
        // after it returns.
        MemoryEncryption::decrypt(path, [&] { rewriteSideFiles(context, false); });
    });
    context.out << "Decrypted the memory's database (" << path << "); its key file is removed.\n";
}

void changePassphrase(AppContext& context, const std::string& file) {
    const std::string path = context.memoryPath();
    if (!MemoryKey::databaseIsEncrypted(path)) {
        throw CommandError("The memory is not encrypted; `brell memory encrypt` encrypts it with a passphrase.");
    }
    changing([&] {
        // The current passphrase may come from the environment or the terminal; the new one,
        // below, never comes from the environment.
        SecretBytes current = passphrase("Current passphrase of the memory: ", "memory passphrase");
        const std::string source = passphraseSource();
        // The current passphrase is checked before a new one is asked for.
        (void)MemoryKey::open(MemoryKey::readFor(path), current.view(), source);
        SecretBytes fresh = newPassphrase(file, "memory passphrase");
        // The current passphrase and its source are passed again together with the new one.
        MemoryEncryption::changePassphrase(path, current.view(), source, fresh.view());
    });
    context.out << "Changed the memory's passphrase; the old one no longer opens it. Copies of the key file "
                   "kept elsewhere (in backups) still open with the passphrase they were made with.\n";
}

// What `brell unlock` and `brell lock` start from: the memory's path and its key file,
// or nothing when the memory is not encrypted (said as the answer, `verb` naming the
// command).
std::optional<std::pair<std::string, MemoryKey::Sealed>> encryptedMemory(AppContext& context, const std::string& verb) {
    // A memory that is not encrypted is answered as ordinary output, not as an error, so lock and
    // unlock still succeed.
    const std::string path = context.memoryPath();
    if (!MemoryKey::databaseIsEncrypted(path)) {
        context.out << "The memory is not encrypted; there is nothing to " << verb << ".\n";
        return std::nullopt;
    }
    MemoryKey::Sealed sealed;
    // Reading the key file inside changing turns an unreadable or unavailable key into the user's
    // sentence.
    changing([&] { sealed = MemoryKey::readFor(path); });
    return std::pair{path, std::move(sealed)};
}

void unlock(AppContext& context) {
    auto memory = encryptedMemory(context, "unlock");
    if (!memory) {
        return;
    }
    const std::string& path = memory->first;
    const MemoryKey::Sealed& sealed = memory->second;
    // The data key is declared outside the lambda so that it outlives it and can be stored below.
    SecretBytes dataKey;
    changing([&] {
        SecretBytes secret = passphrase("Passphrase of the memory: ", "unlock");
        dataKey = MemoryKey::open(sealed, secret.view(), passphraseSource());
    });
    // The keyring entry is named by the key's id text; the refusal comes only after the passphrase
    // has proved right.
    if (!SecretKeyring::store(MemoryKey::idText(sealed.id), dataKey, "BRELL memory key (" + path + ")")) {
        throw CommandError("The passphrase is right, but no desktop keyring (Secret Service) is running to keep the "
                           "key; set BRELL_PASSPHRASE_FILE or BRELL_PASSPHRASE_COMMAND for programs without a "
                           "terminal.");
    }
    context.out << "Unlocked: the memory's key is kept in your desktop keyring for this session, so the browser's "
                   "companion, assistants and the screen watcher open the memory. `brell lock` forgets it.\n";
}

void lock(AppContext& context) {
    auto memory = encryptedMemory(context, "lock");
    if (!memory) {
        return;
    }
    // Both outcomes are answered as success: false only means no keyring held the key.
    const bool forgotten = SecretKeyring::forget(MemoryKey::idText(memory->second.id));
    context.out << (forgotten ? "Locked: the desktop keyring no longer keeps the memory's key. Programs already "
                                "running keep it until they end; new ones refuse until `brell unlock`.\n"
                              : "The memory was locked already: no desktop keyring keeps its key.\n");
}

} // namespace

void registerEncryptionCommands(CLI::App& app, AppContext& context) {
    // CLI11's get_subcommand throws when "memory" has not been added yet, so this group must be
    // registered after the memory commands.
    CLI::App* memory = app.get_subcommand("memory");

    // The option is bound to a shared string that outlives this function; the callback keeps its
    // own pointer to it.
    auto encryptFile = std::make_shared<std::string>();
    auto* encryptCommand = memory->add_subcommand(
        "encrypt", "Encrypt the memory with a passphrase: nothing in it is readable on disk without it");
    encryptCommand
        ->add_option("--new-passphrase-file", *encryptFile,
                     "Read the passphrase from this file (else BRELL_PASSPHRASE_FILE, BRELL_PASSPHRASE_COMMAND "
                     "or the terminal)")
        ->option_text("FILE");
    encryptCommand->callback([&context, encryptFile] { encrypt(context, *encryptFile); });

    memory->add_subcommand("decrypt", "Turn the memory's encryption off")->callback([&context] { decrypt(context); });

    auto passphraseFile = std::make_shared<std::string>();
    auto* passphraseCommand = memory->add_subcommand("passphrase", "Change the passphrase of an encrypted memory");
    passphraseCommand
        ->add_option("--new-passphrase-file", *passphraseFile,
                     "Read the new passphrase from this file (else it is asked for on the terminal)")
        ->option_text("FILE");
    passphraseCommand->callback([&context, passphraseFile] { changePassphrase(context, *passphraseFile); });

    // Unlock and lock are top-level commands, not subcommands of memory.
    app.add_subcommand("unlock", "Keep the encrypted memory's key in the desktop keyring for this session")
        ->callback([&context] { unlock(context); });
    app.add_subcommand("lock", "Forget the encrypted memory's key: programs without a terminal refuse again")
        ->callback([&context] { lock(context); });
}

} // namespace brell
