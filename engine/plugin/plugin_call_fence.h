#pragma once
// The fence a thread puts around its calls into plug-ins. A thread blocked in a plug-in call may
// be abandoned (a forced end of its run, its command deleted, the document closed). While it is
// inside the call it holds nothing of the host's, so the host can go on without it; when the
// call returns, the fence decides whether the thread may go on. If not, it throws
// PluginCallAbandoned, which unwinds the thread to its body without touching shared state on
// the way: every catch-all between a plug-in call and a thread body lets it through.
//
// Threads without a fence (the GUI thread, tests) call plug-ins directly.
#include <exception>
#include <type_traits>
#include <utility>

// Thrown on a thread whose plug-in call returned after the thread was let go.
struct PluginCallAbandoned {};

class IPluginCallFence {
public:
    virtual ~IPluginCallFence() = default;
    // The thread gives up its hold on shared state before a plug-in call.
    virtual void Leave() = 0;
    // Takes the hold back after the call; throws PluginCallAbandoned when the thread was let go.
    virtual void Enter() = 0;
};

// The fence of the calling thread; null on threads without one.
IPluginCallFence* CurrentPluginCallFence();

// Installs a fence for the calling thread for the scope.
class ScopedPluginCallFence {
public:
    explicit ScopedPluginCallFence(IPluginCallFence* fence);
    ~ScopedPluginCallFence();
    ScopedPluginCallFence(const ScopedPluginCallFence&) = delete;
    ScopedPluginCallFence& operator=(const ScopedPluginCallFence&) = delete;

private:
    IPluginCallFence* m_Previous;
    int m_PreviousDepth;
};

namespace plugin_fence_detail {
// How deep the calling thread is in fenced calls; only the outermost leaves and enters.
int& Depth();
}  // namespace plugin_fence_detail

// Runs call outside the calling thread's fence. What call throws is thrown again after the
// fence was entered again (so an abandoned thread never carries it into shared state).
template <typename Call>
auto CallOutsidePluginFence(Call&& call) -> decltype(call()) {
    IPluginCallFence* fence = CurrentPluginCallFence();
    int& depth = plugin_fence_detail::Depth();
    const bool outermost = fence != nullptr && depth == 0;
    if (outermost)
        fence->Leave();
    ++depth;
    std::exception_ptr error;
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
        try {
            call();
        } catch (...) {
            error = std::current_exception();
        }
        --depth;
        if (outermost)
            fence->Enter();
        if (error)
            std::rethrow_exception(error);
    } else {
        Result result{};
        try {
            result = call();
        } catch (...) {
            error = std::current_exception();
        }
        --depth;
        if (outermost)
            fence->Enter();
        if (error)
            std::rethrow_exception(error);
        return result;
    }
}
