// The desktop's logout held while Vexa receives a program: Vexa runs on a private session bus
// where a stand-in answers for the desktop's session manager.

#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "private_vexa.h"
#include "spawned_process.h"
#include "support/file_contents.h"
#include "support/scoped_env.h"

namespace {

// The session manager's inhibitor as the desktop serves it: Inhibit answers a cookie, Uninhibit
// takes it back; every call is kept in order.
class LogoutHoldSessionManager {
public:
    // OnMethod fills one of these for each call it answers. Inhibit sets all four fields.
    // Uninhibit sets just the method and the cookie taken back, so its reason stays empty and its
    // flags stay 0.
    struct Call {
        std::string method;
        std::string reason;
        uint32_t flags = 0;
        uint32_t cookie = 0;
    };

    // Nothing is thrown when a step fails: m_Serving stays false, so a test has to check Serving()
    // before it relies on the object. The context is pushed first because GDBus delivers the calls
    // for a registered object to the context that is the thread's default at registration, and
    // ServeUntil runs exactly this one.
    explicit LogoutHoldSessionManager(const std::string& address) : m_Context(g_main_context_new()) {
        g_main_context_push_thread_default(m_Context);
        m_Connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &m_Error);
        // The destructor still runs after this return, so the context pushed above is popped
        // there.
        if (m_Connection == nullptr)
            return;
        // GDBus checks incoming arguments against these signatures before it calls OnMethod, so
        // the format strings used there must be changed together with this XML.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.gnome.SessionManager'>"
            "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
            "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&LogoutHoldSessionManager::OnMethod, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so a client that finds the name
        // on the bus also finds the object. It receives `this` as its data, which ties the
        // registration to this object's address and lifetime.
        m_Registration = g_dbus_connection_register_object(m_Connection, "/org/gnome/SessionManager",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* owned = g_dbus_connection_call_sync(
            m_Connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.gnome.SessionManager", 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
            nullptr, &m_Error);
        if (owned != nullptr) {
            m_Serving = m_Registration != 0;
            g_variant_unref(owned);
        }
    }
    // The order matters: the object is unregistered while the connection is still there, so no
    // later call reaches a destroyed manager, and the context is popped before its last reference
    // goes. The pop must happen on the constructing thread with this context on top.
    ~LogoutHoldSessionManager() {
        if (m_Connection != nullptr) {
            if (m_Registration != 0)
                g_dbus_connection_unregister_object(m_Connection, m_Registration);
            g_dbus_connection_close_sync(m_Connection, nullptr, nullptr);
            g_object_unref(m_Connection);
        }
        if (m_Error != nullptr)
            g_error_free(m_Error);
        g_main_context_pop_thread_default(m_Context);
        g_main_context_unref(m_Context);
    }

    bool Serving() const { return m_Serving; }
    std::string Error() const { return m_Error != nullptr ? m_Error->message : "no connection"; }
    const std::vector<Call>& Calls() const { return m_Calls; }
    // The cookies given and not taken back.
    const std::set<uint32_t>& Held() const { return m_Held; }

    // Serves the bus until `done` holds, or `limit` has passed (false).
    bool ServeUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        bool late = false;
        // The timer is attached to m_Context, the context iterated below, so it also wakes the
        // loop when no call arrives. Limits are whole seconds.
        GSource* timeout = g_timeout_source_new_seconds(static_cast<guint>(limit.count()));
        g_source_set_callback(
            timeout,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &late, nullptr);
        g_source_attach(timeout, m_Context);
        // Each iteration blocks until something is ready, a bus call or the timer, and `done` is
        // asked again after it. OnMethod runs inside this loop on the test's own thread, so
        // m_Calls and m_Held need no lock.
        while (!done() && !late)
            g_main_context_iteration(m_Context, TRUE);
        // The callback holds the address of the local `late`, so the source must be gone before
        // this function returns.
        g_source_destroy(timeout);
        g_source_unref(timeout);
        // Asking once more lets a condition that came true in the same iteration as the timeout
        // count as success.
        return done();
    }

private:
    static void OnMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<LogoutHoldSessionManager*>(data);
        Call call;
        call.method = method;
        if (call.method == "Inhibit") {
            const gchar* reason = nullptr;
            // The two nulls skip the first string and the first number. "&s" lends a pointer into
            // `parameters` without a copy, so the reason is copied into the call while the
            // parameters still live.
            g_variant_get(parameters, "(&su&su)", nullptr, nullptr, &reason, &call.flags);
            call.reason = reason;
            // Cookies count up from 1: the first Inhibit gets 1 and Held() becomes {1}; Uninhibit
            // with 1 empties it again.
            call.cookie = ++self.m_LastCookie;
            self.m_Held.insert(call.cookie);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.cookie));
        } else {
            // The XML declares two methods, so what is not Inhibit is Uninhibit. Erasing a cookie
            // that is not held changes nothing, but the call is recorded all the same.
            g_variant_get(parameters, "(u)", &call.cookie);
            self.m_Held.erase(call.cookie);
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        self.m_Calls.push_back(std::move(call));
    }

    GMainContext* m_Context;
    GDBusConnection* m_Connection = nullptr;
    guint m_Registration = 0;
    bool m_Serving = false;
    GError* m_Error = nullptr;
    uint32_t m_LastCookie = 0;
    std::vector<Call> m_Calls;
    std::set<uint32_t> m_Held;
};

class LogoutHoldWindowTest : public ReceivingVexaTest {};

TEST_F(LogoutHoldWindowTest, AReceiveHoldsTheLogoutWithItsReasonUntilItEnds) {
    // A session bus of the test's own that starts no service of the desktop's.
    const std::string config = folder.Join("bus.conf");
    // The temporary stream closes at the end of the statement, so the daemon started next reads a
    // complete file. The policy's allow own='*' is what lets the manager take the desktop's name.
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << folder.Join("bus")
                          << "</listen><auth>EXTERNAL</auth><policy context='default'>"
                             "<allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/><allow own='*'/>"
                             "</policy></busconfig>\n";
    int addressPipe = -1;
    SpawnedProcess bus({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"},
                       folder.Join("bus.txt"), addressPipe);
    ASSERT_TRUE(bus.Started());
    // If the daemon exits early, read returns 0, the address stays empty and the assertion below
    // prints the daemon's output.
    std::string address;
    // The daemon prints its address once it listens.
    for (char c; read(addressPipe, &c, 1) == 1 && c != '\n';)
        address += c;
    close(addressPipe);
    ASSERT_FALSE(address.empty()) << test_support::ReadFile(folder.Join("bus.txt"));
    // The manager owns its name before Vexa starts, so the first Inhibit already finds someone to
    // answer it.
    LogoutHoldSessionManager manager(address);
    ASSERT_TRUE(manager.Serving()) << manager.Error();

    const std::string sent = NumberedProgram(2000);
    const std::string document = Prepare(sent, ";idle_write=close");

    // The variables are set before the spawn so that the child inherits them. NO_AT_BRIDGE keeps
    // GTK's accessibility bridge off this bus.
    test_support::ScopedEnv busAddress("DBUS_SESSION_BUS_ADDRESS", address);
    test_support::ScopedEnv noAccessibilityBus("NO_AT_BRIDGE", std::string("1"));
    const std::string output = folder.Join("output.txt");
    SpawnedProcess vexa({program, document}, output);
    ASSERT_TRUE(vexa.Started());

    // Held while the program arrives, with the reason the desktop shows.
    ASSERT_TRUE(manager.ServeUntil([&] { return !manager.Calls().empty(); }, std::chrono::seconds(60)))
        << test_support::ReadFile(output);
    // A copy, because m_Calls can grow and move its elements during the next ServeUntil.
    const LogoutHoldSessionManager::Call held = manager.Calls().front();
    EXPECT_EQ(held.method, "Inhibit");
    EXPECT_EQ(held.reason, "Receiving O3000.NC from Lathe 1");
    EXPECT_EQ(held.flags, 1u);  // the logout
    // Let go once the program has arrived whole.
    ASSERT_TRUE(manager.ServeUntil([&] { return manager.Held().empty(); }, std::chrono::seconds(60)))
        << test_support::ReadFile(output);
    // Compared as soon as the hold is gone, with Vexa still running: a hold released before the
    // file was whole would show here.
    EXPECT_EQ(test_support::ReadFile(nc + "/O3000.NC"), sent);
    vexa.End(SIGTERM);
    EXPECT_TRUE(manager.Held().empty());
}

}  // namespace
