#pragma once
// How one long call of a command is stopped: by Ctrl-C when the command runs from a
// terminal, or by the program it runs inside when that program lends a token of its own
// (brell web cancels it when the page stops waiting). Ctrl-C is watched only while the
// scope lives, and never inside such a program, whose own Ctrl-C handling stays as it is
// and where several calls may run at once.
//
// One per call, on the stack; not copyable; throws nothing but std::bad_alloc.
#include <optional>

#include "platform/CancelToken.h"
#include "platform/InterruptWatch.h"

namespace brell {

class AppContext;

class CancelScope {
public:
    explicit CancelScope(const AppContext& context);
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

    // The token the call is given.
    const CancelToken& token() const { return token_; }
    // True once the call was asked to stop (Ctrl-C, or the lending program).
    bool stopped() const { return token_.cancelled(); }

private:
    CancelToken token_;
    std::optional<InterruptWatch> interrupt_;
};

} // namespace brell
