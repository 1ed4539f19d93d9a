/*
 * Implements the shared test helpers. It creates and removes a private temporary folder, finds
 * fixtures and built executables from paths fixed at compile time, and runs `brell` through `run`.
 * `AppHome` builds an environment that points every location at its own folder. It also checks
 * output for terminal control bytes and packs and splits native-messaging frames.
 */
#include "support/TestSupport.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Fd.h"
#include "platform/FileSystem.h"
#include "util/Text.h"

extern char** environ;

namespace brell::test {

TempFolder::TempFolder() {
    // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder with mode
    // 0700.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/brell-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Owner rights on the top folder are restored first, so that a test which took them away does
    // not stop remove_all. Errors are ignored so that the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string fixturePath(const std::string& relativePath) {
    return std::string(BRELL_TEST_DATA) + "/" + relativePath;
}

std::string controlIn(const std::string& text) {
    // Validity is checked first, so the byte checks below only ever see well-formed UTF-8.
    if (!Text::isValidUTF8(text)) {
        return "ill-formed UTF-8";
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // For example, "ab\x1B" gives "control byte 27 at 2". Line feed and tab pass.
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            return "control byte " + std::to_string(c) + " at " + std::to_string(i);
        }
        auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // U+0080 to U+009F are encoded as C2 80 through C2 9F, so "a\xC2\x85" gives "C1 control at
        // 1".
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            return "C1 control at " + std::to_string(i);
        }
    }
    return "";
}

std::string fixture(const std::string& relativePath) {
    auto bytes = FileSystem::read(fixturePath(relativePath));
    if (!bytes) {
        throw std::runtime_error("missing fixture " + relativePath);
    }
    return *bytes;
}

std::string binary(const std::string& name) {
    return std::string(BRELL_BIN_DIR) + "/" + name;
}

ProcessResult brell(std::vector<std::string> args, const std::map<std::string, std::string>& env, std::string input) {
    ProcessOptions options;
    options.args = std::move(args);
    options.setEnv = env;
    options.input = std::move(input);
    return run(binary("brell"), options);
}

std::map<std::string, std::string> AppHome::env(const std::map<std::string, std::string>& extra) const {
    // Each path lies inside the temporary folder. The runtime folder and the empty bus addresses
    // keep a run from reaching the machine's session bus.
    std::map<std::string, std::string> out = {{"HOME", path()},
                                              {"XDG_DATA_HOME", file("data")},
                                              {"XDG_CONFIG_HOME", file("config")},
                                              {"BRELL_MEMORY_DB", memoryPath()},
                                              {"BRELL_BOARD", boardPath()},
                                              {"TZ", "UTC"},
                                              // No session bus, so no accessibility bus either.
                                              {"XDG_RUNTIME_DIR", path()},
                                              {"DBUS_SESSION_BUS_ADDRESS", ""},
                                              {"AT_SPI_BUS_ADDRESS", ""}};
    // A value in `extra` replaces the default, for instance the bus address and runtime folder
    // from a SessionBus's env().
    for (const auto& [key, value] : extra) {
        out[key] = value;
    }
    return out;
}

ProcessResult AppHome::brell(std::vector<std::string> args, std::string input,
                             const std::map<std::string, std::string>& extra) const {
    return test::brell(std::move(args), env(extra), std::move(input));
}

std::string frame(const std::string& body) {
    auto length = static_cast<uint32_t>(body.size());
    // The four length bytes are copied in host byte order, so a 3-byte body becomes 7 bytes.
    std::string out(reinterpret_cast<const char*>(&length), 4);
    return out + body;
}

std::vector<std::string> unframe(const std::string& bytes, std::string* rest) {
    std::vector<std::string> bodies;
    std::size_t at = 0;
    // For example, 9 bytes holding a 4-byte header for a length of 3, its 3-byte body and 2 more
    // bytes give one body, and the 2 bytes go to `rest`.
    while (bytes.size() - at >= 4) {
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at, 4);
        // The check is written as a subtraction from the bytes remaining, so a huge length cannot
        // overflow the index.
        if (bytes.size() - at - 4 < length) {
            break;
        }
        bodies.push_back(bytes.substr(at + 4, length));
        at += 4 + length;
    }
    if (rest != nullptr) {
        *rest = bytes.substr(at);
    }
    return bodies;
}

} // namespace brell::test
