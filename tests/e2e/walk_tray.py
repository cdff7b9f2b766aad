#!/usr/bin/env python3
"""End to end: one scripted walk through the real program in a real tray
(Xvfb + trayer), driven with X input (xdotool), on a private session bus with
a stand-in notification service, against the fake provider on the edition's
loopback ports.

    walk_tray.py PROGRAM FAKE_NOTIFICATIONS SOURCE_DIR STATE_DIR STAT_PORT WEB_PORT WORK_DIR

The walk:
 1. first start without profiles: the question, the wizard (typed), the
    "saved" message; the tray hint then shows the profile and the balance;
    requests: switch on, status, service messages;
 2. "Выкл. интернет" and then "Вкл. интернет" from the tray menu, each
    followed by its switch, status and messages requests, in that order;
 3. the new-messages balloon (a Notify call) opened as the desktop does
    (ActionInvoked): the window comes up on the messages page and ten seconds
    later the newest message is stored as read; then a message published while
    the program runs, "Обновить" from the tray menu, a new balloon, opened;
 4. the detailed statistics of this month: the gzip request and every record
    of the month in the list;
 5. the close box only hides the window; a second start while the first runs
    ends at once with 0, makes no requests, and the first raises its window;
 6. "Выход" from the tray menu, the question with the switch-off notice, OK:
    the switch-off request, and the program ends with 0.

What is read, and how: request order from the fake provider's request log;
balloons from the notification service's log; the tray hint, the tray icon
index, dialog texts, page changes and the detail list's row count from the
program's own trace (logging category kvt.trace), since X cannot give back a
tooltip's or a dialog's text (the tooltip window itself is looked for on
hover); windows through xdotool; settings and profiles from the files. On
failure a screenshot is left in WORK_DIR.
"""
import ctypes
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import smoke_tray  # noqa: E402  (start_xvfb, show_logs)

TITLE = "KVT.Mivora Quelt Edition"
SCREEN_W, SCREEN_H = 1024, 600
TRAY_W, TRAY_H = 200, 28
MAIN_W, MAIN_H = 736, 454
PROFILE, LOGIN, PASSWORD = "Дом", "demo", "demo"
MESSAGES_BALLOON = "Есть новые служебные сообщения. Нажмите на это окно, чтобы их посмотреть."
# Menu rows reached with Down from a freshly opened tray menu (separators are
# skipped): Профили, Основная форма, Настройки, Обновить, the switch; Up: Выход.
MENU_REFRESH = ["Down"] * 4
MENU_SWITCH = ["Down"] * 5
MENU_EXIT = ["Up"]
WAIT = 60  # seconds; generous, the machine may be busy

W = {}  # env, paths and processes of this run


class Failure(Exception):
    pass


def fail(what):
    shot = os.path.join(W["work"], "walk-failure.png")
    try:
        subprocess.run(["import", "-silent", "-window", "root", shot], env=W["env"], timeout=30)
        what += " (screen left in %s)" % shot
    except (OSError, subprocess.SubprocessError):
        pass
    raise Failure(what)


def shot(name):
    """With KVT_WALK_SHOTS set to a folder, leaves the screen there as name.png."""
    folder = os.environ.get("KVT_WALK_SHOTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-silent", "-window", "root", os.path.join(folder, name + ".png")], env=W["env"],
                       timeout=30)


def poll(pred, timeout):
    """pred's first true value within timeout seconds, else None."""
    end = time.time() + timeout
    while True:
        value = pred()
        if value:
            return value
        if time.time() > end:
            return None
        time.sleep(0.2)


def wait_for(pred, what, timeout=WAIT):
    value = poll(pred, timeout)
    if not value:
        fail("timed out waiting for " + what)
    return value


def check(condition, what):
    if not condition:
        fail(what)


# ---------------------------------------------------------------- what the program and the services wrote

def json_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip().endswith("}")]
    except OSError:
        return []


def requests():
    """Paths asked of the statistics server and the web host, in order."""
    return [r["path"] for r in json_lines(W["requests_log"])]


def tray_requests(since):
    return [p for p in requests()[since:] if p.startswith("/tray/")]


def notifications():
    return json_lines(W["notify_log"])


def trace():
    """(what, text) of every trace line of the first copy, in order."""
    try:
        with open(W["first_log"], "rb") as f:
            lines = f.read().decode("utf-8", "replace").splitlines()
    except OSError:
        return []
    out = []
    for line in lines:
        if line.startswith("kvt.trace: "):
            what, _, text = line[len("kvt.trace: "):].partition(" ")
            out.append((what, text.replace("\\r", "\r").replace("\\n", "\n").replace("\\\\", "\\")))
    return out


def wait_trace(what, text=None, since=0, timeout=WAIT):
    """Index of the first trace entry after `since` matching what (and text)."""
    def found():
        for i, (w, t) in enumerate(trace()[since:], start=since):
            if w == what and (text is None or t == text):
                return i + 1
        return None
    return wait_for(found, "trace %s %r" % (what, text), timeout) - 1


def wait_requests(since, expected, what):
    """Waits for the expected /tray/ requests after `since`; fails on any other."""
    def settled():
        got = tray_requests(since)
        return len(got) >= len(expected) or got != expected[:len(got)]
    poll(settled, WAIT)
    got = tray_requests(since)
    check(got == expected, "%s: requests %r, expected %r" % (what, got, expected))


def ini_value(key):
    try:
        with open(os.path.join(W["config"], "main.ini"), "rb") as f:
            text = f.read().decode("cp1251", "replace")
    except OSError:
        return None
    m = re.search(r"^%s=(.*?)\r?$" % re.escape(key), text, re.M)
    return m.group(1) if m else None


# ---------------------------------------------------------------- X

def xdo(*args, timeout=30):
    r = subprocess.run(["xdotool"] + [str(a) for a in args], env=W["env"], capture_output=True, text=True,
                       timeout=timeout)
    return r.stdout


def windows(name=None, cls="kvtquelt"):
    """Visible windows of the program as (id, x, y, w, h)."""
    out = xdo("search", "--onlyvisible", "--classname" if name is None else "--name",
              ("^%s$" % cls) if name is None else name)
    found = []
    for wid in out.split():
        geo = dict(line.split("=", 1) for line in xdo("getwindowgeometry", "--shell", wid).split() if "=" in line)
        try:
            found.append((int(wid), int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])))
        except (KeyError, ValueError):
            pass  # gone meanwhile
    return found


def main_window():
    for w in windows():
        if (w[3], w[4]) == (MAIN_W, MAIN_H):
            return w
    return None


def dialog_windows():
    """Visible windows titled with the application title, other than the main window and what hangs
    from the tray (icon, menu, tooltip): dialogs come up centred."""
    return [w for w in windows("^%s$" % re.escape(TITLE)) if (w[3], w[4]) != (MAIN_W, MAIN_H) and w[2] > 100]


def tray_icon():
    """Centre of the program's icon docked in the tray panel (top right)."""
    for wid, x, y, w, h in windows():
        if y < TRAY_H and x >= SCREEN_W - TRAY_W and w <= TRAY_H + 8 and h <= TRAY_H + 8:
            return x + w // 2, y + h // 2
    return None


def popup_menu():
    for wid, x, y, w, h in windows():
        if y < 80 and 100 < h < 400 and w < 500 and x + w > SCREEN_W - TRAY_W:
            return wid
    return None


def press(keys, window=None):
    if window is not None:
        xdo("windowfocus", "--sync", window, timeout=15)
    xdo("key", "--delay", "80", *keys)


def answer_dialog(text, since, keys=("Return",)):
    """Waits for the dialog with this text, answers it with keys, waits for it to close."""
    at = wait_trace("dialog", text, since)
    box = wait_for(lambda: dialog_windows(), "the dialog %r on screen" % text)[0][0]
    for attempt in range(3):
        press(list(keys), box)
        # A key that came before the dialog took the focus is lost; the same
        # dialog still on screen gets it again.
        if poll(lambda: all(w[0] != box for w in dialog_windows()), WAIT / 3):
            return at + 1
    fail("the dialog %r did not close" % text)


def tray_menu(keys):
    """Opens the tray menu with a right click on the icon and picks a row with the keyboard."""
    for attempt in range(3):
        x, y = wait_for(tray_icon, "the icon in the tray")
        xdo("mousemove", x, y, "click", "3")
        # A click that came while the icon was still being drawn may be lost.
        if not poll(popup_menu, WAIT / 3):
            print("tray menu: no menu after the right click, again")
            continue
        # The pointer stays off the menu, so only the keys choose the row; the
        # menu takes the keyboard a moment after it is on screen.
        xdo("mousemove", SCREEN_W // 2, SCREEN_H - 10)
        time.sleep(0.5)
        press(keys)
        press(["Return"])
        if poll(lambda: popup_menu() is None, WAIT / 3):
            return
        # The menu never had the keys, so nothing was chosen: close it, again.
        print("tray menu: still open after the keys, again")
        press(["Escape"])
        xdo("click", "1")
        wait_for(lambda: popup_menu() is None, "the tray menu to close")
    fail("could not choose from the tray menu")


class X11:
    """The few Xlib and XTEST calls xdotool has no command for."""

    def __init__(self):
        c = ctypes
        self.x = x = c.CDLL("libX11.so.6")
        self.xtst = xtst = c.CDLL("libXtst.so.6")
        x.XOpenDisplay.restype = c.c_void_p
        x.XOpenDisplay.argtypes = [c.c_char_p]
        x.XInternAtom.restype = c.c_ulong
        x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]
        x.XSendEvent.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_long, c.c_void_p]
        x.XDisplayKeycodes.argtypes = [c.c_void_p, c.POINTER(c.c_int), c.POINTER(c.c_int)]
        x.XGetKeyboardMapping.restype = c.POINTER(c.c_ulong)
        x.XGetKeyboardMapping.argtypes = [c.c_void_p, c.c_ubyte, c.c_int, c.POINTER(c.c_int)]
        x.XChangeKeyboardMapping.argtypes = [c.c_void_p, c.c_int, c.c_int, c.POINTER(c.c_ulong), c.c_int]
        x.XFree.argtypes = [c.c_void_p]
        x.XSync.argtypes = [c.c_void_p, c.c_int]
        x.XFlush.argtypes = [c.c_void_p]
        x.XCloseDisplay.argtypes = [c.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [c.c_void_p, c.c_uint, c.c_int, c.c_ulong]
        self.d = x.XOpenDisplay(W["env"]["DISPLAY"].encode())
        if not self.d:
            raise Failure("cannot open the display")
        self.keycodes = {}

    def close(self):
        self.x.XCloseDisplay(self.d)

    def close_box(self, window):
        """Asks the window to close as a window manager does for its close box (WM_DELETE_WINDOW)."""
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = self.x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = self.x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        ev.xclient.l[1] = 0  # CurrentTime
        self.x.XSendEvent(self.d, window, 0, 0, ctypes.byref(ev))
        self.x.XFlush(self.d)

    def map_characters(self, text):
        """Gives each non-ASCII character of text a key of its own, for good.

        xdotool binds such characters to a spare key only while it types them,
        and a busy program that reads the keyboard map late sees the key
        already unbound. Done before the program starts."""
        lo, hi = ctypes.c_int(), ctypes.c_int()
        self.x.XDisplayKeycodes(self.d, ctypes.byref(lo), ctypes.byref(hi))
        per = ctypes.c_int()
        count = hi.value - lo.value + 1
        syms = self.x.XGetKeyboardMapping(self.d, lo.value, count, ctypes.byref(per))
        spare = [lo.value + i for i in range(count) if not any(syms[i * per.value + j] for j in range(per.value))]
        self.x.XFree(syms)
        for ch in sorted(set(c for c in text if ord(c) > 127)):
            if ch in self.keycodes:
                continue
            if not spare:
                raise Failure("no spare key for %r" % ch)
            code = spare.pop()
            # The same symbol on both levels: no case folding by the server.
            keysym = 0x1000000 + ord(ch)
            pair = (ctypes.c_ulong * 2)(keysym, keysym)
            self.x.XChangeKeyboardMapping(self.d, code, 2, pair, 1)
            self.keycodes[ch] = code
        self.x.XSync(self.d, 0)

    def type(self, text):
        """Types text mapped by map_characters, through XTEST."""
        for ch in text:
            for down in (1, 0):
                self.xtst.XTestFakeKeyEvent(self.d, self.keycodes[ch], down, 0)
                self.x.XFlush(self.d)
                time.sleep(0.06)
        self.x.XSync(self.d, 0)


# ---------------------------------------------------------------- the walk

def first_start():
    W["x11"].map_characters(PROFILE)
    W["first"] = W["start"]([W["program"]], log="first.log")
    wait_trace("hint", TITLE + " Подключение...")
    at = answer_dialog("Профили не найдены. Запустить мастера создания нового профиля сейчас?", 0)
    wizard = wait_for(lambda: windows("^Мастер создания профиля$"), "the new-profile wizard")[0][0]
    xdo("windowfocus", "--sync", wizard, timeout=15)
    # The name box has the focus; Tab goes on through login, password, repeat.
    for i, text in enumerate((PROFILE, LOGIN, PASSWORD, PASSWORD)):
        if i:
            press(["Tab"])
        if any(ord(c) > 127 for c in text):
            W["x11"].type(text)
        else:
            xdo("type", "--delay", "60", text)
    press(["Return"])
    at = answer_dialog('Профиль "%s" сохранен.' % PROFILE, at)
    check(os.path.isfile(os.path.join(W["config"], "profiles", PROFILE + ".kpf")), "the profile file was not written")
    check(ini_value("ProfileDefault") == PROFILE, "main.ini does not name the new profile as default")

    wait_requests(0, [W["switch"] % 1, W["status"], W["messages"]], "first start")
    wait_trace("icon", "0", at)
    wait_trace("hint", W["hint"], at)
    tooltip_on_hover()
    check(main_window() is None, "the main window showed although the program starts in the tray")
    wait_for(lambda: messages_balloon(0), "the new-messages balloon")
    check("/kvtquelt/ver.info" in requests(), "no update check at start-up")


def tooltip_on_hover():
    """The hint shows as a tooltip when the pointer rests on the icon.

    X gives back no text: this checks that a tooltip window of three lines'
    height (title, profile, balance) comes up under the icon; the trace
    checked the text the icon was given."""
    x, y = wait_for(tray_icon, "the icon in the tray")
    icon = [w for w in windows() if w[1] <= x < w[1] + w[3] and w[2] <= y < w[2] + w[4]]

    def tooltip():
        for wid, wx, wy, w, h in windows():
            if (wid, wx, wy, w, h) not in icon and TRAY_H <= wy < 120 and 36 <= h <= 90 and w < 400 \
                    and wx + w > SCREEN_W - TRAY_W:
                return wid
        return None
    for attempt in range(3):
        # Resting means moving in and then staying.
        xdo("mousemove", x - 3, y - 3)
        xdo("mousemove", x, y)
        if poll(tooltip, WAIT / 3):
            break
    else:
        fail("no tooltip under the tray icon")
    xdo("mousemove", SCREEN_W // 2, SCREEN_H - 10)


def messages_balloon(since):
    """The new-messages balloon on show (shown after `since`, not closed since)."""
    shown = None
    for n in notifications()[since:]:
        if n.get("event") == "notify" and n.get("body") == MESSAGES_BALLOON:
            check(n.get("summary") == TITLE and "default" in n.get("actions", []),
                  "the new-messages balloon is malformed: %r" % n)
            shown = n
        elif shown and n.get("event") == "close" and n.get("id") == shown["id"]:
            shown = None
    return shown


def switch_off_and_on():
    for value, icon in ((0, "1"), (1, "0")):
        mark, at = len(requests()), len(trace())
        tray_menu(MENU_SWITCH)
        wait_requests(mark, [W["switch"] % value, W["status"], W["messages"]],
                      "switch %s from the tray menu" % ("off", "on")[value])
        wait_trace("icon", icon, at)
        wait_trace("hint", W["hint"], at)


def open_balloon(balloon, newest):
    at = len(trace())
    W["notify_in"].write("invoke %d default\n" % balloon["id"])
    W["notify_in"].flush()
    wait_trace("balloon-click", since=at)
    wait_for(main_window, "the main window after the balloon was opened")
    page = wait_trace("page", "btMessagesPage", at)
    # Read ten seconds after the page was shown with unread messages.
    shot("messages-%d" % newest)
    wait_trace("messages-read", str(newest), page, timeout=WAIT + 10)
    check(ini_value("LastMessage") == str(newest),
          "main.ini LastMessage is %r, expected %d" % (ini_value("LastMessage"), newest))


def service_messages():
    # The messages of the first start.
    open_balloon(wait_for(lambda: messages_balloon(0), "the new-messages balloon"), 12)
    # One more, published while the program runs.
    seen = len(notifications())
    urllib.request.urlopen("http://127.0.0.1:%s/control/newmessage" % W["web_port"], timeout=30).read()
    mark = len(requests())
    tray_menu(MENU_REFRESH)
    wait_requests(mark, [W["status"], W["messages"]], "Обновить from the tray menu")
    balloon = wait_for(lambda: messages_balloon(seen), "the balloon of the new message")
    open_balloon(balloon, 13)


def detailed_statistics():
    sys.path.insert(0, os.path.join(W["source"], "tools"))
    import fake_provider  # the same generator the server answers with
    main = wait_for(main_window, "the main window")[0]
    at = len(trace())
    xdo("mousemove", "--window", main, 424, 48, "click", "1")  # "Детальная статистика"
    wait_trace("page", "btDetailPage", at)
    mark = len(requests())
    xdo("mousemove", "--window", main, 715, 153, "click", "1")  # "Сформировать" on the page's bar
    wait_for(lambda: tray_requests(mark), "the detailed statistics request")
    got = tray_requests(mark)
    m = re.fullmatch(r"/tray/info\.php\?uname=demo&upass=demo&get_det=1&year=(\d{4})&month=(\d{2})&gzip=1", got[0])
    check(m and len(got) == 1, "detailed statistics requests %r" % got)
    year, month = int(m.group(1)), int(m.group(2))
    today = datetime.date.today()
    check((year, month) in ((today.year, today.month), (W["started"].year, W["started"].month)),
          "the report asked for %04d-%02d, not this month" % (year, month))
    rows = len(fake_provider.detail_records(LOGIN, year, month).splitlines()) - 1
    done = wait_trace("detail", since=at, timeout=WAIT + 60)
    done = trace()[done][1]
    check(done == "%d rows; Процесс завершен." % rows, "the report ended with %r, expected %d rows" % (done, rows))
    shot("detail")


def second_start():
    main = wait_for(main_window, "the main window")[0]
    W["x11"].close_box(main)
    wait_for(lambda: main_window() is None, "the close box to hide the window")
    check(W["first"].poll() is None, "the close box ended the program")
    wait_for(tray_icon, "the icon in the tray after the close box")
    mark, at = len(requests()), len(trace())
    began = time.time()
    second = subprocess.run([W["program"]], env=W["env"], timeout=WAIT, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    took = time.time() - began
    path = os.path.join(W["work"], "second.log")
    with open(path, "wb") as f:
        f.write(second.stdout)
    W["logs"].append(("second.log", path))
    check(second.returncode == 0, "the second copy ended with %d" % second.returncode)
    # Well under D-Bus's 25 s call timeout: the running copy answered.
    check(took < 20, "the second copy took %.1f s to end" % took)
    check(b"kvt.trace" not in second.stdout, "the second copy started a window or a tray of its own")
    check(W["first"].poll() is None, "the first copy ended after the second start")
    wait_trace("mainform", since=at)
    wait_for(main_window, "the first copy to raise its window")
    check(tray_requests(mark) == [], "the second start made requests %r" % tray_requests(mark))
    print("second start ended in %.1f s" % took)


def exit_from_tray():
    mark, at = len(requests()), len(trace())
    tray_menu(MENU_EXIT)
    answer_dialog("При выходе Интернет будет отключен.\n\rВыйти из программы?", at)
    try:
        code = W["first"].wait(WAIT)
    except subprocess.TimeoutExpired:
        fail("the program did not end after OK on the exit question")
    check(code == 0, "the program ended with %d" % code)
    check(tray_requests(mark) == [W["switch"] % 0],
          "exit: requests %r, expected the switch-off alone" % tray_requests(mark))


def main():
    program, notifier, source, state, stat_port, web_port, work, ca_dir = sys.argv[1:9]
    program, notifier, source, state, work = (os.path.abspath(p) for p in (program, notifier, source, state, work))
    for tool in ("Xvfb", "trayer", "import", "xdotool", "dbus-daemon"):
        if not shutil.which(tool):
            raise SystemExit("FAIL: %s is not installed (scripts/install-deps.sh installs it)" % tool)
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    run = os.path.join(home, "run")
    os.makedirs(run, mode=0o700)
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_CACHE_HOME=home + "/cache", XDG_RUNTIME_DIR=run,
               QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", QT_LOGGING_RULES="kvt.trace.info=true", NO_AT_BRIDGE="1",
               DBUS_SESSION_BUS_ADDRESS="unix:path=" + run + "/bus")
    for key in ("SESSION_MANAGER", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY", "QT_STYLE_OVERRIDE"):
        env.pop(key, None)
    version = subprocess.run([program, "--version"], env=env, capture_output=True, text=True, timeout=30)
    m = re.match(r"kvtquelt (\d+(?:\.\d+){3})", version.stdout)
    if not m:
        raise SystemExit("FAIL: unexpected --version %r" % version.stdout)
    credentials = "uname=%s&upass=%s" % (LOGIN, PASSWORD)
    sys.path.insert(0, os.path.join(source, "tools"))
    import fake_provider
    balance = fake_provider.account_values("normal")[2]
    W.update(env=env, work=work, program=program, source=source, web_port=web_port, logs=[], quiet_logs=[],
             config=os.path.join(home, "config", "kvtquelt"), first_log=os.path.join(work, "first.log"),
             notify_log=os.path.join(work, "notifications.log"), started=datetime.date.today(),
             switch="/tray/index.php?" + credentials + "&int_status=%d", status="/tray/index.php?" + credentials,
             messages="/tray/message.php?" + credentials + "&messages=true",
             hint="%s\n\rПрофиль: %s\n\rБаланс: %.2f руб." % (TITLE, PROFILE, balance))
    procs = []

    def start(args, log=None, quiet=False, **kw):
        """quiet: the log is shown only when the walk fails."""
        out = subprocess.DEVNULL
        if log:
            path = os.path.join(work, log)
            W["quiet_logs" if quiet else "logs"].append((log, path))
            out = open(path, "wb")
        p = subprocess.Popen(args, env=env, stdout=out, stderr=subprocess.STDOUT, **kw)
        if log:
            out.close()
        procs.append(p)
        return p
    W["start"] = start

    ok = False
    try:
        env["DISPLAY"] = smoke_tray.start_xvfb(start, "%dx%dx24" % (SCREEN_W, SCREEN_H), log="xvfb.log",
                                               quiet=True)
        start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", str(TRAY_W),
               "--height", str(TRAY_H), "--transparent", "false", "--tint", "0xffffff"], log="trayer.log",
              quiet=True)
        wait_for(lambda: windows("^panel$", None), "the tray panel")
        W["x11"] = X11()

        # A bus of our own: only the stand-in answers as the notification
        # service, and nothing is started on demand.
        conf = os.path.join(work, "session-bus.conf")
        with open(conf, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth>\n"
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                    '<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>\n' % run)
        start(["dbus-daemon", "--config-file=" + conf, "--nofork"], log="dbus.log", quiet=True)
        wait_for(lambda: os.path.exists(run + "/bus"), "the session bus", 30)
        W["notify_in"] = start([notifier, W["notify_log"]], log="notifications.out", stdin=subprocess.PIPE,
                               text=True, encoding="utf-8").stdin
        wait_for(lambda: any(n.get("event") == "ready" for n in notifications()), "the notification service", 30)

        os.makedirs(state, exist_ok=True)
        ready = os.path.join(state, "ready.json")
        if os.path.exists(ready):
            os.remove(ready)
        start([sys.executable, os.path.join(source, "tools", "fake_provider.py"), "--state-dir", state,
               "--https-port", stat_port, "--http-port", web_port, "--ready-file", ready, "--scenario", "normal",
               "--new-message-after", "0", "--published-version", m.group(1)] + fake_provider.build_ca_args(ca_dir),
              log="provider.log", quiet=True)
        wait_for(lambda: os.path.exists(ready), "the fake provider", 60)
        with open(ready) as f:
            W["requests_log"] = json.load(f)["requests_log"]

        steps = [("first start, wizard, balance in the tray hint", first_start),
                 ("internet off and on from the tray menu", switch_off_and_on),
                 ("service messages: balloon, click, messages page", service_messages),
                 ("detailed statistics of the month", detailed_statistics),
                 ("close box, then a second start", second_start),
                 ("exit from the tray menu", exit_from_tray)]
        for n, (caption, step) in enumerate(steps, start=1):
            began = time.time()
            step()
            print("step %d ok (%.1f s): %s" % (n, time.time() - began, caption))
            sys.stdout.flush()
        ok = True
    except Failure as e:
        print("FAIL: %s" % e)
    except Exception:  # a broken tool or a bug here: report it like a failure
        import traceback
        traceback.print_exc(file=sys.stdout)
        try:
            fail("unexpected error")
        except Failure as e:
            print("FAIL: %s" % e)
    finally:
        if "x11" in W:
            W["x11"].close()
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if not ok:
            print("---- requests ----")
            for path in requests() if "requests_log" in W else []:
                print(path)
            print("---- notifications ----")
            for n in notifications():
                print(json.dumps(n, ensure_ascii=False))
            smoke_tray.show_logs(W["quiet_logs"])
        reports = smoke_tray.show_logs(W["logs"])
    if reports:
        raise SystemExit("FAIL: sanitizer report in " + ", ".join(reports))
    if not ok:
        raise SystemExit(1)
    shutil.rmtree(home, ignore_errors=True)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
