/*
 * Takes a child of a lent token, or else a fresh token that its own Ctrl-C watch cancels.
 */
#include "brell/app/CancelScope.h"

#include "brell/app/AppContext.h"

namespace brell {

CancelScope::CancelScope(const AppContext& context) : token_(context.cancel ? context.cancel->child() : CancelToken()) {
    if (!context.cancel) {
        interrupt_.emplace(token_);
    }
}

} // namespace brell
