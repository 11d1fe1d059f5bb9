// The GTK 3 text view as a benchmark peer, run as a program of its own on the benchmark's
// private Xvfb (the only program that links GTK). It loads a file into a GtkTextView in a
// window of the edit's size and font, runs one operation and prints
//   total_ms=<until the main loop is idle again> longest_ms=<longest single loop turn>
// Operations:
//   wrap           turn word-char wrapping on
//   resize N       with wrapping on and settled, N resizes 20 px narrower and back
//   html           (rich) insert the file as the text of the buffer, as a markup import
//   highlight      insert the file with a coloured tag over 7 bytes in every 14, then
//                  type one key in the middle of the first line; also prints
//                  key_ms=<the key until idle> peak_rss_mb=<peak resident above the start>
// Usage: gtk3_text_peer <op> <file> [N]
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

struct Drain {
    double total = 0;
    double longest = 0;
};

// Runs loop turns until nothing is pending: the text view validates in idle handlers.
Drain drain()
{
    Drain d;
    const Clock::time_point start = Clock::now();
    while (gtk_events_pending()) {
        const Clock::time_point t = Clock::now();
        gtk_main_iteration_do(FALSE);
        d.longest = std::max(d.longest, msSince(t));
    }
    d.total = msSince(start);
    return d;
}

// A "Vm...:" line of /proc/self/status in KiB, or 0.
long statusKb(const char* field)
{
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file)
        return 0;
    char line[256];
    long kb = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, file))
        if (std::strncmp(line, field, n) == 0 && std::sscanf(line + n, " %ld", &kb) == 1)
            break;
    std::fclose(file);
    return kb;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s wrap|resize|html|highlight|load <file> [N]\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    const std::string op = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const int resizes = argc > 3 ? std::atoi(argv[3]) : 10;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* view = gtk_text_view_new();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    PangoFontDescription* font = pango_font_description_from_string("Segoe UI 500 14.666667px");
    gtk_widget_override_font(view, font);
    pango_font_description_free(font);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_container_add(GTK_CONTAINER(window), scroller);
    gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
    gtk_widget_show_all(window);
    drain();

    GtkTextBuffer* textBuffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    Drain d;
    if (op == "highlight") {
        const long startKb = statusKb("VmRSS:");
        const Clock::time_point t = Clock::now();
        gtk_text_buffer_set_text(textBuffer, text.data(), static_cast<int>(text.size()));
        GtkTextTag* tag = gtk_text_buffer_create_tag(textBuffer, nullptr, "foreground", "#2828c8", nullptr);
        GtkTextIter from, to;
        for (int at = 0; at + 7 <= static_cast<int>(text.size()); at += 14) {
            gtk_text_buffer_get_iter_at_offset(textBuffer, &from, at);
            gtk_text_buffer_get_iter_at_offset(textBuffer, &to, at + 7);
            gtk_text_buffer_apply_tag(textBuffer, tag, &from, &to);
        }
        const double set = msSince(t);
        d = drain();
        d.longest = std::max(d.longest, set);
        d.total += set;
        gtk_widget_grab_focus(view);
        gtk_text_buffer_get_iter_at_offset(textBuffer, &from, static_cast<int>(text.size() / 2));
        gtk_text_buffer_place_cursor(textBuffer, &from);
        drain();
        const Clock::time_point k = Clock::now();
        gtk_text_buffer_insert_interactive_at_cursor(textBuffer, "q", 1, TRUE);
        const Drain key = drain();
        const double keyMs = msSince(k);
        d.longest = std::max(d.longest, key.longest);
        GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
        std::printf("total_ms=%.3f longest_ms=%.3f height_px=%.0f key_ms=%.3f peak_rss_mb=%.3f\n", d.total, d.longest,
                    gtk_adjustment_get_upper(v), keyMs, static_cast<double>(statusKb("VmHWM:") - startKb) / 1024.0);
        gtk_widget_destroy(window);
        return 0;
    }
    // A large file loaded as it is: the load until idle, one key at the middle until idle,
    // and the memory the text holds once loaded (the resident size above the start).
    if (op == "load") {
        const long startKb = statusKb("VmRSS:");
        const Clock::time_point t = Clock::now();
        gtk_text_buffer_set_text(textBuffer, text.data(), static_cast<int>(text.size()));
        const double set = msSince(t);
        d = drain();
        d.longest = std::max(d.longest, set);
        d.total += set;
        const long loadedKb = statusKb("VmRSS:");
        gtk_widget_grab_focus(view);
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_line(textBuffer, &at, gtk_text_buffer_get_line_count(textBuffer) / 2);
        gtk_text_buffer_place_cursor(textBuffer, &at);
        drain();
        const Clock::time_point k = Clock::now();
        gtk_text_buffer_insert_interactive_at_cursor(textBuffer, "q", 1, TRUE);
        drain();
        const double keyMs = msSince(k);
        GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
        std::printf("total_ms=%.3f longest_ms=%.3f height_px=%.0f key_ms=%.3f peak_rss_mb=%.3f\n", d.total, d.longest,
                    gtk_adjustment_get_upper(v), keyMs, static_cast<double>(loadedKb - startKb) / 1024.0);
        gtk_widget_destroy(window);
        return 0;
    }
    if (op == "html") {
        const Clock::time_point t = Clock::now();
        gtk_text_buffer_set_text(textBuffer, text.data(), static_cast<int>(text.size()));
        const double set = msSince(t);
        d = drain();
        d.longest = std::max(d.longest, set);
        d.total += set;
    } else {
        gtk_text_buffer_set_text(textBuffer, text.data(), static_cast<int>(text.size()));
        drain();
        const Clock::time_point t = Clock::now();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
        const double set = msSince(t);
        d = drain();
        d.longest = std::max(d.longest, set);
        d.total += set;
        if (op == "resize") {
            d = {};
            for (int i = 0; i < resizes; ++i) {
                const int width = gtk_widget_get_allocated_width(view);
                const Clock::time_point t = Clock::now();
                gtk_window_resize(GTK_WINDOW(window), i % 2 == 0 ? 620 : 640, 400);
                // The server's answer comes as an event: wait for the new allocation.
                while (gtk_widget_get_allocated_width(view) == width)
                    gtk_main_iteration_do(TRUE);
                Drain one = drain();
                one.total = msSince(t);
                d.total += one.total;
                d.longest = std::max(d.longest, one.longest);
            }
            d.total /= resizes;
        }
    }
    GtkAdjustment* v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    std::printf("total_ms=%.3f longest_ms=%.3f height_px=%.0f\n", d.total, d.longest, gtk_adjustment_get_upper(v));
    gtk_widget_destroy(window);
    return 0;
}
