// The window's clipboard writer on the test display: one entry offering plain text, HTML and
// the file list, readable back through GTK's clipboard.
#include "shell/gtk/clipboard_writer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.h"

namespace brevonix::shell {
namespace {

std::string clipboard_contents(GtkClipboard* clipboard, const char* target) {
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
    if (!data) return "(none)";
    const gint length = gtk_selection_data_get_length(data);
    std::string out = length < 0 ? "(none)"
                                 : std::string(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                                               static_cast<std::size_t>(length));
    gtk_selection_data_free(data);
    return out;
}

std::string clipboard_text(GtkClipboard* clipboard) {
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    std::string out = text ? text : "(none)";
    g_free(text);
    return out;
}

TEST(GtkClipboardWriter, OffersTextHtmlAndFilesAsOneEntry) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    testing::TempDir tmp;
    testing::write_file(tmp / "frame 1.jpg", "jpeg");
    const std::string uri = "file://" + (tmp / "frame%201.jpg").string();

    const auto writer = make_gtk_clipboard_writer();
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    writer->write_entry({"# Pack\n\ntext", "<div># Pack<br/></div>", {tmp / "frame 1.jpg"}});
    EXPECT_EQ(clipboard_text(clipboard), "# Pack\n\ntext");
    EXPECT_EQ(clipboard_contents(clipboard, "text/html"), "<div># Pack<br/></div>");
    EXPECT_EQ(clipboard_contents(clipboard, "x-special/gnome-copied-files"), "copy\n" + uri);
    gchar** uris = gtk_clipboard_wait_for_uris(clipboard);
    ASSERT_NE(uris, nullptr);
    ASSERT_EQ(g_strv_length(uris), 1u);
    EXPECT_EQ(std::string(uris[0]), uri);
    g_strfreev(uris);

    // From another thread the entry is handed to the window's thread; without files there is
    // no file list to offer.
    std::atomic<bool> done{false};
    std::thread other([&] {
        writer->write_entry({"second", "<div>second</div>", {}});
        done = true;
    });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, FALSE);
    other.join();
    EXPECT_EQ(clipboard_text(clipboard), "second");
    EXPECT_EQ(clipboard_contents(clipboard, "x-special/gnome-copied-files"), "(none)");
}

}  // namespace
}  // namespace brevonix::shell
