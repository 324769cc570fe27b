// The desktop's logout held while Vexa receives a program: Vexa runs on a private session bus
// where a stand-in answers for the desktop's session manager.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "celltree/cell_doc.h"
#include "celltree/plain_nodes.h"
#include "engine/command/protocol_header_node.h"
#include "engine/machine/machine_node.h"
#include "engine/protocol_chain_test_helpers.h"
#include "engine/run/command_run.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

std::string LogoutHoldRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A process of the test's own, ended (and reaped) with the test.
class LogoutHoldProcess {
public:
    // stdout to `output` (a file), or to a pipe whose read end `pipeOut` receives.
    LogoutHoldProcess(std::vector<std::string> args, const std::string& output, int* pipeOut = nullptr) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (pipeOut != nullptr && pipe2(fds, O_CLOEXEC) == 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        } else {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0)
            close(fds[1]);
        if (pipeOut != nullptr)
            *pipeOut = fds[0];
    }
    ~LogoutHoldProcess() { End(SIGKILL); }
    LogoutHoldProcess(const LogoutHoldProcess&) = delete;
    LogoutHoldProcess& operator=(const LogoutHoldProcess&) = delete;

    bool Started() const { return m_Pid > 0; }
    void End(int signal) {
        if (m_Pid <= 0)
            return;
        kill(m_Pid, signal);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }

private:
    pid_t m_Pid = -1;
};

// The session manager's inhibitor as the desktop serves it: Inhibit answers a cookie, Uninhibit
// takes it back; every call is kept in order.
class LogoutHoldSessionManager {
public:
    struct Call {
        std::string method;
        std::string reason;
        uint32_t flags = 0;
        uint32_t cookie = 0;
    };

    explicit LogoutHoldSessionManager(const std::string& address) : m_Context(g_main_context_new()) {
        g_main_context_push_thread_default(m_Context);
        m_Connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &m_Error);
        if (m_Connection == nullptr)
            return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.gnome.SessionManager'>"
            "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
            "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
            "</interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&LogoutHoldSessionManager::OnMethod, nullptr, nullptr, {}};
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
        GSource* timeout = g_timeout_source_new_seconds(static_cast<guint>(limit.count()));
        g_source_set_callback(
            timeout,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &late, nullptr);
        g_source_attach(timeout, m_Context);
        while (!done() && !late)
            g_main_context_iteration(m_Context, TRUE);
        g_source_destroy(timeout);
        g_source_unref(timeout);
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
            g_variant_get(parameters, "(&su&su)", nullptr, nullptr, &reason, &call.flags);
            call.reason = reason;
            call.cookie = ++self.m_LastCookie;
            self.m_Held.insert(call.cookie);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", call.cookie));
        } else {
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

class LogoutHoldWindowTest : public ::testing::Test {
protected:
    // "Cell" / "Lathe 1" / "Receive", started with the document: it receives O3000.NC from the
    // device folder through the loopback plug-in, one slow piece at a time.
    std::string WriteDocument() {
        CCellDoc doc;
        doc.OnNewDocument();
        CRootNode& root = *doc.GetRootNode();
        auto cell = std::make_unique<CCellNode>();
        cell->SetName("Cell");
        auto machine = std::make_unique<CMachineNode>();
        machine->SetName("Lathe 1");
        machine->Delay = 0;
        auto command = std::make_unique<CProtocolHeaderNode>();
        command->SetName("Receive");
        command->StartupDirectory = nc;
        command->StartupFile = "O3000.NC";
        command->StartupFlags = 0x1;  // started when the document opens
        command->SetInitialTransferFlags(kTransferReceive);
        command->AddTail(engine_test::MakeProtocolNode(engine_test::kLoop,
                                                       "dir=" + device + ";delay_ms=100;idle_write=close",
                                                       folder.Join("Protocols/") + engine_test::kLoop.file));
        machine->AddTail(std::move(command));
        cell->AddTail(std::move(machine));
        root.AddTail(std::move(cell));
        doc.AttachNodes(&root);
        const std::string path = folder.Join("Shop.zxp");
        EXPECT_TRUE(doc.OnSaveDocument(path));
        return path;
    }

    test_support::ScopedTempDir folder;
    test_support::ScopedXdgFolders xdg;
    test_support::ScopedRegistryDir registry;
    const std::string nc = folder.Join("nc");
    const std::string device = folder.Join("device");
};

TEST_F(LogoutHoldWindowTest, AReceiveHoldsTheLogoutWithItsReasonUntilItEnds) {
    // A session bus of the test's own that starts no service of the desktop's.
    const std::string config = folder.Join("bus.conf");
    std::ofstream(config) << "<busconfig><type>session</type><listen>unix:path=" << folder.Join("bus")
                          << "</listen><auth>EXTERNAL</auth><policy context='default'>"
                             "<allow send_destination='*' eavesdrop='true'/><allow eavesdrop='true'/><allow own='*'/>"
                             "</policy></busconfig>\n";
    int addressPipe = -1;
    LogoutHoldProcess bus({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"},
                          folder.Join("bus.txt"), &addressPipe);
    ASSERT_TRUE(bus.Started());
    std::string address;
    // The daemon prints its address once it listens.
    for (char c; read(addressPipe, &c, 1) == 1 && c != '\n';)
        address += c;
    close(addressPipe);
    ASSERT_FALSE(address.empty()) << LogoutHoldRead(folder.Join("bus.txt"));
    LogoutHoldSessionManager manager(address);
    ASSERT_TRUE(manager.Serving()) << manager.Error();

    std::filesystem::create_directories(nc);
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(folder.Join("Protocols"));
    const std::string program = folder.Join("Vexa");
    std::filesystem::copy_file(VEXA_PROGRAM_PATH, program);
    std::filesystem::copy_file(std::string(VEXA_TEST_PLUGIN_DIR) + "/" + engine_test::kLoop.file,
                               folder.Join("Protocols/") + engine_test::kLoop.file);
    std::string sent;
    for (int i = 1; i <= 2000; ++i)
        sent += "N" + std::to_string(i * 10) + " G01 X" + std::to_string(i % 500) + ".125 Y-12.5 F300\n";
    std::ofstream(device + "/O3000.NC", std::ios::binary) << sent;
    const std::string document = WriteDocument();

    test_support::ScopedEnv busAddress("DBUS_SESSION_BUS_ADDRESS", address);
    test_support::ScopedEnv noAccessibilityBus("NO_AT_BRIDGE", std::string("1"));
    const std::string output = folder.Join("output.txt");
    LogoutHoldProcess vexa({program, document}, output);
    ASSERT_TRUE(vexa.Started());

    // Held while the program arrives, with the reason the desktop shows.
    ASSERT_TRUE(manager.ServeUntil([&] { return !manager.Calls().empty(); }, std::chrono::seconds(60)))
        << LogoutHoldRead(output);
    const LogoutHoldSessionManager::Call held = manager.Calls().front();
    EXPECT_EQ(held.method, "Inhibit");
    EXPECT_EQ(held.reason, "Receiving O3000.NC from Lathe 1");
    EXPECT_EQ(held.flags, 1u);  // the logout
    // Let go once the program has arrived whole.
    ASSERT_TRUE(manager.ServeUntil([&] { return manager.Held().empty(); }, std::chrono::seconds(60)))
        << LogoutHoldRead(output);
    EXPECT_EQ(LogoutHoldRead(nc + "/O3000.NC"), sent);
    vexa.End(SIGTERM);
    EXPECT_TRUE(manager.Held().empty());
}

}  // namespace
