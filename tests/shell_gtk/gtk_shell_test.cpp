// The desktop shell on a private X display: the window, the embedded interface, the command
// bridge, events, menus, closing to the tray, file dialogs and second launches.
#include "shell/gtk/gtk_shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <chrono>
#include <set>
#include <thread>

#include "app/command_table.h"
#include "app/deep_links.h"
#include "app/startup.h"
#include "app/window_commands.h"
#include "common/errors.h"
#include "core/app_menu.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "platform/single_instance.h"
#include "shell/gtk/file_dialogs.h"
#include "shell/gtk/gtk_shell_internal.h"
#include "shell/gtk/native_menus.h"
#include "shell/gtk/tray_icon.h"
#include "support/display_session.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "support/tray_host.h"
#include "vault/rebuild_thumbnails.h"
#include "wm_state_watch.h"

namespace brevonix::shell {
namespace {

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new testing::DisplaySession);
// The window's tests run on a desktop with a tray; ProgramWindow starts the program without one.
const auto* const kTrayHost = ::testing::AddGlobalTestEnvironment(new testing::TrayHost);

using Clock = std::chrono::steady_clock;

// Turns the loop until `done` holds; false after `seconds`. The default bound is generous: on a
// loaded machine the web process can take tens of seconds to answer.
template <class F>
bool spin_until(F done, double seconds = 90) {
    auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > give_up) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct GtkShellTest : ::testing::Test {
    testing::TempDir home;
    SharedState state{[] {
        SharedCoreState s;
        s.close_to_tray = true;
        return s;
    }()};
    std::unique_ptr<GtkShell> shell;
    std::unique_ptr<app::Runtime> runtime;
    testing::RecordingDesktop desktop;
    std::unique_ptr<app::CoreServices> core;
    app::CommandTable table = app::build_command_table();
    std::unique_ptr<app::Dispatcher> dispatcher;
    std::atomic<int> sync_calls{0};

    void SetUp() override {
        if (::testing::Test::IsSkipped()) return;
        GtkShell::Options options;
        options.web_data_dir = home / "webview";
        options.web_cache_dir = home / "webview-cache";
        options.runtime_dir = home / "run";
        shell = std::make_unique<GtkShell>(state, options);
        runtime = std::make_unique<app::Runtime>(1, 2);
        core = std::make_unique<app::CoreServices>(app::CoreServices{*runtime, *shell, desktop, state});
        table.add(app::CommandSpec{"test_sync_echo", app::CommandMode::Sync, {}, app::kNoState,
                                   [this](app::CommandContext&, const app::CommandArgs& a) {
                                       ++sync_calls;
                                       return codec::ojson(a.payload());
                                   }});
        table.add(app::CommandSpec{"test_async_echo", app::CommandMode::Async, {}, app::kNoState,
                                   [](app::CommandContext&, const app::CommandArgs& a) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                       return codec::ojson{{"echo", codec::ojson(a.payload())}};
                                   }});
        table.add(app::CommandSpec{"test_fail", app::CommandMode::Async, {}, app::kNoState,
                                   [](app::CommandContext&, const app::CommandArgs&) -> codec::ojson {
                                       throw AppError("导出失败：磁盘已满 \"quoted\"");
                                   }});
        app::register_window_commands(table);
        dispatcher = std::make_unique<app::Dispatcher>(table, *core, *runtime);
        shell->start(*dispatcher);
        ASSERT_TRUE(spin_until([&] { return shell->impl().page_loaded; })) << "the interface did not load";
        // The interface has rendered once its root holds something.
        ASSERT_TRUE(spin_until([&] { return js("return document.getElementById('root')?.childElementCount > 0;") == true; }));
    }

    void TearDown() override {
        dispatcher.reset();
        core.reset();
        runtime.reset();  // the pools stop before the shell goes
        shell.reset();
    }

    GtkShell::Impl& m() { return shell->impl(); }

    // Runs `body` as an async function in the page and returns its result as JSON.
    codec::json js(const std::string& body) {
        struct Result {
            bool done = false;
            std::string text;
        } result;
        std::string wrapped = "const value = await (async () => {" + body +
                              "})(); return JSON.stringify(value === undefined ? null : value);";
        webkit_web_view_call_async_javascript_function(
            m().view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* r, gpointer data) {
                auto* out = static_cast<Result*>(data);
                GError* error = nullptr;
                JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), r, &error);
                if (v) {
                    char* s = jsc_value_to_string(v);
                    out->text = s;
                    g_free(s);
                    g_object_unref(v);
                } else {
                    out->text = codec::json{{"script_error", error->message}}.dump();
                    g_error_free(error);
                }
                out->done = true;
            },
            &result);
        // The callback writes into `result`: it must not outlive this frame.
        if (!spin_until([&] { return result.done; })) std::abort();
        return codec::json::parse(result.text);
    }

    // The outcome of an invoke from the page: {"ok": value} or {"error": text}.
    codec::json invoke(const std::string& cmd, const std::string& args_js = "{}") {
        return js("try { return { ok: await window.__BREVONIX_INTERNALS__.invoke(" + codec::json(cmd).dump() + ", " +
                  args_js + ") }; } catch (e) { return { error: e }; }");
    }

    // Subscribes a listener, as the interface does, that records every event the page
    // receives in window.__seen; window.__unlisten() ends the subscription. The page's own
    // subscriptions may install their hook at any moment, so the slot keeps ours.
    void record_events() {
        js("const b = window.__BREVONIX_INTERNALS__; window.__seen = [];"
           "const listeners = new Set([(name, payload) => window.__seen.push([name, payload])]);"
           "const deliver = (name, payload) => { for (const l of [...listeners]) l(name, payload); };"
           "Object.defineProperty(b, 'emit', { configurable: true, get: () => deliver, set: () => {} });"
           "window.__unlisten = () => listeners.clear();");
    }

    GtkWidget* find_item(GtkWidget* shell_widget, const std::string& id) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(shell_widget));
        GtkWidget* found = nullptr;
        for (GList* c = children; c && !found; c = c->next) {
            auto* item = GTK_WIDGET(c->data);
            if (menu_item_id(item) == id) found = item;
            else if (GTK_IS_MENU_ITEM(item))
                if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) found = find_item(sub, id);
        }
        g_list_free(children);
        return found;
    }
};

TEST_F(GtkShellTest, TheWindowOpensAtItsSizeAndShowsTheInterface) {
    int w = 0, h = 0;
    gtk_window_get_size(m().window, &w, &h);
    EXPECT_EQ(w, 1380);
    EXPECT_EQ(h, 880);
    EXPECT_STREQ(gtk_window_get_title(m().window), "翠隼");
    EXPECT_TRUE(shell->has_main_window());

    // The interface's module scripts ran from the embedded table under the page's policy,
    // which still refuses an inline script without the nonce.
    EXPECT_EQ(js("return location.href;"), "brevonix-app://localhost/");
    EXPECT_EQ(js("const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
                 "document.body.appendChild(s); return window.__inline === 1;"),
              false);
    EXPECT_EQ(js("return typeof window.__BREVONIX__ === 'object' && typeof SECRET;"), "undefined");
    // The stylesheet applied: the view takes the embedded assets' types as bare media types, or
    // under nosniff a "text/css; charset=utf-8" sheet would be dropped and the page left unstyled.
    EXPECT_EQ(js("return [...document.styleSheets].some((s) => s.href && s.href.endsWith('.css') && s.cssRules.length > 0);"),
              true);
    EXPECT_EQ(js("return getComputedStyle(document.body).margin;"), "0px");

    // A screenshot of the view is not blank: the interface painted text and shapes.
    cairo_surface_t* shot = nullptr;
    webkit_web_view_get_snapshot(
        m().view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* r, gpointer data) {
            *static_cast<cairo_surface_t**>(data) = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), r, nullptr);
        },
        &shot);
    ASSERT_TRUE(spin_until([&] { return shot != nullptr; }));
    cairo_surface_write_to_png(shot, "gtk_shell_window.png");
    cairo_surface_t* image = cairo_surface_map_to_image(shot, nullptr);
    int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) colours.insert(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
    cairo_surface_unmap_image(shot, image);
    cairo_surface_destroy(shot);
    EXPECT_GT(width, 1000);
    EXPECT_GT(colours.size(), 20u) << "the view looks blank";

    // The window keeps its minimum size.
    gtk_window_resize(m().window, 600, 400);
    spin_until([&] { return false; }, 0.5);
    gtk_window_get_size(m().window, &w, &h);
    EXPECT_GE(w, 1000);
    EXPECT_GE(h, 640);
}

// A previewed document runs its own inline scripts in the preview host's frame, which the
// interface's policy would refuse inside a frame given the document inline, and runs them in an
// origin of its own.
TEST_F(GtkShellTest, ThePreviewHostRunsAPreviewedDocumentsOwnScripts) {
    const codec::json answer = js(R"JS(
        const frame = document.createElement('iframe');
        frame.sandbox = 'allow-scripts';
        frame.src = '/preview-frame.html';
        const heard = new Promise((resolve) => {
          addEventListener('message', (e) => {
            if (e.source !== frame.contentWindow) return;
            if (e.data && e.data.__brev_preview_ready)
              frame.contentWindow.postMessage({ __brev_preview_html:
                '<p>preview</p><script>parent.postMessage({ ran: true, origin: String(self.origin) }, "*")</' + 'script>' }, '*');
            else if (e.data && e.data.ran) resolve(e.data);
          });
          setTimeout(() => resolve('no answer'), 10000);
        });
        document.body.appendChild(frame);
        const value = await heard;
        frame.remove();
        return value;)JS");
    EXPECT_EQ(answer, (codec::json{{"ran", true}, {"origin", "null"}}));
}

TEST_F(GtkShellTest, CommandsResolveAndFailuresRejectWithTheExactText) {
    EXPECT_EQ(invoke("test_sync_echo", "{ a: [1, 'two'] }"), (codec::json{{"ok", {{"a", {1, "two"}}}}}));
    EXPECT_EQ(invoke("test_sync_echo", "undefined"), (codec::json{{"ok", codec::json::object()}}));
    EXPECT_EQ(invoke("test_async_echo", "{ n: 7 }"), (codec::json{{"ok", {{"echo", {{"n", 7}}}}}}));
    EXPECT_EQ(invoke("test_fail"), (codec::json{{"error", "导出失败：磁盘已满 \"quoted\""}}));
    EXPECT_EQ(invoke("x"), (codec::json{{"error", "Command x not found"}}));
    EXPECT_EQ(invoke("cmd_open_external_url", "{ url: 'file:///etc' }"),
              (codec::json{{"error", "仅允许在系统浏览器打开 http:// 或 https:// 链接"}}));

    // Several calls in flight at once each get their own answer.
    EXPECT_EQ(js("const r = await Promise.all([1, 2, 3].map((n) => window.__BREVONIX_INTERNALS__.invoke("
                 "n % 2 ? 'test_async_echo' : 'test_sync_echo', { n })));"
                 "return r.map((v) => v.echo ? v.echo.n : v.n);"),
              (codec::json{1, 2, 3}));

    // The handler itself answers only calls that carry the secret of the injected script.
    int before = sync_calls;
    EXPECT_EQ(js("const h = window.webkit.messageHandlers.brevonix; const out = [];"
                 "for (const m of [JSON.stringify({ cmd: 'test_sync_echo', args: {} }),"
                 "                 JSON.stringify({ cmd: 'test_sync_echo', args: {}, secret: '0'.repeat(48) }),"
                 "                 { cmd: 'test_sync_echo' }])"
                 "  out.push(JSON.parse(await h.postMessage(m)).error);"
                 "return out;"),
              (codec::json{"ShellError: the command bridge does not answer this frame",
                           "ShellError: the command bridge does not answer this frame",
                           "ShellError: the command bridge does not answer this frame"}));
    EXPECT_EQ(sync_calls, before);
}

void press_key(GtkWindow* window, guint keyval, GdkModifierType modifiers);

// A long command runs off the window's thread: meanwhile the loop keeps turning, the page keeps
// painting and takes keys, and a short call answers at once instead of queueing behind it.
TEST_F(GtkShellTest, TheWindowKeepsAnsweringWhileALongCommandRuns) {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    std::atomic<bool> inside{false};
    std::thread::id body_thread;
    table.implement("cmd_update_project", [&](app::CommandContext&, const app::CommandArgs&) {
        body_thread = std::this_thread::get_id();
        inside = true;
        std::unique_lock lock(mu);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        return codec::ojson(true);
    });
    table.implement("cmd_get_perf_cache_stats", [](app::CommandContext&, const app::CommandArgs&) {
        return codec::ojson{{"entries", 1}};
    });
    auto release = [&] {
        {
            std::lock_guard lock(mu);
            released = true;
        }
        cv.notify_all();
    };
    struct ReleaseOnExit {
        std::function<void()> f;
        ~ReleaseOnExit() { f(); }
    } guard{release};

    gtk_widget_grab_focus(GTK_WIDGET(m().view));
    js("window.__slow = window.__BREVONIX_INTERNALS__.invoke('cmd_update_project', { projectId: 'p' });"
       "window.__keys = []; addEventListener('keydown', (e) => window.__keys.push(e.key), true);");
    ASSERT_TRUE(spin_until([&] { return inside.load(); }, 30));
    EXPECT_NE(body_thread, m().gtk_thread);

    // The loop turns: a 5 ms timer never waits 100 ms for its turn.
    struct Ticks {
        Clock::time_point last = Clock::now();
        Clock::duration worst{};
    } ticks;
    const guint timer = g_timeout_add(
        5,
        [](gpointer d) -> gboolean {
            auto* t = static_cast<Ticks*>(d);
            const auto now = Clock::now();
            t->worst = std::max(t->worst, now - t->last);
            t->last = now;
            return G_SOURCE_CONTINUE;
        },
        &ticks);
    const codec::json frames = js("const start = performance.now(); let n = 0;"
                                  "await new Promise((done) => { const step = () => { n++;"
                                  "  if (performance.now() - start < 500) requestAnimationFrame(step); else done(); };"
                                  "  requestAnimationFrame(step); });"
                                  "return n;");
    const codec::json short_call = js("const t0 = performance.now();"
                                      "const v = await window.__BREVONIX_INTERNALS__.invoke('cmd_get_perf_cache_stats');"
                                      "return { v, ms: performance.now() - t0 };");
    press_key(m().window, GDK_KEY_q, GdkModifierType(0));
    const bool key_seen = spin_until([&] { return js("return window.__keys.length;") == 1; }, 10);
    g_source_remove(timer);

    EXPECT_TRUE(inside.load());
    EXPECT_GT(frames.get<int>(), 5) << "the page stopped painting";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ticks.worst).count(), 100);
    EXPECT_EQ(short_call["v"], (codec::json{{"entries", 1}}));
    // Generous on a loaded machine; without the lanes it would wait for the release.
    EXPECT_LT(short_call["ms"].get<double>(), 1000.0);
    EXPECT_TRUE(key_seen);

    release();
    EXPECT_EQ(js("return await window.__slow;"), true);
}

TEST_F(GtkShellTest, EventsAndMenuActionsReachThePage) {
    record_events();
    // From a worker thread, as the core's tasks emit.
    std::thread([&] { shell->emit("vault://assets-updated", "ast_1"); }).join();
    // From the menu bar: the native item dispatches its id.
    GtkWidget* item = find_item(m().menu_bar, "menu:view:toggle_sidebar");
    ASSERT_NE(item, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
    ASSERT_TRUE(spin_until([&] { return js("return window.__seen.length;") == 2; }));
    EXPECT_EQ(js("return window.__seen;"),
              codec::json::array({codec::json::array({"vault://assets-updated", "ast_1"}),
                                  codec::json::array({"menu://action", {{"action", "menu:view:toggle_sidebar"}}})}));

    // Once the page stops listening, nothing more reaches it.
    js("window.__unlisten();");
    app_menu::dispatch_menu_event(*shell, state, "menu:file:new_tab");
    spin_until([&] { return false; }, 0.3);
    EXPECT_EQ(js("return window.__seen.length;"), 2);
}

TEST_F(GtkShellTest, WhileTheProgramPreparesThePageShowsTheIndexWorkAndItsCallsWait) {
    // Without a vault the overview sends the page to the choice of a vault.
    std::atomic<int> overview_calls{0};
    table.implement("get_vault_overview", [&](app::CommandContext&, const app::CommandArgs&) {
        ++overview_calls;
        return codec::ojson{{"vault_configured", false}, {"recent_vaults", codec::ojson::array()}};
    });
    // The page starts again while the calls are held, as the window's page does at start.
    dispatcher->hold_calls();
    js("window.__before_reload = true; return true;");
    webkit_web_view_reload(m().view);
    ASSERT_TRUE(spin_until([&] {
        return js("return window.__before_reload !== true && document.getElementById('root')?.childElementCount > 0;") ==
               true;
    }));

    // The core's reports come from a worker thread while the loop turns.
    app::show_index_progress_on(nullptr, shell.get());
    std::atomic<bool> prepared{false};
    std::thread worker([&] {
        vault::report_index_progress({vault::IndexProgress::Step::reading_sidecars, 20000, 20000});
        prepared = true;
    });
    shell->run_while([&] { return !prepared; });
    worker.join();
    // Reported again until the page has subscribed (unfinished reports pass a few times a second).
    const auto loading_text = [&] {
        return js("return document.querySelector('[data-testid=index-loading]')?.textContent ?? '';").get<std::string>();
    };
    ASSERT_TRUE(spin_until([&] {
        vault::report_index_progress({vault::IndexProgress::Step::writing_index, 5000, 20000});
        return loading_text().find("5,000 / 20,000") != std::string::npos;
    })) << loading_text();
    EXPECT_EQ(js("return document.querySelector('[role=progressbar]')?.getAttribute('aria-valuenow');"), "25");

    // Nothing the page asked for has run; once the calls are let through, it opens.
    EXPECT_EQ(overview_calls, 0);
    EXPECT_EQ(js("return document.querySelector('[data-testid=empty-canvas]') !== null;"), true);
    dispatcher->open_calls();
    EXPECT_TRUE(spin_until([&] { return js("return document.querySelector('[data-testid=empty-canvas]') === null;") == true; }));
    EXPECT_GE(overview_calls, 1);
    app::show_index_progress_on(nullptr);
}

TEST_F(GtkShellTest, WaitingForTheProgramEndsWhenAnExitIsAsked) {
    std::thread([&] { shell->request_exit(3); }).join();
    // Would turn for ever without the exit.
    shell->run_while([] { return true; });
    EXPECT_EQ(shell->run(), 3);
}

TEST_F(GtkShellTest, MenusFollowTheStateAndBindOnlyTheirOwnKeys) {
    auto first_label = [](GtkWidget* menu_shell) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu_shell));
        std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(children->data));
        g_list_free(children);
        return label;
    };
    EXPECT_EQ(first_label(m().menu_bar), "翠隼");
    state.write([](SharedCoreState& s) {
        s.app_language = "en";
        s.always_on_top = true;
        s.recent_vaults = {"/v/Alpha"};
        s.vault_root = "/v/Alpha";
    });
    std::thread([&] { app_menu::sync_native_menus(*shell, state); }).join();
    ASSERT_TRUE(spin_until([&] { return first_label(m().menu_bar) == "Brevonix"; }));
    EXPECT_STREQ(gtk_window_get_title(m().window), "Brevonix");
    GtkWidget* tray = m().tray->menu();
    EXPECT_EQ(first_label(tray), "Open Brevonix Window");
    GtkWidget* pin = find_item(tray, "menu:window:always_on_top");
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(pin)));
    GtkWidget* recent = find_item(m().menu_bar, "menu:vault:open:0");
    ASSERT_NE(recent, nullptr);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(recent)), "✓ Alpha");
    EXPECT_EQ(find_item(m().menu_bar, "menu:app:quit") != nullptr, true);

    // Ctrl+O and Ctrl+Q belong to the window; Ctrl+C, Ctrl+T and the others stay with the page.
    auto bound = [&](guint key) {
        guint n = 0;
        GtkAccelGroupEntry* e = gtk_accel_group_query(m().accel, key, GDK_CONTROL_MASK, &n);
        return e != nullptr && n > 0;
    };
    EXPECT_TRUE(bound(GDK_KEY_o));
    EXPECT_TRUE(bound(GDK_KEY_q));
    EXPECT_FALSE(bound(GDK_KEY_c));
    EXPECT_FALSE(bound(GDK_KEY_t));
    EXPECT_FALSE(bound(GDK_KEY_comma));
}

// Presses a key on the window as the keyboard would: the window's accelerators see it first,
// then the focused view.
void press_key(GtkWindow* window, guint keyval, GdkModifierType modifiers) {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window));
    GdkDisplay* display = gdk_window_get_display(target);
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(target));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = modifiers;
        event->key.keyval = keyval;
        event->key.hardware_keycode = n_keys > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
        event->key.group = n_keys > 0 ? static_cast<guint8>(keys[0].group) : 0;
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

TEST_F(GtkShellTest, WorkbenchKeysReachThePageAndTheCollatorGivesPinyinInitials) {
    gtk_widget_grab_focus(GTK_WIDGET(m().view));
    js("window.__keys = []; addEventListener('keydown', (e) => window.__keys.push([e.key, e.code, e.ctrlKey, e.altKey]), true);");
    press_key(m().window, GDK_KEY_k, GDK_CONTROL_MASK);
    press_key(m().window, GDK_KEY_j, GDK_CONTROL_MASK);
    press_key(m().window, GDK_KEY_1, GDK_MOD1_MASK);
    ASSERT_TRUE(spin_until([&] { return js("return window.__keys.length;") == 3; }, 30)) << js("return window.__keys;").dump();
    EXPECT_EQ(js("return window.__keys;"), (codec::json{codec::json{"k", "KeyK", true, false}, codec::json{"j", "KeyJ", true, false},
                                                        codec::json{"1", "Digit1", false, true}}));

    // Initials of ideographs outside the pinyin table come from this engine's Chinese collator:
    // each of the 23 boundary characters must sort under its own letter.
    EXPECT_EQ(js("const marks = Array.from('阿芭擦搭蛾发噶哈击喀垃妈拿哦啪期然撒塌挖昔压匝');"
                 "const letters = 'abcdefghjklmnopqrstwxyz';"
                 "const c = new Intl.Collator('zh-CN', { sensitivity: 'base' });"
                 "return marks.map((ch) => { let f = -1; marks.forEach((m, i) => { if (c.compare(m, ch) <= 0) f = i; });"
                 "  return f < 0 ? '' : letters[f]; }).join('');"),
              "abcdefghjklmnopqrstwxyz");
}

TEST_F(GtkShellTest, TheKeepOnTopItemPinsTheWindowAndFollowsTheCommand) {
    testing::WmStateWatch wm;
    record_events();
    auto checked = [&](GtkWidget* menu) {
        GtkWidget* item = find_item(menu, "menu:window:always_on_top");
        return item && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    };
    auto pinned = [&] { return state.read([](const SharedCoreState& s) { return s.always_on_top; }); };
    GtkWidget* window = GTK_WIDGET(m().window);

    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(m().menu_bar, "menu:window:always_on_top")));
    ASSERT_TRUE(spin_until([&] { return wm.above_request(window) == true; }, 20)) << "the window was not kept on top";
    EXPECT_TRUE(pinned());
    EXPECT_TRUE(spin_until([&] { return checked(m().menu_bar) && checked(m().tray->menu()); }, 5));

    // The command releases it; both check marks follow, and the item then pins again.
    EXPECT_EQ(invoke("cmd_set_window_always_on_top", "{ pinned: false }"), (codec::json{{"ok", false}}));
    ASSERT_TRUE(spin_until([&] { return wm.above_request(window) == false; }, 20));
    EXPECT_TRUE(spin_until([&] { return !checked(m().menu_bar) && !checked(m().tray->menu()); }, 5));
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(m().tray->menu(), "menu:window:always_on_top")));
    ASSERT_TRUE(spin_until([&] { return wm.above_request(window) == true; }, 20));
    EXPECT_TRUE(pinned());

    // The page is not asked to pin a second time.
    EXPECT_EQ(js("return window.__seen.length;"), 0);
}

TEST_F(GtkShellTest, ClosingHidesToTheTrayAndTheTrayBringsTheWindowBack) {
    ASSERT_TRUE(m().tray->shown());
    record_events();
    gtk_window_close(m().window);
    ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(m().window)); }));
    EXPECT_TRUE(shell->has_main_window());

    GtkWidget* show = find_item(m().tray->menu(), "menu:app:show");
    ASSERT_NE(show, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(show));
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_visible(GTK_WIDGET(m().window)) == TRUE; }));
    EXPECT_EQ(js("return window.__seen.length;"), 0);  // showing is the shell's own business

    // With close-to-tray off the window closes and the loop ends with code 0.
    state.write([](SharedCoreState& s) { s.close_to_tray = false; });
    shell->run_on_main([&] { gtk_window_close(m().window); });
    EXPECT_EQ(shell->run(), 0);
    EXPECT_FALSE(shell->has_main_window());
}

TEST_F(GtkShellTest, QuitFromTheTrayEndsTheLoop) {
    GtkWidget* quit = find_item(m().tray->menu(), "menu:app:quit");
    ASSERT_NE(quit, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(quit));
    EXPECT_EQ(shell->run(), 0);
    EXPECT_TRUE(shell->has_main_window());  // quitting does not depend on the window
}

// Picks the chooser's file and answers, or cancels.
void answer_file_chooser(const char* path) {
    GtkWidget* chooser = nullptr;
    spin_until([&] {
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t; t = t->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data))) chooser = GTK_WIDGET(t->data);
        g_list_free(tops);
        return chooser != nullptr;
    });
    ASSERT_NE(chooser, nullptr) << "no file chooser appeared";
    if (path) {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path);
        spin_until([&] {
            char* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
            const bool set = chosen && std::string_view(chosen) == path;
            g_free(chosen);
            return set;
        });
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    } else {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    }
}

TEST_F(GtkShellTest, FileDialogsAnswerWithPathsOrNull) {
    auto file = home / "picked.png";
    testing::write_file(file, "png");
    auto start = [&](const std::string& cmd, const std::string& options) {
        js("window.__dialog = window.__BREVONIX_INTERNALS__.invoke('" + cmd + "', { options: " + options +
           " }).then((v) => ({ ok: v }), (e) => ({ error: e })); return null;");
    };
    auto outcome = [&] { return js("return await window.__dialog;"); };

    start("shell:open_file_dialog", "{ title: 'Pick', filters: [{ name: 'Images', extensions: ['png'] }] }");
    answer_file_chooser(file.c_str());
    EXPECT_EQ(outcome(), (codec::json{{"ok", file.string()}}));

    start("shell:open_file_dialog", "{ multiple: true }");
    answer_file_chooser(file.c_str());
    EXPECT_EQ(outcome(), (codec::json{{"ok", {file.string()}}}));

    start("shell:save_file_dialog", "{ defaultPath: '" + (home / "out.zip").string() + "' }");
    answer_file_chooser(nullptr);
    EXPECT_EQ(outcome(), (codec::json{{"ok", nullptr}}));

    // A name that is not UTF-8 cannot be carried to the page as text: the call is refused with
    // a message naming it, and the studio goes on.
    auto unnamed = home / "\xff\xfe-scan.png";
    testing::write_file(unnamed, "png");
    start("shell:open_file_dialog", "{ multiple: true }");
    answer_file_chooser(unnamed.c_str());
    codec::json refused = outcome();
    ASSERT_TRUE(refused.contains("error")) << refused.dump();
    EXPECT_NE(refused["error"].get<std::string>().find("is not valid UTF-8 text"), std::string::npos) << refused.dump();
    EXPECT_NE(refused["error"].get<std::string>().find("-scan.png"), std::string::npos) << refused.dump();
    start("shell:open_file_dialog", "{}");
    answer_file_chooser(file.c_str());
    EXPECT_EQ(outcome(), (codec::json{{"ok", file.string()}}));

    EXPECT_EQ(invoke("shell:open_file_dialog", "{ options: { multiple: 'yes' } }"),
              (codec::json{{"error", "ShellError: options.multiple must be a boolean"}}));
    EXPECT_EQ(invoke("shell:rename_window"), (codec::json{{"error", "Command shell:rename_window not found"}}));
}

TEST(FileDialogAnswer, CarriesUtf8PathsAndRefusesOthers) {
    EXPECT_EQ(file_dialog_answer({}, false), nullptr);
    EXPECT_EQ(file_dialog_answer({}, true), codec::json::array());
    EXPECT_EQ(file_dialog_answer({"/p/照片.png", "/p/b"}, false), "/p/照片.png");
    EXPECT_EQ(file_dialog_answer({"/p/照片.png", "/p/b"}, true), (codec::json{"/p/照片.png", "/p/b"}));
    EXPECT_THROW(file_dialog_answer({"/p/a", "/p/\xc3("}, true), std::invalid_argument);
    EXPECT_THROW(file_dialog_answer({"/p/\xff"}, false), std::invalid_argument);
}

TEST_F(GtkShellTest, ASecondLaunchHandsItsLinkToTheRunningStudio) {
    auto run_dir = home / "xdg-run";
    std::filesystem::create_directories(run_dir);
    ::setenv("XDG_RUNTIME_DIR", run_dir.c_str(), 1);
    ::unsetenv("BREVONIX_HOME");
    auto instance = platform::SingleInstance::claim(run_dir / "brevonix", {});
    ASSERT_NE(instance, nullptr);
    instance->serve([&](std::vector<std::string> args) {
        shell->run_on_main([&, args = std::move(args)] { app::handle_second_launch(args, state, *shell, *runtime); });
    });
    record_events();
    gtk_widget_hide(GTK_WIDGET(m().window));

    // The real program, started as the desktop would start it for a link.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(BREVONIX_PROGRAM, BREVONIX_PROGRAM, "brevonix://asset/ast_42", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = -1;
    ASSERT_TRUE(spin_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(spin_until([&] { return js("return window.__seen.length;") == 1; }));
    EXPECT_EQ(js("return window.__seen[0];"), codec::json::array({"vault://focus-asset", "ast_42"}));
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(m().window)));
}

}  // namespace
}  // namespace brevonix::shell
