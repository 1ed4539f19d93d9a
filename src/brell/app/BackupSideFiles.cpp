/*
 * Lists the side files a memory backup carries, each paired with the check a restored copy must
 * pass. The board must parse as a board, the sharing switches must decode, and the settings must
 * be a JSON object whose AI choice keys hold text or null.
 */
#include "brell/app/BackupSideFiles.h"

#include "BrellCore/board/BoardFile.h"
#include "BrellCore/connector/AssistantAccess.h"
#include "brell/app/AppContext.h"
#include "brell/app/AppSettings.h"
#include "util/Json.h"

namespace brell {
namespace {

std::optional<std::string> boardFault(const std::string& bytes) {
    try {
        (void)BoardFile::parse(bytes);
        return std::nullopt;
    } catch (const std::exception&) {
        return "is not a board brell can read";
    }
}

std::optional<std::string> accessFault(const std::string& bytes) {
    if (AssistantAccess::decode(bytes)) {
        return std::nullopt;
    }
    return "does not hold sharing switches brell can read";
}

// An object (checked before) whose AI choice, when there is one, is text.
std::optional<std::string> settingsFault(const std::string& bytes) {
    auto json = JsonText::parse(bytes);
    if (!json || !json->is_object()) {
        return "is not a JSON object";
    }
    for (const char* key : {"aiProvider", "aiModel"}) {
        // Null is accepted beside text, so a file whose aiModel is null still passes.
        if (json->contains(key) && !(*json)[key].is_string() && !(*json)[key].is_null()) {
            return std::string("holds an ") + key + " that is not text";
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<MemoryBackup::SideFile> backupSideFiles(AppContext& context) {
    std::string board = context.boardPath();
    // The sharing-switch file is located from this board's path, so it follows a board kept
    // elsewhere.
    return {{"board.json", board, false, {}, boardFault, true},
            {"assistant-access.json", AssistantAccess::fileURL(board), true, {}, accessFault, true},
            {"settings.json", AppSettings::defaultPath(), false, {"aiProvider", "aiModel"}, settingsFault}};
}

} // namespace brell
