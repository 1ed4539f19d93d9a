#include "BrellCore/connector/ConnectorMemory.h"

#include "BrellMemory/db/MemoryKey.h"

namespace brell {

MemoryStore* ConnectorMemory::store() {
    if (!store_) {
        store_ = MemoryStore::openReadOnly(path_);
    }
    return store_.get();
}

bool ConnectorMemory::locked() {
    if (store_ || !MemoryKey::databaseIsEncrypted(path_)) {
        return false;
    }
    try {
        (void)MemoryKey::forDatabase(path_);
        return false;
    } catch (const std::exception&) {
        return true; // no key, a wrong one or an unreadable key file: the memory stays closed
    }
}

} // namespace brell
