#include "shell/gtk/gtk_shell.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "app/embedded_assets.h"
#include "common/errors.h"
#include "common/random_hex.h"
#include "core/app_menu.h"
#include "core/dispatcher.h"
#include "core/shared_state.h"
#include "shell/app_origin.h"
#include "shell/bridge_script.h"
#include "shell/desktop_window.h"
#include "shell/gtk/callback_guard.h"
#include "shell/gtk/clipboard_reader.h"
#include "shell/gtk/clipboard_writer.h"
#include "shell/gtk/file_dialogs.h"
#include "shell/gtk/file_drop.h"
#include "platform/restart.h"
#include "shell/gtk/gtk_shell_internal.h"
#include "shell/gtk/native_menus.h"
#include "shell/gtk/tray_icon.h"

extern "C" void brevonix_register_resource(void);

namespace brevonix::shell {

namespace {

constexpr const char* kBridgeHandler = "brevonix";
constexpr int kWidth = 1380, kHeight = 880;
constexpr int kMinWidth = 1000, kMinHeight = 640;

std::string json_text(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

// The injected script: the interface's globals, talking to the script message handler. The
// secret stays inside this closure; a frame without it (a plug-in page, a preview) is refused.
std::string gtk_bridge_script(const std::string& secret) {
    std::string s = "(() => {\n  const SECRET = " + json_text(secret) + ";\n";
    s += R"JS(  const handler = window.webkit && window.webkit.messageHandlers
    ? window.webkit.messageHandlers.)JS";
    s += kBridgeHandler;
    s += R"JS( : undefined;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const post = (text) => handler
    ? handler.postMessage(text)
    : Promise.reject("ShellError: the command bridge is not available");
)JS";
    s += bridge_script("    return post(stringify({ cmd, args, secret: SECRET })).then((text) => parse(text));", "", "window");
    s += "})();\n";
    return s;
}

void register_resources() {
    static bool done = [] {
        brevonix_register_resource();
        return true;
    }();
    (void)done;
}

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// One pending answer to the page: the reply object and the script context it belongs to.
struct Reply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

void answer(Reply* r, bool ok, const std::string& text) {
    std::string body;
    if (ok) {
        body = "{\"ok\":true,\"value\":" + text + "}";
    } else {
        body = "{\"ok\":false,\"error\":";
        append_json_string(body, text);
        body += "}";
    }
    JSCValue* value = jsc_value_new_string(r->context, body.c_str());
    webkit_script_message_reply_return_value(r->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(r->reply);
    g_object_unref(r->context);
    delete r;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
    at_c_boundary("a call from the page",
                  [&] { static_cast<GtkShell::Impl*>(data)->handle_bridge_message(value, reply); });
    return TRUE;
}

void finish_request_with_error(WebKitURISchemeRequest* request, gint code, const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Throws only before the request is finished.
void serve_interface_file(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const app::EmbeddedAsset* asset = resolve_interface_asset(path ? path : "/");
    if (!asset) {
        finish_request_with_error(request, G_IO_ERROR_NOT_FOUND, "The interface is missing from this build");
        return;
    }
    std::string body;
    try {
        body = app::inflate_asset(*asset);
    } catch (const std::exception& e) {
        finish_request_with_error(request, G_IO_ERROR_INVALID_DATA, e.what());
        return;
    }
    std::string policy;
    if (asset->path == kPreviewHostPath)
        policy = preview_host_content_policy();
    else if (asset->path.ends_with(".html"))
        policy = interface_content_policy(generate_random_hex(16));
    // The view takes the content type as a bare media type: with its parameters ("; charset=")
    // a stylesheet's type is not "text/css", and under nosniff the page would lose its styles.
    // The full type, charset included, travels in the headers.
    const std::string full_type(asset->mime);
    const std::string media_type = full_type.substr(0, full_type.find(';'));

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    auto size = static_cast<gint64>(body.size());
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    soup_message_headers_replace(headers, "Content-Type", full_type.c_str());
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    at_c_boundary("serving the interface", [&] {
        try {
            serve_interface_file(request);
        } catch (const std::exception& e) {
            finish_request_with_error(request, G_IO_ERROR_FAILED, e.what());
        }
    });
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Refused unless the check below lets it through: a failed check must not open a page.
    bool refuse = true;
    at_c_boundary("checking a navigation", [&] {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return;
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!navigation_allowed(uri ? uri : "")) return;
        }
        refuse = false;
    });
    if (!refuse) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<GtkShell::Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED || impl->page_loaded) return;
    impl->page_loaded = true;
    at_c_boundary("handing the first launch's links to the page", [&] {
        if (impl->options.on_page_loaded) impl->options.on_page_loaded();
    });
}

gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
    auto* impl = static_cast<GtkShell::Impl*>(data);
    bool hide = false;
    at_c_boundary("closing the window", [&] { hide = impl->closing_hides_window(); });
    if (!hide) return FALSE;
    gtk_widget_hide(window);
    return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<GtkShell::Impl*>(data);
    impl->window_alive = false;
    impl->window = nullptr;
    impl->view = nullptr;
    impl->menu_bar = nullptr;
    impl->drop.reset();
    at_c_boundary("ending after the window closed", [&] { impl->self.request_exit(0); });
}

gboolean on_focus_in(GtkWidget* window, GdkEvent*, gpointer data) {
    gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    auto* impl = static_cast<GtkShell::Impl*>(data);
    at_c_boundary("telling of the window's focus", [&] {
        if (impl->options.on_main_window_focus) impl->options.on_main_window_focus(true);
    });
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<GtkShell::Impl*>(data);
    at_c_boundary("telling of the window's focus", [&] {
        if (impl->options.on_main_window_focus) impl->options.on_main_window_focus(false);
    });
    return FALSE;
}

}  // namespace

void post_to_gtk(std::function<void()> task) {
    using Task = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
            at_c_boundary("a task on the window's thread", [d] { (*static_cast<Task*>(d))(); });
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer d) { delete static_cast<Task*>(d); });
}

GtkShell::Impl::Impl(GtkShell& s, SharedState& st, Options o)
    : self(s), state(st), options(std::move(o)), bridge_secret(generate_random_hex(24)) {
    g_set_prgname("brevonix");
    if (!gtk_init_check(nullptr, nullptr)) throw DisplayUnavailable("cannot open the display");
    g_set_application_name("Brevonix");
    register_resources();
    // After the activation has run its course: the handling may rebuild the menus, and with
    // them the item being activated.
    menu_actions.on_item = [this](const std::string& id) {
        post_to_gtk([weak = weak_from_this(), id] {
            if (auto m = weak.lock()) app_menu::dispatch_menu_event(m->self, m->state, id);
        });
    };
    menu_actions.on_standard = [this](app_menu::StandardItem item) { on_standard_item(item); };
}

bool GtkShell::Impl::closing_hides_window() const {
    // Hidden without a tray icon to bring it back, the window would leave a studio running out
    // of reach: it closes as any window does.
    if (!tray || !tray->shown()) return false;
    return state.read([](const SharedCoreState& s) { return s.close_to_tray; });
}

GtkShell::Impl::~Impl() {
    drop.reset();
    if (tray) tray->detach();
    if (window) {
        g_signal_handlers_disconnect_by_data(window, this);
        gtk_widget_destroy(GTK_WIDGET(window));
    }
    if (accel) g_object_unref(accel);
    if (loop) g_main_loop_unref(loop);
}

void GtkShell::Impl::on_gtk(std::function<void(Impl&)> task) {
    if (on_gtk_thread()) {
        task(*this);
        return;
    }
    post_to_gtk([weak = weak_from_this(), task = std::move(task)] {
        if (auto m = weak.lock()) task(*m);
    });
}

void GtkShell::Impl::create_web_view() {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.web_data_dir.c_str(), "base-cache-directory", options.web_cache_dir.c_str(),
        nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    std::string scheme(kInterfaceScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, nullptr);
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                     G_CALLBACK(on_bridge_message), this);
    // Only the interface's own top frame gets the globals (and with them the secret).
    std::string allowed = scheme + "://*/*";
    const gchar* allow_list[] = {allowed.c_str(), nullptr};
    std::string script = gtk_bridge_script(bridge_secret);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    // Without a GPU the view would composite through Mesa's software rasteriser, which is slower
    // to first paint and to scroll than drawing without compositing.
    if (!gpu_render_node_present())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The page paints its own opaque background; this only avoids a white flash before it.
    GdkRGBA canvas{0x1a / 255.0, 0x1a / 255.0, 0x1c / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &canvas);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    drop = std::make_unique<FileDrop>(GTK_WIDGET(view), [this](std::string_view event, codec::json payload) {
        self.emit(event, payload);
    });
}

void GtkShell::Impl::create_window() {
    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_default_size(window, kWidth, kHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/app/brevonix/icons/brevonix.png", nullptr)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
    accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window, accel);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    menu_bar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    create_web_view();
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    window_alive = true;
}

void GtkShell::Impl::install_menus(const app_menu::MenuSnapshot& snapshot) {
    if (menu_bar) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu_bar));
        for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
        g_list_free(children);
        auto items = app_menu::without_macos_only_items(app_menu::build_native_app_menu(snapshot));
        fill_menu_shell(GTK_MENU_SHELL(menu_bar), items, &menu_actions, accel);
        gtk_widget_show_all(menu_bar);
    }
    if (tray) {
        tray->set_menu(app_menu::build_tray_menu(snapshot));
        tray->set_tooltip(app_menu::tray_tooltip(snapshot.language));
    }
    if (window) gtk_window_set_title(window, app_menu::main_window_title(snapshot.language).c_str());
}

void GtkShell::Impl::on_standard_item(app_menu::StandardItem item) {
    using S = app_menu::StandardItem;
    if (!window) return;
    switch (item) {
    case S::Cut: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_CUT); break;
    case S::Copy: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_COPY); break;
    case S::Paste: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_PASTE); break;
    case S::SelectAll: webkit_web_view_execute_editing_command(view, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case S::Minimize: gtk_window_iconify(window); break;
    case S::Maximize:
        if (gtk_window_is_maximized(window))
            gtk_window_unmaximize(window);
        else
            gtk_window_maximize(window);
        break;
    default: break;
    }
}

void GtkShell::Impl::handle_bridge_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // This function answers the reply until it hands it to a dialog or a command.
    Reply* pending =
        new Reply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    auto respond = [&pending](bool ok, const std::string& text) { answer(std::exchange(pending, nullptr), ok, text); };
    try {
        codec::json call;
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            try {
                call = codec::json::parse(text);
            } catch (const std::exception&) {
                call = nullptr;
            }
            g_free(text);
        }
        if (!call.is_object() || !call.contains("secret") || !call["secret"].is_string() ||
            !same_secret(call["secret"].get_ref<const std::string&>(), bridge_secret)) {
            respond(false, "ShellError: the command bridge does not answer this frame");
            return;
        }
        if (!call.contains("cmd") || !call["cmd"].is_string()) {
            respond(false, "ShellError: malformed bridge call");
            return;
        }
        std::string cmd = call["cmd"].get<std::string>();
        codec::json args = call.contains("args") && !call["args"].is_null() ? call["args"] : codec::json::object();

        if (cmd.starts_with("shell:")) {
            if (cmd != "shell:open_file_dialog" && cmd != "shell:save_file_dialog") {
                respond(false, app::not_found_text(cmd));
                return;
            }
            if (!shell_request_granted("main", cmd)) {
                respond(false, "ShellError: " + cmd + " is not allowed in this window");
                return;
            }
            FileDialogRequest request;
            try {
                request = parse_file_dialog_request(cmd == "shell:save_file_dialog", args);
            } catch (const std::exception& e) {
                respond(false, std::string("ShellError: ") + e.what());
                return;
            }
            show_file_dialog(window, request,
                             [r = std::exchange(pending, nullptr)](bool ok, std::string text) { answer(r, ok, text); });
            return;
        }

        Reply* r = std::exchange(pending, nullptr);
        bool known = false;
        try {
            known = dispatcher->dispatch(cmd, std::move(args), [gtk = gtk_thread, r](app::CommandOutcome outcome) {
                // Asynchronous commands finish on the blocking pool; WebKit is touched on its own thread.
                if (std::this_thread::get_id() == gtk)
                    answer(r, outcome.ok, outcome.text);
                else
                    post_to_gtk([r, outcome = std::move(outcome)] { answer(r, outcome.ok, outcome.text); });
            });
        } catch (const std::exception&) {
            // The command was not started: the answer is still ours to give.
            pending = r;
            throw;
        }
        if (!known) answer(r, false, app::not_found_text(cmd));
    } catch (const std::exception& e) {
        if (pending) respond(false, std::string("ShellError: ") + e.what());
    }
}

void GtkShell::Impl::emit_now(const std::string& script) {
    if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

GtkShell::GtkShell(SharedState& state, Options options)
    : impl_(std::make_shared<Impl>(*this, state, std::move(options))) {}

GtkShell::~GtkShell() = default;

void GtkShell::start(app::Dispatcher& dispatcher) {
    Impl& m = *impl_;
    m.dispatcher = &dispatcher;
    m.clipboard = make_gtk_clipboard_reader();
    m.clipboard_writer = make_gtk_clipboard_writer();
    m.create_window();
    // The web processes start with the load: before the menus and the tray are built.
    webkit_web_view_load_uri(m.view, std::string(kInterfaceEntry).c_str());
    m.tray = &TrayIcon::for_process(m.options.runtime_dir / "icons");
    m.tray->attach(&m.menu_actions);
    app_menu::MenuSnapshot snapshot =
        m.state.read([](const SharedCoreState& s) { return app_menu::build_menu_snapshot_locked(s); });
    m.install_menus(snapshot);
    gtk_widget_show_all(GTK_WIDGET(m.window));
}

int GtkShell::run() {
    Impl& m = *impl_;
    if (!m.loop) m.loop = g_main_loop_new(nullptr, FALSE);
    {
        std::lock_guard lock(m.exit_mu);
        if (m.exit_code) return *m.exit_code;
    }
    g_main_loop_run(m.loop);
    std::lock_guard lock(m.exit_mu);
    return m.exit_code.value_or(0);
}

void GtkShell::run_while(const std::function<bool()>& waiting) {
    struct Wait {
        Impl& m;
        const std::function<bool()>& waiting;
        GMainLoop* loop;
        bool go_on() {
            {
                std::lock_guard lock(m.exit_mu);
                if (m.exit_code) return false;
            }
            return waiting();
        }
    } wait{*impl_, waiting, g_main_loop_new(nullptr, FALSE)};
    if (wait.go_on()) {
        g_timeout_add(10, [](gpointer d) -> gboolean {
            auto* w = static_cast<Wait*>(d);
            bool go_on = false;
            at_c_boundary("waiting for the program to be ready", [&] { go_on = w->go_on(); });
            if (go_on) return G_SOURCE_CONTINUE;
            g_main_loop_quit(w->loop);
            return G_SOURCE_REMOVE;
        }, &wait);
        g_main_loop_run(wait.loop);
    }
    g_main_loop_unref(wait.loop);
}

void GtkShell::run_on_main(std::function<void()> task) {
    impl_->on_gtk([task = std::move(task)](Impl&) { task(); });
}

void GtkShell::emit(std::string_view event, const codec::json& payload) {
    std::string script = "(() => { const b = window.__BREVONIX_INTERNALS__;\n"
                         "if (b && typeof b.emit === \"function\") b.emit(" +
                         json_text(event) + ", " + payload.dump(-1, ' ', false, codec::json::error_handler_t::replace) +
                         "); })();";
    // Always queued, also on the GTK thread: events then reach the page in the order they
    // were emitted, whichever thread emitted them.
    post_to_gtk([weak = std::weak_ptr<Impl>(impl_), script = std::move(script)] {
        if (auto m = weak.lock()) m->emit_now(script);
    });
}

bool GtkShell::has_main_window() const { return impl_->window_alive; }

std::shared_ptr<platform::ClipboardReader> GtkShell::clipboard_reader() const { return impl_->clipboard; }

std::shared_ptr<platform::CompoundClipboardWriter> GtkShell::clipboard_writer() const {
    return impl_->clipboard_writer;
}

void GtkShell::show_main_window() {
    impl_->on_gtk([](Impl& m) {
        if (!m.window) return;
        gtk_widget_show(GTK_WIDGET(m.window));
        gtk_window_deiconify(m.window);
        gtk_window_present(m.window);
    });
}

void GtkShell::set_always_on_top(bool pinned) {
    if (!impl_->window_alive) throw std::runtime_error("主窗口不可用");
    impl_->on_gtk([pinned](Impl& m) {
        if (m.window) gtk_window_set_keep_above(m.window, pinned);
    });
}

void GtkShell::set_window_title(const std::string& title) {
    impl_->on_gtk([title](Impl& m) {
        if (m.window) gtk_window_set_title(m.window, title.c_str());
    });
}

void GtkShell::request_exit(int code) {
    {
        std::lock_guard lock(impl_->exit_mu);
        if (!impl_->exit_code) impl_->exit_code = code;
    }
    // Queued rather than called: the loop may not be running yet when the request comes.
    post_to_gtk([weak = std::weak_ptr<Impl>(impl_)] {
        if (auto m = weak.lock(); m && m->loop) g_main_loop_quit(m->loop);
    });
}

void GtkShell::request_restart() {
    platform::mark_restart_requested();
    request_exit(0);
}

void GtkShell::request_attention() {
    impl_->on_gtk([](Impl& m) {
        if (m.window) gtk_window_set_urgency_hint(m.window, TRUE);
    });
}

void GtkShell::apply_menus(const app_menu::MenuSnapshot& snapshot) {
    impl_->on_gtk([snapshot](Impl& m) { m.install_menus(snapshot); });
}

bool GtkShell::focus_plugin_window(const std::string& label) {
    if (!impl_->plugin_windows.is_open(label)) return false;
    impl_->on_gtk([label](Impl& m) { (void)m.plugin_windows.present(label); });
    return true;
}

void GtkShell::open_plugin_window(const app::PluginWindowRequest& request) {
    if (impl_->on_gtk_thread()) {
        impl_->plugin_windows.open(request);
        return;
    }
    // Queued without waiting: the window's thread may itself be waiting for this command.
    impl_->on_gtk([request](Impl& m) {
        at_c_boundary("opening a plug-in window", [&] { m.plugin_windows.open(request); });
    });
}

}  // namespace brevonix::shell
