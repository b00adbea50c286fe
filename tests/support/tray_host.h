#pragma once
// A tray host on the tests' session bus, as a desktop panel provides: it owns the
// StatusNotifierWatcher name and accepts every item, so that the studio's tray icon is shown.
// It answers on its own thread and connection, whether or not a test turns the GTK loop, and
// stays for the rest of the program: an indicator whose host goes away falls back to an
// old-style status icon. Add it after the DisplaySession, which starts the bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace brevonix::testing {

class TrayHost : public ::testing::Environment {
public:
    void SetUp() override {
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address) GTEST_SKIP() << "no session bus";
        std::promise<bool> owned;
        std::future<bool> ready = owned.get_future();
        std::thread([bus_address = std::string(address), owned = std::move(owned)]() mutable {
            serve(bus_address, owned);
        }).detach();
        ASSERT_EQ(ready.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the tray host did not start";
        ASSERT_TRUE(ready.get()) << "the tray host could not own its name";
    }

private:
    static constexpr const char* kInterface = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)XML";

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer) {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                            gpointer) {
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }

    static void serve(const std::string& address, std::promise<bool>& owned) {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kInterface, nullptr) : nullptr;
        static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
        if (!node || !g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                        nullptr, nullptr, nullptr)) {
            owned.set_value(false);
            return;
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        guint32 result = 0;
        if (reply) {
            g_variant_get(reply, "(u)", &result);
            g_variant_unref(reply);
        }
        owned.set_value(result == 1 /* primary owner */);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    }
};

}  // namespace brevonix::testing
