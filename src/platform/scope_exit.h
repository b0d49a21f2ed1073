#pragma once
// Runs a piece of code when the scope it was made in ends, however it ends: for giving back what is no handle of
// its own (a drawing context's earlier object, a state put back).
//   const ScopeExit restore([&] { SelectObject(dc, previous); });

#include <utility>

namespace ruvelta {

template <typename Action>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() { action_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action action_;
};

}  // namespace ruvelta
