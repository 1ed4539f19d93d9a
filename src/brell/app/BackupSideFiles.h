#pragma once
// The files kept beside the memory that a backup carries and a restore brings back:
// the board, the assistant sharing switches and the settings, each with the reader that
// decides whether a copy of it may go into place. The sharing switches and the AI choice
// are the user's present choices on this computer: a restore keeps them as they are.
#include <vector>

#include "BrellMemory/db/MemoryBackup.h"

namespace brell {

class AppContext;

std::vector<MemoryBackup::SideFile> backupSideFiles(AppContext& context);

} // namespace brell
