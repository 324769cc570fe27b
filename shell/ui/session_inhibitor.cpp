#include "shell/ui/session_inhibitor.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

struct CSessionInhibitor::State {
    // False once the inhibitor object is gone: a reply still arriving then only lets its hold go.
    bool alive = true;
    bool connecting = false;
    // No bus, or no session manager on it: nothing more is tried.
    bool unavailable = false;
    GDBusConnection* connection = nullptr;
    bool callPending = false;
    std::string wanted;
    std::string asked;  // the reason of the Inhibit call under way
    bool held = false;
    std::string heldReason;
    uint32_t cookie = 0;

    ~State() {
        if (connection != nullptr)
            g_object_unref(connection);
    }
};

namespace {

using InhibitorState = std::shared_ptr<CSessionInhibitor::State>;

constexpr const char* kSessionManagerName = "org.gnome.SessionManager";
constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
constexpr uint32_t kInhibitLogout = 1;

// GLib would start a bus of its own (autolaunch) when none is named: the program must not.
bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && *runtime != '\0' && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

// The state travels with each call, so a reply after the inhibitor is gone finds it still there.
gpointer CarryInhibitorState(const InhibitorState& state) { return new InhibitorState(state); }

InhibitorState TakeInhibitorState(gpointer data) {
    auto* carried = static_cast<InhibitorState*>(data);
    InhibitorState state = *carried;
    delete carried;
    return state;
}

void AdvanceInhibit(const InhibitorState& state);

void CallSessionManager(const InhibitorState& state, const char* method, GVariant* parameters,
                        const GVariantType* replyType, GAsyncReadyCallback done) {
    state->callPending = true;
    g_dbus_connection_call(state->connection, kSessionManagerName, kSessionManagerPath, kSessionManagerName, method,
                           parameters, replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, done,
                           CarryInhibitorState(state));
}

void OnUninhibited(GObject* source, GAsyncResult* result, gpointer data) {
    const InhibitorState state = TakeInhibitorState(data);
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr))
        g_variant_unref(reply);
    // A cookie the manager no longer knows is let go as well.
    state->callPending = false;
    state->held = false;
    state->heldReason.clear();
    AdvanceInhibit(state);
}

void OnInhibited(GObject* source, GAsyncResult* result, gpointer data) {
    const InhibitorState state = TakeInhibitorState(data);
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    state->callPending = false;
    if (reply == nullptr) {
        state->unavailable = true;
        return;
    }
    uint32_t cookie = 0;
    g_variant_get(reply, "(u)", &cookie);
    g_variant_unref(reply);
    // The new hold is in place before the one it replaces goes: the logout is never free between.
    if (state->held)
        g_dbus_connection_call(state->connection, kSessionManagerName, kSessionManagerPath, kSessionManagerName,
                               "Uninhibit", g_variant_new("(u)", state->cookie), nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    state->held = true;
    state->cookie = cookie;
    state->heldReason = state->asked;
    AdvanceInhibit(state);
}

// One call at a time, towards what is wanted now; a gone inhibitor only lets its hold go.
void AdvanceInhibit(const InhibitorState& state) {
    if (state->connection == nullptr || state->callPending || state->unavailable)
        return;
    const std::string wanted = state->alive ? state->wanted : std::string();
    if (wanted.empty()) {
        if (state->held)
            CallSessionManager(state, "Uninhibit", g_variant_new("(u)", state->cookie), nullptr, OnUninhibited);
        return;
    }
    if (state->held && state->heldReason == wanted)
        return;
    state->asked = wanted;
    CallSessionManager(state, "Inhibit", g_variant_new("(susu)", "Vexa", 0u, wanted.c_str(), kInhibitLogout),
                       G_VARIANT_TYPE("(u)"), OnInhibited);
}

void OnBusReady(GObject*, GAsyncResult* result, gpointer data) {
    const InhibitorState state = TakeInhibitorState(data);
    state->connecting = false;
    state->connection = g_bus_get_finish(result, nullptr);
    if (state->connection == nullptr) {
        state->unavailable = true;
        return;
    }
    AdvanceInhibit(state);
}

}  // namespace

CSessionInhibitor::CSessionInhibitor() : m_State(std::make_shared<State>()) {
    if (!SessionBusNamed())
        m_State->unavailable = true;
}

CSessionInhibitor::~CSessionInhibitor() {
    m_State->alive = false;
    AdvanceInhibit(m_State);
}

void CSessionInhibitor::Hold(const std::string& reason) {
    State& state = *m_State;
    if (state.unavailable || state.wanted == reason)
        return;
    state.wanted = reason;
    if (state.connection == nullptr) {
        // The bus is reached when there is first something to hold.
        if (!state.connecting && !reason.empty()) {
            state.connecting = true;
            g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnBusReady, CarryInhibitorState(m_State));
        }
        return;
    }
    AdvanceInhibit(m_State);
}
