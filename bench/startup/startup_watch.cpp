/* Starts a program and reports, from X events, when its tray icon's window
 * is mapped inside the tray: the window was created on the root after the
 * start, reparented away from the root (embedded) and then mapped.
 *
 *   bench_startup_watch [--timeout SECONDS] [--verbose] PROGRAM [ARGS...]
 *
 * Prints one line as soon as the icon is mapped, then waits for the program
 * to end (the caller ends it):
 *   pid=PID start=REALTIME_SECONDS map_ms=MS late=0|1
 * late=1 means the window was already mapped when its events were selected,
 * so MS is an upper bound. On a timeout it prints map_ms=-1.
 * No polling: it sleeps in poll() on the X connection.
 */

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#define MAX_WINDOWS 256

struct tracked {
    xcb_window_t window;
    xcb_window_t parent;
    // Sequence number of our request that selects its events: an event
    // numbered below it happened before the selection was in force.
    unsigned int selected_at;
    int reparented;
};

static tracked windows[MAX_WINDOWS];
static int window_count;
static int verbose;

static double now_ms(clockid_t clock)
{
    struct timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static tracked *find(xcb_window_t w)
{
    for (int i = 0; i < window_count; ++i)
        if (windows[i].window == w)
            return &windows[i];
    return nullptr;
}

int main(int argc, char **argv)
{
    double timeout_s = 30;
    int arg = 1;
    while (arg < argc && argv[arg][0] == '-') {
        if (!strcmp(argv[arg], "--timeout") && arg + 1 < argc) {
            timeout_s = atof(argv[arg + 1]);
            arg += 2;
        } else if (!strcmp(argv[arg], "--verbose")) {
            verbose = 1;
            ++arg;
        } else {
            break;
        }
    }
    if (arg >= argc) {
        fprintf(stderr, "usage: %s [--timeout SECONDS] [--verbose] PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    xcb_connection_t *c = xcb_connect(NULL, nullptr);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    /* A round trip: the selection is in force before the program starts. */
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const double start_mono = now_ms(CLOCK_MONOTONIC);
    const double start_real = now_ms(CLOCK_REALTIME);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        close(xcb_get_file_descriptor(c));
        execvp(argv[arg], argv + arg);
        _exit(127);
    }

    double map_ms = -1;
    int late = 0;
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (map_ms < 0) {
        while (map_ms < 0) {
            xcb_generic_event_t *ev = xcb_poll_for_event(c);
            if (!ev)
                break;
            const double t = now_ms(CLOCK_MONOTONIC) - start_mono;
            switch (ev->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                xcb_create_notify_event_t *e = reinterpret_cast<xcb_create_notify_event_t *>(ev);
                if (e->parent != root || window_count == MAX_WINDOWS)
                    break;
                uint32_t m = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                const xcb_void_cookie_t cookie = xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &m);
                xcb_flush(c);
                windows[window_count].window = e->window;
                windows[window_count].parent = root;
                windows[window_count].selected_at = cookie.sequence;
                windows[window_count].reparented = 0;
                ++window_count;
                if (verbose)
                    fprintf(stderr, "%8.2f create 0x%x\n", t, e->window);
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                xcb_reparent_notify_event_t *e = reinterpret_cast<xcb_reparent_notify_event_t *>(ev);
                tracked *w = find(e->window);
                if (w && !w->reparented) {
                    w->reparented = 1;
                    w->parent = e->parent;
                    // Reparented before its events were selected: its map
                    // may be gone unseen, so ask whether it is mapped.
                    const uint16_t since = uint16_t(e->sequence - uint16_t(w->selected_at));
                    if (e->parent != root && (since & 0x8000)) {
                        xcb_get_window_attributes_reply_t *a =
                            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, e->window), nullptr);
                        if (a && a->map_state != XCB_MAP_STATE_UNMAPPED) {
                            map_ms = now_ms(CLOCK_MONOTONIC) - start_mono;
                            late = 1;
                        }
                        free(a);
                    }
                }
                if (verbose)
                    fprintf(stderr, "%8.2f reparent 0x%x -> 0x%x\n", t, e->window, e->parent);
                break;
            }
            case XCB_MAP_NOTIFY: {
                xcb_map_notify_event_t *e = reinterpret_cast<xcb_map_notify_event_t *>(ev);
                tracked *w = find(e->window);
                if (verbose)
                    fprintf(stderr, "%8.2f map 0x%x (event 0x%x)\n", t, e->window, e->event);
                if (w && w->parent != root && e->event == e->window)
                    map_ms = t;
                break;
            }
            default:
                break;
            }
            free(ev);
        }
        if (map_ms >= 0)
            break;
        if (xcb_connection_has_error(c)) {
            fprintf(stderr, "lost the display\n");
            break;
        }
        const double left = timeout_s * 1e3 - (now_ms(CLOCK_MONOTONIC) - start_mono);
        if (left <= 0)
            break;
        if (poll(&pfd, 1, static_cast<int>(left) + 1) < 0 && errno != EINTR)
            break;
    }
    printf("pid=%d start=%.6f map_ms=%.3f late=%d\n", static_cast<int>(pid), start_real / 1e3, map_ms, late);
    fflush(stdout);
    xcb_disconnect(c);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return map_ms < 0 ? 1 : 0;
}
