// The desktop window while long commands run: a tag merge over many assets and the colour
// grading of a large picture, each once the way the dispatcher used to run a synchronous
// command (its body on the window's thread) and once as the page calls it now.
//
//   xvfb-run -a dbus-run-session bench_window_frames [assets] [picture edge]
//                                                     defaults: 20000, 8000 (64 megapixels)
//
// Prints, for each command and each way, how long the command ran, the window loop's worst
// wait (a 5 ms timer) and the page's worst frame (requestAnimationFrame) while it ran. The page
// draws in its own process, so its frames go on even while the window's loop is held: the loop's
// wait is what the user sees as a window that neither repaints nor takes input.
// Target: no wait and no frame over 100 ms while a command runs through the dispatcher.
#include <gtk/gtk.h>
#include <unistd.h>
#include <vips/vips.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/command_table.h"
#include "core/core_services.h"
#include "quiet_shell.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "core/shared_state.h"
#include "platform/desktop.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/gtk_shell_internal.h"
#include "tagged_vault.h"
#include "commands/catalogue.h"
#include "commands/imports.h"
#include "vault/commands.h"
#include "workbench/commands.h"

using namespace brevonix;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
bool spin_until(F done, double seconds) {
    const auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > give_up) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs `body` as an async function in the page; its result as JSON text.
std::string js(WebKitWebView* view, const std::string& body) {
    struct Result {
        bool done = false;
        std::string text;
    } result;
    const std::string wrapped = "const value = await (async () => {" + body +
                                "})(); return JSON.stringify(value === undefined ? null : value);";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* r, gpointer data) {
            auto* out = static_cast<Result*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &error);
            if (value) {
                char* s = jsc_value_to_string(value);
                out->text = s;
                g_free(s);
                g_object_unref(value);
            } else {
                out->text = "null";
                g_error_free(error);
            }
            out->done = true;
        },
        &result);
    if (!spin_until([&] { return result.done; }, 600)) std::abort();
    return result.text;
}

struct Watch {
    Clock::time_point last = Clock::now();
    Clock::duration worst{};
};

struct Figures {
    double command_ms = 0, worst_wait_ms = 0, worst_frame_ms = 0;
};

// Times one run of `start` (which begins the command and returns at once or when it is done)
// until `finished`, with the loop's timer and the page's frames watched throughout.
template <class Start, class Finished>
Figures watched(WebKitWebView* view, Start start, Finished finished) {
    js(view, "window.__worst = 0; window.__stop = false; let last = performance.now();"
             "const step = () => { const now = performance.now(); window.__worst = Math.max(window.__worst, now - last);"
             "  last = now; if (!window.__stop) requestAnimationFrame(step); };"
             "requestAnimationFrame(step);");
    spin_until([] { return false; }, 0.3);
    js(view, "window.__worst = 0;");
    Watch watch;
    const guint timer = g_timeout_add(
        5,
        [](gpointer d) -> gboolean {
            auto* w = static_cast<Watch*>(d);
            const auto now = Clock::now();
            w->worst = std::max(w->worst, now - w->last);
            w->last = now;
            return G_SOURCE_CONTINUE;
        },
        &watch);
    const auto t = Clock::now();
    watch.last = t;
    start();
    spin_until(finished, 600);
    Figures f;
    f.command_ms = ms(Clock::now() - t);
    // A loop that was held only runs the timer again once it is free: give it that turn.
    spin_until([] { return false; }, 0.15);
    g_source_remove(timer);
    f.worst_wait_ms = ms(watch.worst);
    f.worst_frame_ms = std::atof(js(view, "window.__stop = true; return window.__worst;").c_str());
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int assets = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int edge = argc > 2 ? std::atoi(argv[2]) : 8000;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display: run under xvfb-run -a dbus-run-session\n");
        return 1;
    }
    if (VIPS_INIT(argv[0]) != 0) return 1;
    const fs::path work = fs::temp_directory_path() / ("bench-window-frames-" + std::to_string(::getpid()));
    ::setenv("BREVONIX_HOME", (work / "home").c_str(), 1);
    const fs::path root = work / "vault";
    // Two pairs of tags on every asset: one merge for each way of running it.
    (void)bench::generate_tagged_vault(root, assets, [](int i) {
        return std::vector<std::string>{"tag-" + std::to_string(i % 40), "dusk", "twilight", "sunset", "evening"};
    });
    {
        VipsImage* noise = nullptr;
        VipsImage* bytes = nullptr;
        if (vips_gaussnoise(&noise, edge, edge, "mean", 128.0, "sigma", 30.0, nullptr) != 0 ||
            vips_cast_uchar(noise, &bytes, nullptr) != 0 ||
            vips_pngsave(bytes, (work / "large.png").c_str(), "compression", 1, nullptr) != 0)
            return 1;
        g_object_unref(bytes);
        g_object_unref(noise);
    }

    SharedState state{SharedCoreState{}};
    state.write([&](SharedCoreState& s) { s.vault_root = root; });
    shell::GtkShell::Options options;
    options.web_data_dir = work / "webview";
    options.web_cache_dir = work / "webview-cache";
    options.runtime_dir = work / "run";
    shell::GtkShell window(state, options);
    app::Runtime runtime(2, 4);
    bench::NoDesktop desktop;
    app::CoreServices core{runtime, window, desktop, state};
    app::CommandTable table = app::build_command_table();
    vault::register_vault_commands(table);
    vault::register_catalogue_commands(table);
    vault::register_import_commands(table);
    workbench_compose::register_workbench_commands(table);
    app::Dispatcher dispatcher(table, core, runtime);
    window.start(dispatcher);
    WebKitWebView* view = window.impl().view;
    if (!spin_until([&] { return window.impl().page_loaded; }, 120)) return 1;

    if (!dispatcher.call("cmd_import_local_files", codec::json{{"paths", {(work / "large.png").string()}}}).ok) return 1;
    std::string picture;
    {
        auto db = db::open_vault_db(root);
        SQLite::Statement st(db, "SELECT id FROM assets WHERE file_name = 'large.png'");
        if (st.executeStep()) picture = st.getColumn(0).getString();
    }
    if (picture.empty()) return 1;

    // The old way: the command's body called on the window's thread, as the bridge's handler did.
    const auto on_window_thread = [&](const char* name, codec::json args) {
        bool done = false;
        // Posted once the watch is running; the loop then calls it as it called the bridge's handler.
        return watched(
            view,
            [&, name, args] {
                shell::post_to_gtk([&, name, args] {
                    app::CommandContext ctx{core, name};
                    try {
                        (void)table.find(name)->run(ctx, app::CommandArgs(args, name));
                    } catch (const std::exception& e) {
                        std::fprintf(stderr, "%s failed: %s\n", name, e.what());
                        std::exit(1);
                    }
                    done = true;
                });
            },
            [&] { return done; });
    };
    // The way the page calls it now.
    const auto through_bridge = [&](const char* name, const codec::json& args) {
        const Figures f = watched(
            view,
            [&] {
                js(view, "window.__done = false; window.__failure = null; window.__BREVONIX_INTERNALS__.invoke(" +
                             codec::json(name).dump() + ", " + args.dump() +
                             ").catch((e) => { window.__failure = String(e); }).finally(() => { window.__done = true; });");
            },
            [&] { return js(view, "return window.__done;") == "true"; });
        const std::string failure = js(view, "return window.__failure ?? null;");
        if (failure != "null") {
            std::fprintf(stderr, "%s failed: %s\n", name, failure.c_str());
            std::exit(1);
        }
        return f;
    };
    const auto grade = [&](float warmth) {
        return codec::json{{"req", {{"asset_id", picture}, {"warmth", warmth}, {"saturation", 0.2}}}};
    };

    const Figures merge_before = on_window_thread("cmd_rename_or_merge_tag", {{"oldName", "dusk"}, {"newName", "twilight"}});
    const Figures merge_after = through_bridge("cmd_rename_or_merge_tag", {{"oldName", "sunset"}, {"newName", "evening"}});
    const Figures grade_before = on_window_thread("cmd_grade_image_adjustments", grade(0.3f));
    const Figures grade_after = through_bridge("cmd_grade_image_adjustments", grade(0.4f));

    const auto row = [](const char* what, const char* way, const Figures& f) {
        std::printf("%-34s %-22s command %8.0f ms   worst loop wait %7.1f ms   worst frame %7.1f ms\n", what, way,
                    f.command_ms, f.worst_wait_ms, f.worst_frame_ms);
    };
    const std::string merge = "tag merge of " + std::to_string(assets) + " assets";
    const std::string graded = "grading of " + std::to_string(edge) + " x " + std::to_string(edge);
    row(merge.c_str(), "on the window thread", merge_before);
    row(merge.c_str(), "through the dispatcher", merge_after);
    row(graded.c_str(), "on the window thread", grade_before);
    row(graded.c_str(), "through the dispatcher", grade_after);
    runtime.drain();
    fs::remove_all(work);
    const bool met = merge_after.worst_wait_ms < 100 && merge_after.worst_frame_ms < 100 &&
                     grade_after.worst_wait_ms < 100 && grade_after.worst_frame_ms < 100;
    return met ? 0 : 2;
}
