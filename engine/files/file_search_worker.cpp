/*
 * Builds one glob pattern from the folder, mask and extension lists, walks it on a separate thread
 * and hands out the matches after the walk has ended. The calls go Setup, Start, GetStatus until
 * it no longer answers 231, then NextResult. Worker and thread both own the shared State, so the
 * thread can outlive the worker and still have its pattern and glob list. The done event is the
 * hand-over point: GetStatus and NextResult read the matches only once it is set.
 */
#include "engine/files/file_search_worker.h"

#include <atomic>
#include <mutex>

#include "foundation/file_utils.h"
#include "foundation/path_utils.h"
#include "foundation/trace_log.h"
#include "platform/worker_thread.h"

namespace {

// "*.nc", ".nc" and "nc" all give "nc"; empty entries are dropped.
std::vector<std::string> NormalizedExtensions(const std::string& text) {
    std::vector<std::string> list;
    ParseExtensionList(text, list);
    std::vector<std::string> out;
    for (auto& e : list) {
        // ParseExtensionList gives "*.iso" a dot of its own (".*.iso"): drop every leading '*' and '.'.
        e.erase(0, e.find_first_not_of("*."));
        // An entry of nothing but '*' and '.', such as "*.*", is empty by now; kept, it would turn
        // into the mask "*" in Setup.
        if (!e.empty())
            out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

struct CFileSearchWorker::State {
    // Manual reset, because several methods test it after the end and none of them may use it up.
    platform::Event done{platform::EventReset::Manual, false};
    std::string pattern;
    FileGlobList glob;
    std::atomic<uint32_t> result{kFileSearchNothing};
    std::atomic<bool> abort{false};

    // The callbacks reach the command only through this gate; Detach closes it for good.
    std::mutex gate;
    bool detached = false;
    SearchCallbacks userCallbacks;
    SearchCallbacks gatedCallbacks;

    // Holds the gate during the callback, so Detach waits for a callback in progress, though not
    // for the walk. A callback must therefore not destroy its own worker: the mutex is not
    // recursive. After Detach the answer is true without touching userData; a null callback
    // answers false.
    static bool Forward(State* state, bool (*callback)(void*)) {
        std::lock_guard<std::mutex> lock(state->gate);
        if (state->detached)
            return true;
        return callback != nullptr && callback(state->userCallbacks.userData);
    }
    static bool OnFile(void* self) {
        auto* state = static_cast<State*>(self);
        return Forward(state, state->userCallbacks.onFile);
    }
    static bool OnFolder(void* self) {
        auto* state = static_cast<State*>(self);
        return Forward(state, state->userCallbacks.onFolder);
    }
    void Detach() {
        // Set before taking the gate, so the walk can see the request even while Detach still
        // waits for a running callback.
        abort.store(true);
        std::lock_guard<std::mutex> lock(gate);
        detached = true;
    }
};

CFileSearchWorker::CFileSearchWorker() : m_State(std::make_shared<State>()) {}

CFileSearchWorker::~CFileSearchWorker() { m_State->Detach(); }

uint32_t CFileSearchWorker::Setup(const std::string& folder, const std::string& mask,
                                  const std::string& defaultExtensions, const std::string& excludeExtensions,
                                  bool subfolders) {
    const auto defaults = NormalizedExtensions(defaultExtensions);
    for (const auto& e : defaults)
        m_State->glob.AddIncludePattern("*" + e);
    for (const auto& e : NormalizedExtensions(excludeExtensions))
        m_State->glob.AddExcludePattern("*" + e);

    std::string pattern;
    if (!mask.empty()) {
        pattern = JoinPath(folder, mask);
        if (!IsDirectory(pattern)) {
            if (subfolders)
                pattern = JoinPath(JoinPath(folder, "**/"), mask);
            if (mask.find('.') == std::string::npos && !defaults.empty())
                pattern += ".*";
        } else if (subfolders) {
            pattern = JoinPath(pattern, "**/");
        }
    } else {
        pattern = subfolders ? JoinPath(folder, "**/") : folder;
    }
    m_State->pattern = std::move(pattern);
    return 0;
}

bool CFileSearchWorker::Start(const SearchCallbacks& callbacks) {
    auto state = m_State;
    state->userCallbacks = callbacks;
    // A raw pointer, as a shared one stored inside State would keep it alive forever; the thread's
    // lambda holds the owning copy.
    state->gatedCallbacks.userData = state.get();
    state->gatedCallbacks.onFile = &State::OnFile;
    state->gatedCallbacks.onFolder = &State::OnFolder;
    state->gatedCallbacks.cancelEvent = callbacks.cancelEvent;
    state->glob.SetCallbacks(&state->gatedCallbacks);

    platform::WorkerThreadOptions options;
    options.stackSize = kFileSearchStackSize;
    options.name = "file search";
    platform::WorkerThread thread;
    const uint32_t created = thread.Create(
        [state](const platform::Event&) -> uint32_t {
            uint32_t result = kFileSearchNothing;
            try {
                if (!state->pattern.empty()) {
                    // The walk stops at kMaxGlobPattern characters of the pattern.
                    if (state->glob.Match(state->pattern, &state->abort) == GlobResult::TooDeep)
                        result = kFileSearchOverflow;
                    else
                        result = kFileSearchFound;
                }
            } catch (...) {
                // Out of memory in a huge tree and the like: no match of this search is used.
                WriteTrace("File search ended by an exception");
                result = kFileSearchOverflow;
            }
            // Stored before the event is set, so whoever sees done also sees the final result.
            state->result.store(result);
            state->done.Set();
            return 0;
        },
        options);
    if (created != 0) {
        state->glob.SetCallbacks(nullptr);
        return false;
    }
    // Must come before Resume: a short search could end at once, and a later reset would wipe out
    // its end signal.
    state->done.Reset();
    if (!thread.Resume())
        return false;
    thread.Abandon();  // the thread ends on its own; its state is shared
    return true;
}

uint32_t CFileSearchWorker::GetStatus(bool wait) {
    if (wait)
        m_State->done.Wait();
    else if (!m_State->done.IsSet())
        return kFileSearchRunning;
    m_State->glob.SetCallbacks(nullptr);
    // Each call after the end rewinds, so polling between NextResult calls would hand out the
    // first match again.
    m_Cursor = 0;
    const uint32_t result = m_State->result.load();
    if (result == kFileSearchOverflow)
        return kFileSearchOverflow;
    // The thread stores 0 for any walk that ended normally, even without a match; the list decides
    // between 0 and 2.
    return m_State->glob.Matches().empty() ? kFileSearchNothing : kFileSearchFound;
}

uint32_t CFileSearchWorker::NextResult(std::string& text) {
    const auto& matches = m_State->glob.Matches();
    // The event is tested first because the thread may still be adding matches until then.
    if (!m_State->done.IsSet() || m_Cursor >= matches.size())
        return kFileSearchNothing;
    text = matches[m_Cursor++];
    return 0;
}

const std::string& CFileSearchWorker::Pattern() const { return m_State->pattern; }
const FileGlobList& CFileSearchWorker::Glob() const { return m_State->glob; }
size_t CFileSearchWorker::MatchCount() const { return m_State->done.IsSet() ? m_State->glob.Matches().size() : 0; }
platform::Event CFileSearchWorker::DoneEvent() const { return m_State->done; }
