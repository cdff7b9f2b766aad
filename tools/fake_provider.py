#!/usr/bin/env python3
"""A stand-in for the provider's servers, on loopback only.

Serves the statistics server (HTTPS) and the provider's web host (HTTP) with
demo data, for the tests and for trying the program without a real provider.

    python3 tools/fake_provider.py --state-dir /tmp/fp
        HTTPS on 127.0.0.1:18443 and 127.0.0.2:18443, HTTP on 18080.

The state folder receives a test CA (ca.pem) made with the openssl command,
the server certificates and the request log (requests.log, JSON lines). A
client has to trust ca.pem (KVT_EXTRA_CA_BUNDLE for the demo edition).

Besides the main HTTPS listener there are two more that tests use for the
negative cases: one with a certificate for the wrong name, one with a
certificate of an unknown CA. Their ports go into the ready file.

Control, on the HTTP port (never logged):
    /control/scenario?name=NAME[&delay=SECONDS]   switch scenario (resets accounts)
    /control/requests                             the request log as a JSON array
    /control/clear                                empty the request log
    /control/version?value=1.1.2.0                the version published in ver.info
    /control/state                                scenario and account states (JSON)
    /control/newmessage                           publish one more service message now

A further service message is also published by itself --new-message-after
seconds after the start (90 by default; 0 or less: never), so a running demo
sees a new message arrive.

Scenarios: normal, blocked, lowbalance, inetoff, wronglogin, html404,
error500, slow, cut, switchcut, redirect.

Python 3 standard library only.
"""
import argparse
import calendar
import datetime
import gzip
import hashlib
import html
import http.server
import ipaddress
import json
import os
import random
import signal
import socket
import socketserver
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib

SCENARIOS = {
    "normal": "everything answers as it should",
    "blocked": "the account is blocked, internet off, negative balance",
    "lowbalance": "the balance is low (3.50)",
    "inetoff": "internet access starts switched off",
    "wronglogin": "the statistics server answers every /tray/ request with an empty body",
    "html404": "every request gets a 404 with an HTML page",
    "error500": "every request gets a 500 with a text body",
    "slow": "every answer waits (--slow-seconds) before it is sent",
    "cut": "every body is cut in the middle and the connection dropped",
    "switchcut": "only the internet switch (&int_status=) is cut; status requests answer normally",
    "redirect": "every request gets a 302 to the same path with &redirected=1",
}

DEMO_LOGIN = "demo"
DEMO_PASSWORD = "demo"
INSTALLER_SIZE = 1_000_000
CP = "cp1251"


# ---------------------------------------------------------------- certificates

def run_openssl(args, cwd):
    subprocess.run(["openssl"] + args, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ec_key(cwd, name):
    run_openssl(["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-out", name], cwd)


def write_ext(cwd, name, san):
    with open(os.path.join(cwd, name), "w") as f:
        f.write("basicConstraints=critical,CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=%s\n" % san)


def signed_cert(cwd, base, cn, san):
    ec_key(cwd, base + ".key")
    run_openssl(["req", "-new", "-key", base + ".key", "-subj", "/CN=" + cn, "-out", base + ".csr"], cwd)
    write_ext(cwd, base + ".ext", san)
    run_openssl(["x509", "-req", "-in", base + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-days", "825", "-sha256", "-extfile", base + ".ext",
                 "-out", base + ".pem"], cwd)
    os.remove(os.path.join(cwd, base + ".csr"))


def ensure_certificates(state_dir):
    """Makes the CA and the server certificates that are missing."""
    def have(*names):
        return all(os.path.exists(os.path.join(state_dir, n)) for n in names)

    fresh_ca = False
    if not have("ca.pem", "ca.key"):
        ec_key(state_dir, "ca.key")
        run_openssl(["req", "-x509", "-new", "-key", "ca.key", "-subj", "/CN=kvtquelt fake provider test CA",
                     "-days", "3650", "-sha256",
                     "-addext", "basicConstraints=critical,CA:TRUE",
                     "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                     "-out", "ca.pem"], state_dir)
        fresh_ca = True
    # The main certificate names localhost and 127.0.0.1 but not 127.0.0.2, so
    # a client reaching the fallback address must check the statistics host's
    # name instead of the address it connected to.
    if fresh_ca or not have("server.pem", "server.key"):
        signed_cert(state_dir, "server", "localhost", "DNS:localhost,IP:127.0.0.1")
    if fresh_ca or not have("wrongname.pem", "wrongname.key"):
        signed_cert(state_dir, "wrongname", "wrong.invalid", "DNS:wrong.invalid")
    if not have("unknownca.pem", "unknownca.key"):
        ec_key(state_dir, "unknownca.key")
        run_openssl(["req", "-x509", "-new", "-key", "unknownca.key", "-subj", "/CN=localhost",
                     "-days", "825", "-sha256",
                     "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2",
                     "-out", "unknownca.pem"], state_dir)


# ---------------------------------------------------------------- shared state

class State:
    def __init__(self, state_dir, scenario, slow_seconds, version, new_message_after=0.0):
        self.lock = threading.Lock()
        self.started = time.monotonic()
        self.new_message_after = new_message_after
        self.extra_messages = 0
        self.log_path = os.path.join(state_dir, "requests.log")
        self.scenario = scenario
        self.slow_seconds = slow_seconds
        self.version = version
        self.accounts = {}
        open(self.log_path, "w").close()

    def set_scenario(self, name, delay=None):
        with self.lock:
            self.scenario = name
            if delay is not None:
                self.slow_seconds = delay
            self.accounts = {}

    def current(self):
        with self.lock:
            return self.scenario, self.slow_seconds

    def int_status(self, login):
        with self.lock:
            return self.accounts.get(login, 0 if self.scenario == "inetoff" else 1)

    def set_int_status(self, login, value):
        with self.lock:
            self.accounts[login] = value

    def log(self, entry):
        line = json.dumps(entry, ensure_ascii=False)
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def requests(self):
        with self.lock:
            with open(self.log_path, encoding="utf-8") as f:
                return [json.loads(l) for l in f if l.strip()]

    def add_message(self):
        with self.lock:
            self.extra_messages += 1

    def message_count(self):
        """How many messages beyond the fixed ones are published now."""
        with self.lock:
            timed = 1 if 0 < self.new_message_after <= time.monotonic() - self.started else 0
            return self.extra_messages + timed

    def clear_log(self):
        with self.lock:
            open(self.log_path, "w").close()


# ---------------------------------------------------------------- content

def xml_attr(text):
    return html.escape(text, quote=True)


def status_document(is_blocked, credit, balance, int_status):
    return ("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
            "<account>\r\n"
            "<string name=\"fio\" value=\"Демонстрационный абонент\"/>\r\n"
            "<string name=\"tariff\" value=\"Домашний 100\"/>\r\n"
            "<integer name=\"is_blocked\" value=\"%d\"/>\r\n"
            "<double name=\"credit\" value=\"%.2f\"/>\r\n"
            "<double name=\"balance\" value=\"%.2f\"/>\r\n"
            "<integer name=\"int_status\" value=\"%d\"/>\r\n"
            "</account>\r\n" % (is_blocked, credit, balance, int_status))


def account_values(scenario):
    """(is_blocked, credit, balance) of an account in this scenario."""
    if scenario == "blocked":
        return 1, 0.0, -15.30
    if scenario == "lowbalance":
        return 0, 0.0, 3.50
    return 0, 0.0, 1234.50


STYLESHEETS = {
    "/images/default.css": "body { font-family: Tahoma, Arial, sans-serif; font-size: 9pt; background: #ffffff; }\r\n"
                           "table.stat { border-collapse: collapse; width: 100%; }\r\n",
    "/images/custom.css": "table.stat td, table.stat th { border: 1px solid #9cb6d6; padding: 2px 6px; }\r\n"
                          "table.stat th { background: #e6f3ff; }\r\n",
    "/style.css": "h1 { font-size: 12pt; color: #1f4e8c; }\r\n.sum { font-weight: bold; }\r\n",
    "/images/form.css": "form { margin: 0; }\r\ninput, select { font-size: 9pt; }\r\n",
}


def summary_page(base, login, scenario, int_status):
    is_blocked, credit, balance = account_values(scenario)
    today = datetime.date.today()
    rnd = random.Random("summary:" + login)
    rows = []
    total_in = total_out = 0
    for day in range(1, today.day + 1):
        rx = rnd.randint(20, 900) * 1024 * 1024
        tx = rx // rnd.randint(5, 12)
        total_in += rx
        total_out += tx
        rows.append("<tr><td>%02d.%02d.%04d</td><td align=right>%.2f</td><td align=right>%.2f</td></tr>"
                    % (day, today.month, today.year, rx / 1048576, tx / 1048576))
    q = urllib.parse.quote(login, safe="")
    # Page variants chosen by the login, for the client's rewrite of the page:
    # "upper" writes the stylesheet links with the base address and folder in
    # capitals, "twice" refers to the graph a second time, "nograph" has none.
    css_base, css_folder = (base.upper(), "IMAGES/") if "upper" in login else (base, "images/")
    graph = "" if "nograph" in login else "<img src=\"inc/graf.php?uname=%s&amp;period=month\">\r\n" % q
    if "twice" in login and graph:
        graph += "<p><a href=\"inc/graf.php?uname=%s&amp;period=month\">График</a></p>\r\n" % q
    return ("<html>\r\n<head>\r\n"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\r\n"
            "<title>Статистика абонента</title>\r\n"
            "<link href=\"%(c)s%(f)sdefault.css\" rel=\"stylesheet\" type=\"text/css\">\r\n"
            "<link href=\"%(c)s%(f)scustom.css\" rel=\"stylesheet\" type=\"text/css\">\r\n"
            "<link href=\"%(c)sstyle.css\" rel=\"stylesheet\" type=\"text/css\">\r\n"
            "<link href=\"%(c)s%(f)sform.css\" rel=\"stylesheet\" type=\"text/css\">\r\n"
            "</head>\r\n<body>\r\n"
            "<h1>Общая статистика абонента %(login)s</h1>\r\n"
            "<table class=\"stat\">\r\n"
            "<tr><td>Баланс, руб.</td><td class=\"sum\">%(balance).2f</td></tr>\r\n"
            "<tr><td>Кредит, руб.</td><td>%(credit).2f</td></tr>\r\n"
            "<tr><td>Доступ в интернет</td><td>%(inet)s</td></tr>\r\n"
            "<tr><td>Состояние</td><td>%(blocked)s</td></tr>\r\n"
            "</table>\r\n<br>\r\n"
            "%(graph)s"
            "<br>\r\n<table class=\"stat\">\r\n"
            "<tr><th>Дата</th><th>Входящий, Мб</th><th>Исходящий, Мб</th></tr>\r\n"
            "%(rows)s\r\n"
            "<tr><td class=\"sum\">Итого</td><td align=right class=\"sum\">%(tin).2f</td>"
            "<td align=right class=\"sum\">%(tout).2f</td></tr>\r\n"
            "</table>\r\n<p><a href=\"%(b)stray/help.php\">Справка</a></p>\r\n"
            "</body>\r\n</html>\r\n"
            % {"b": base, "c": css_base, "f": css_folder, "graph": graph, "login": html.escape(login), "balance": balance, "credit": credit,
               "inet": "включен" if int_status else "выключен",
               "blocked": "заблокирован" if is_blocked else "активен", "q": q,
               "rows": "\r\n".join(rows), "tin": total_in / 1048576, "tout": total_out / 1048576})


def png(width, height, pixel):
    """A small RGB PNG; pixel(x, y) gives (r, g, b)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def traffic_graph(seed):
    rnd = random.Random(seed)
    width, height, bars = 310, 120, 31
    heights = [rnd.randint(10, height - 10) for _ in range(bars)]

    def pixel(x, y):
        bar = x // 10
        if x % 10 in (0, 9) or bar >= bars:
            return (255, 255, 255)
        return (31, 78, 140) if height - y <= heights[bar] else (230, 243, 255)

    return png(width, height, pixel)


TRAFFIC_CODES = ["10", "10", "10", "15", "20", "20", "1000", "1001", "1002", "1003", "1005", "1008", "1010",
                 "1012", "1004"]


def remote_address(rnd):
    # Only prefixes the client never looks up by reverse DNS, so a test that
    # asks for host names stays off the network.
    kind = rnd.randint(0, 4)
    if kind == 0:
        return "10.%d.%d.%d" % (rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(1, 254))
    if kind == 1:
        return "192.168.%d.%d" % (rnd.randint(0, 255), rnd.randint(1, 254))
    if kind == 2:
        return "176.%d.%d.%d" % (rnd.randint(0, 255), rnd.randint(0, 255), rnd.randint(1, 254))
    if kind == 3:
        return "169.254.%d.%d" % (rnd.randint(0, 255), rnd.randint(1, 254))
    return "192.0.2.%d" % rnd.randint(1, 254)


# The login "edge" gets these records for any month: (day, time, address,
# port, bytes, type field), with odd type fields, one address looked up twice,
# one time written short and the lines below that are no records; line ends vary. Its 172.x
# addresses are for tests that stand in for the reverse lookup.
EDGE_RECORDS = [
    ("05", "10:00:00", "192.168.1.5", "80", "5000", "1012"),
    ("05", "09:00:00", "172.16.0.5", "443", "6000", "1004"),
    ("03", "12:00:00", "176.9.1.2", "53", "70", "  10 \x0b"),
    ("07", "00:00:01", "172.16.0.5", "80", "100", "20"),
    ("01", "00:00:00", "10.1.2.3", "25", "1", "15\tночь"),
    ("31", "23:59:59", "169.254.1.1", "110", "42", "1000"),
    ("06", "08:00:00", "172.20.1.1", "8080", "900", "7"),
    ("04", "9:30:00", "10.0.0.7", "80", "10", "10"),
]
EDGE_BAD_LINES = ["05.%02d.%04d 11:00:00\t10.0.0.1\t80", "ab.%02d.%04d 11:00:00\t10.0.0.1\t80\t6\t1\t1\t1\t10", ""]


def edge_records(year, month):
    y, m = (year, month) if 1970 <= year <= 9999 and 1 <= month <= 12 else (2009, 3)
    lines = ["\t".join(["%s.%02d.%04d %s" % (d, m, y, t), a, p, "6", "1", "1", b, k])
             for d, t, a, p, b, k in EDGE_RECORDS]
    bad = [line % (m, y) if "%" in line else line for line in EDGE_BAD_LINES]
    lines = lines[:3] + bad + lines[3:]
    ends = ["\r\n", "\n", "\r"]
    text = "Дата\tАдрес\tПорт\tПротокол\tПакетов\tДлительность\tБайт\tТип\r\n"
    for i, line in enumerate(lines):
        text += line + ends[i % 3]
    return text


def detail_records(login, year, month):
    """The month's records as text: a heading line, then tab-separated records."""
    if login == "edge":
        return edge_records(year, month)
    if login == "empty":
        return ""
    lines = ["Дата\tАдрес\tПорт\tПротокол\tПакетов\tДлительность\tБайт\tТип"]
    if not (1970 <= year <= 9999 and 1 <= month <= 12):
        return "\r\n".join(lines) + "\r\n"
    rnd = random.Random("detail:%s:%04d-%02d" % (login, year, month))
    days = calendar.monthrange(year, month)[1]
    for day in range(1, days + 1):
        for _ in range(rnd.randint(25, 45)):
            t = datetime.datetime(year, month, day, rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59))
            proto = rnd.choice(["6", "6", "6", "17"])
            port = rnd.choice(["80", "443", "443", "53", "25", "110", "5222", "8080", str(rnd.randint(1024, 65535))])
            packets = rnd.randint(1, 5000)
            lines.append("\t".join([t.strftime("%d.%m.%Y %H:%M:%S"), remote_address(rnd), port, proto, str(packets),
                                    str(rnd.randint(0, 3600)), str(packets * rnd.randint(40, 1500)),
                                    rnd.choice(TRAFFIC_CODES)]))
    return "\r\n".join(lines) + "\r\n"


def detail_gzip(login, year, month):
    if login == "notgzip":
        return b"This is not a gzip file.\r\n"
    data = detail_records(login, year, month).encode(CP)
    mtime = 1234567890
    if 1970 <= year <= 9999 and 1 <= month <= 12:
        mtime = calendar.timegm((year, month, 1, 0, 0, 0))
    # No file name in the header: the client names the output after the download.
    return gzip.compress(data, compresslevel=6, mtime=mtime)


def rfc822(dt):
    return "%s, %02d %s %04d %02d:%02d:%02d +0300" % (
        ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"][dt.weekday()], dt.day,
        ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"][dt.month - 1],
        dt.year, dt.hour, dt.minute, dt.second)


def day_at(days_back, hour, minute):
    d = datetime.date.today() - datetime.timedelta(days=days_back)
    return datetime.datetime(d.year, d.month, d.day, hour, minute, 0)


MESSAGES = [
    (12, "Плановые работы на сети", 1, 10, 0,
     "Уважаемый абонент! <b>%s</b> с 02:00 до 05:00 возможны перерывы в работе сети из-за плановых работ."),
    (11, "Изменение тарифов", 5, 12, 30,
     "С первого числа следующего месяца тариф <i>Домашний 100</i> становится быстрее без изменения цены."),
    (10, "Добро пожаловать", 20, 0, 0,
     "Спасибо, что выбрали нас. Служба поддержки работает круглосуточно."),
]


def messages_feed(extra=0):
    items = []
    now = datetime.datetime.now().replace(second=0, microsecond=0)
    published = [(13 + n, "Новое сообщение №%d" % (n + 1), 0, now.hour, now.minute,
                  "Это сообщение опубликовано во время работы программы.")
                 for n in reversed(range(extra))]
    for mid, title, back, hh, mm, text in published + MESSAGES:
        when = day_at(back, hh, mm)
        if "%s" in text:
            text = text % (when + datetime.timedelta(days=3)).strftime("%d.%m.%Y")
        items.append("<item>\r\n<title>%s</title>\r\n<link>%d</link>\r\n<description>%s</description>\r\n"
                      "<pubDate>%s</pubDate>\r\n</item>" % (xml_attr(title), mid, xml_attr(text), rfc822(when)))
    return ("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<rss version=\"2.0\">\r\n<channel>\r\n"
            "<title>Служебные сообщения</title>\r\n<link>https://localhost/</link>\r\n"
            "<description>Сообщения для абонента</description>\r\n%s\r\n</channel>\r\n</rss>\r\n"
            % "\r\n".join(items))


NEWS = [
    ("Новый тариф «Домашний 200»", 0, 9, 15,
     "С сегодняшнего дня доступен тариф <b>Домашний 200</b>: 200 Мбит/с без ограничения трафика."),
    ("Обновлена программа kvtquelt", 3, 14, 0,
     "Вышла новая версия программы для абонентов. Проверить обновления можно на странице «Информация»."),
    ("Профилактика оборудования", 7, 0, 0,
     "В ночь на субботу будет проведена профилактика оборудования узла связи."),
    ("Поздравляем с праздником!", 15, 12, 0,
     "Коллектив компании поздравляет абонентов с праздником."),
    ("Открыт новый пункт оплаты", 30, 10, 45,
     "Оплатить услуги теперь можно и в офисе на ул. Демонстрационной, 1."),
]


def news_feed(base):
    items = []
    for n, (title, back, hh, mm, text) in enumerate(NEWS, start=1):
        items.append("<item>\r\n<title>%s</title>\r\n<link>%snews/%d.html</link>\r\n"
                     "<description>%s</description>\r\n<pubDate>%s</pubDate>\r\n</item>"
                     % (xml_attr(title), base, n, xml_attr(text), rfc822(day_at(back, hh, mm))))
    return ("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<rss version=\"2.0\">\r\n<channel>\r\n"
            "<title>Новости провайдера</title>\r\n<link>%s</link>\r\n"
            "<description>Новости и объявления</description>\r\n<language>ru</language>\r\n%s\r\n"
            "</channel>\r\n</rss>\r\n" % (base, "\r\n".join(items)))


def rdf_feed(base):
    items = []
    refs = []
    for n, (title, back, hh, mm, text) in enumerate(NEWS[:3], start=1):
        link = "%sdemo/%d.html" % (base, n)
        refs.append("<rdf:li rdf:resource=\"%s\"/>" % link)
        items.append("<item rdf:about=\"%s\">\r\n<title>%s</title>\r\n<link>%s</link>\r\n"
                     "<description>%s</description>\r\n<dc:date>%s</dc:date>\r\n</item>"
                     % (link, xml_attr(title), link, xml_attr(text),
                        day_at(back, hh, mm).strftime("%Y-%m-%dT%H:%M:%S+03:00")))
    return ("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://purl.org/rss/1.0/\""
            " xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\r\n"
            "<channel rdf:about=\"%s\">\r\n<title>Демо-лента</title>\r\n<link>%s</link>\r\n"
            "<description>Лента в формате RSS 1.0</description>\r\n<items><rdf:Seq>%s</rdf:Seq></items>\r\n"
            "</channel>\r\n%s\r\n</rdf:RDF>\r\n" % (base, base, "".join(refs), "\r\n".join(items)))


JOKES = [
    ("Программист и кофе", 0, 8, 30, "Программист — это устройство для превращения кофе в код."),
    ("Про пароли", 2, 18, 0, "Пароль должен быть длинным: «ПятьМаленькихСлоновИОдинЁж»."),
    ("Пятница", 6, 17, 59, "В пятницу вечером сервер всегда знает, что вы собрались домой."),
]


def atom_feed(base):
    entries = []
    for n, (title, back, hh, mm, text) in enumerate(JOKES, start=1):
        when = day_at(back, hh, mm).strftime("%Y-%m-%dT%H:%M:%S+03:00")
        entries.append("<entry>\r\n<title>%s</title>\r\n<link rel=\"alternate\" href=\"%shumour/%d.html\"/>\r\n"
                       "<id>%shumour/%d</id>\r\n<updated>%s</updated>\r\n<summary>%s</summary>\r\n</entry>"
                       % (xml_attr(title), base, n, base, n, when, xml_attr(text)))
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<feed xmlns=\"http://www.w3.org/2005/Atom\">\r\n"
            "<title>Демо-юмор</title>\r\n<subtitle>Приколы в формате Atom</subtitle>\r\n"
            "<link rel=\"alternate\" href=\"%shumour/\"/>\r\n<id>%shumour/</id>\r\n<updated>%s</updated>\r\n%s\r\n"
            "</feed>\r\n" % (base, base, day_at(0, 8, 30).strftime("%Y-%m-%dT%H:%M:%S+03:00"), "\r\n".join(entries))
            ).encode("utf-8")


_installer = None


def installer_bytes():
    global _installer
    if _installer is None:
        out = bytearray(b"MZ")
        counter = 0
        while len(out) < INSTALLER_SIZE:
            out.extend(hashlib.sha256(b"kvtquelt-setup-%d" % counter).digest())
            counter += 1
        _installer = bytes(out[:INSTALLER_SIZE])
    return _installer


ERROR_PAGE = ("<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\r\n<html><head>\r\n"
              "<title>404 Not Found</title>\r\n</head><body>\r\n<h1>Not Found</h1>\r\n"
              "<p>The requested URL was not found on this server.</p>\r\n</body></html>\r\n")


# ---------------------------------------------------------------- HTTP

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeProvider/1.0"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s %s\n" % (self.server.listener, fmt % args))

    # -- answering

    def answer(self, status, body, content_type="text/html; charset=windows-1251", extra=None, cut=False):
        if isinstance(body, str):
            body = body.encode(CP)
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        if cut:
            # Half the promised body, then the connection goes away without a
            # proper close: the client must see an incomplete response.
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            try:
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            self.connection.close()
            return
        self.wfile.write(body)

    def base_url(self):
        scheme = "https" if self.server.tls else "http"
        host = self.headers.get("Host") or "localhost:%d" % self.server.server_address[1]
        return "%s://%s/" % (scheme, host)

    # -- dispatch

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        try:
            self.dispatch()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def dispatch(self):
        state = self.server.state
        parsed = urllib.parse.urlsplit(self.path)
        if not self.server.tls and parsed.path.startswith("/control/"):
            return self.control(parsed)

        state.log({"time": datetime.datetime.now().isoformat(timespec="milliseconds"),
                   "listener": self.server.listener, "local": self.server.server_address[0],
                   "method": self.command, "path": self.path, "host": self.headers.get("Host", ""),
                   "range": self.headers.get("Range", "")})

        scenario, delay = state.current()
        if scenario == "slow":
            time.sleep(delay)
        if scenario == "html404":
            return self.answer(404, ERROR_PAGE)
        if scenario == "error500":
            return self.answer(500, "Internal Server Error\r\nThe server could not complete the request.\r\n",
                               "text/plain; charset=windows-1251")
        if scenario == "redirect":
            target = self.path + ("&" if "?" in self.path else "?") + "redirected=1"
            return self.answer(302, "<html><body>Документ перемещён: <a href=\"%s\">сюда</a></body></html>\r\n"
                               % html.escape(target), extra={"Location": target})

        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True, encoding=CP)
        cut = scenario == "cut" or (scenario == "switchcut" and "int_status=" in parsed.query)
        if self.server.tls:
            return self.statistics_server(parsed.path, query, scenario, cut)
        return self.web_host(parsed.path, cut)

    def statistics_server(self, path, query, scenario, cut):
        state = self.server.state

        def arg(name):
            return query.get(name, [""])[0]

        if path in STYLESHEETS:
            return self.answer(200, STYLESHEETS[path], "text/css; charset=windows-1251", cut=cut)
        if path == "/inc/graf.php":
            return self.answer(200, traffic_graph(self.path), "image/png", cut=cut)
        if not path.startswith("/tray/"):
            return self.answer(404, ERROR_PAGE)

        login, password = arg("uname"), arg("upass")
        known = login and password and (login != DEMO_LOGIN or password == DEMO_PASSWORD)
        if scenario == "wronglogin" or not known:
            return self.answer(200, b"", "text/html; charset=windows-1251", cut=cut)

        if path == "/tray/index.php":
            switch = query.get("int_status")
            if switch is not None and switch[0] in ("0", "1"):
                state.set_int_status(login, int(switch[0]))
            is_blocked, credit, balance = account_values(scenario)
            int_status = 0 if scenario == "blocked" else state.int_status(login)
            return self.answer(200, status_document(is_blocked, credit, balance, int_status),
                               "text/xml; charset=windows-1251", cut=cut)
        if path == "/tray/info.php":
            if arg("get_det") == "1":
                try:
                    year, month = int(arg("year")), int(arg("month"))
                except ValueError:
                    year, month = 0, 0
                return self.answer(200, detail_gzip(login, year, month), "application/x-gzip", cut=cut)
            if arg("stat") == "stat":
                return self.answer(200, summary_page(self.base_url(), login, scenario, state.int_status(login)),
                                   cut=cut)
            return self.answer(200, "<html><body>Неизвестный запрос</body></html>\r\n", cut=cut)
        if path == "/tray/message.php":
            return self.answer(200, messages_feed(state.message_count()), "application/rss+xml; charset=windows-1251",
                               cut=cut)
        return self.answer(404, ERROR_PAGE)

    def web_host(self, path, cut):
        if path == "/adm-rss-news.php":
            return self.answer(200, news_feed(self.base_url()), "application/rss+xml; charset=windows-1251", cut=cut)
        if path == "/humour.xml":
            return self.answer(200, atom_feed(self.base_url()), "application/atom+xml; charset=utf-8", cut=cut)
        if path == "/demo-feed.xml":
            return self.answer(200, rdf_feed(self.base_url()), "application/rdf+xml; charset=windows-1251", cut=cut)
        if path == "/kvtquelt/ver.info":
            return self.answer(200, self.server.state.version + "\r\n", "text/plain; charset=windows-1251", cut=cut)
        if path == "/kvtquelt/setup.exe":
            return self.installer(cut)
        return self.answer(404, ERROR_PAGE)

    def installer(self, cut):
        data = installer_bytes()
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            first, _, last = wanted[6:].partition("-")
            try:
                start = int(first)
                end = int(last) if last else len(data) - 1
            except ValueError:
                start, end = -1, -1
            if start < 0 or start >= len(data) or end < start:
                return self.answer(416, b"", "application/octet-stream",
                                   extra={"Content-Range": "bytes */%d" % len(data)})
            end = min(end, len(data) - 1)
            # A resumed transfer is served whole, so resuming after a cut ends.
            return self.answer(206, data[start:end + 1], "application/octet-stream",
                               extra={"Content-Range": "bytes %d-%d/%d" % (start, end, len(data)),
                                      "Accept-Ranges": "bytes"})
        return self.answer(200, data, "application/octet-stream", extra={"Accept-Ranges": "bytes"}, cut=cut)

    def control(self, parsed):
        state = self.server.state
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        what = parsed.path[len("/control/"):]
        plain = "text/plain; charset=utf-8"
        if what == "scenario":
            name = query.get("name", [""])[0]
            if name not in SCENARIOS:
                return self.answer(400, ("unknown scenario; known: %s\n" % " ".join(SCENARIOS)).encode(), plain)
            delay = None
            if "delay" in query:
                try:
                    delay = max(0.0, float(query["delay"][0]))
                except ValueError:
                    return self.answer(400, b"bad delay\n", plain)
            state.set_scenario(name, delay)
            return self.answer(200, ("ok %s\n" % name).encode(), plain)
        if what == "requests":
            return self.answer(200, json.dumps(state.requests(), ensure_ascii=False).encode("utf-8"),
                               "application/json")
        if what == "clear":
            state.clear_log()
            return self.answer(200, b"ok\n", plain)
        if what == "version":
            value = query.get("value", [""])[0]
            if not value:
                return self.answer(400, b"missing value\n", plain)
            with state.lock:
                state.version = value
            return self.answer(200, b"ok\n", plain)
        if what == "newmessage":
            state.add_message()
            return self.answer(200, b"ok\n", plain)
        if what == "state":
            scenario, delay = state.current()
            with state.lock:
                accounts = dict(state.accounts)
            body = {"scenario": scenario, "slow_seconds": delay, "accounts": accounts, "version": state.version}
            return self.answer(200, json.dumps(body, ensure_ascii=False).encode("utf-8"), "application/json")
        return self.answer(404, b"unknown control\n", plain)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, listener, state, tls_context, verbose):
        self.listener = listener
        self.state = state
        self.tls = tls_context
        self.verbose = verbose
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        if not self.tls:
            return super().finish_request(request, client_address)
        # The handshake runs on the request's own thread, so a client that
        # stalls or refuses the certificate does not hold up the others.
        request.settimeout(120)
        try:
            conn = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            if self.verbose:
                sys.stderr.write("%s handshake failed: %s\n" % (self.listener, e))
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        finally:
            try:
                conn.close()
            except OSError:
                pass


def tls_context(state_dir, base):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(state_dir, base + ".pem"), os.path.join(state_dir, base + ".key"))
    return ctx


def open_listener(binds, port, listener, state, ctx, verbose):
    """One server per bind address, all on the same port; port 0 picks a free one."""
    for _ in range(50):
        servers = []
        try:
            chosen = port
            for address in binds:
                srv = Server((address, chosen), listener, state, ctx, verbose)
                chosen = srv.server_address[1]
                servers.append(srv)
            return servers, chosen
        except OSError:
            for srv in servers:
                srv.server_close()
            if port != 0:
                raise
    raise OSError("no free port for %s" % listener)


def loopback_only(addresses):
    for a in addresses:
        ip = ipaddress.ip_address(a)
        if not ip.is_loopback:
            raise SystemExit("refusing to listen on %s: loopback addresses only" % a)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--state-dir", default=os.path.join(os.getcwd(), "fake-provider-state"),
                    help="folder for the CA, certificates and request log (default: ./fake-provider-state)")
    ap.add_argument("--https-port", type=int, default=18443, help="statistics server port (0 = any free)")
    ap.add_argument("--http-port", type=int, default=18080, help="web host port (0 = any free)")
    ap.add_argument("--wrong-name-port", type=int, default=0, help="HTTPS with a certificate for another name")
    ap.add_argument("--unknown-ca-port", type=int, default=0, help="HTTPS with a certificate of an unknown CA")
    ap.add_argument("--bind", action="append", help="loopback address to listen on (repeatable; "
                    "default 127.0.0.1 and 127.0.0.2, the second standing for the internal fallback address)")
    ap.add_argument("--scenario", default="normal", choices=sorted(SCENARIOS))
    ap.add_argument("--slow-seconds", type=float, default=3.0, help="delay of the slow scenario")
    ap.add_argument("--published-version", default="1.1.2.0", help="version served in /kvtquelt/ver.info")
    ap.add_argument("--new-message-after", type=float, default=90.0,
                    help="seconds after the start when one more service message appears (0 or less: never)")
    ap.add_argument("--ready-file", help="written (JSON: ports, CA path) once every listener is up")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    binds = args.bind or ["127.0.0.1", "127.0.0.2"]
    loopback_only(binds)
    state_dir = os.path.abspath(args.state_dir)
    os.makedirs(state_dir, exist_ok=True)
    if args.ready_file and os.path.exists(args.ready_file):
        os.remove(args.ready_file)
    ensure_certificates(state_dir)

    state = State(state_dir, args.scenario, args.slow_seconds, args.published_version, args.new_message_after)
    https, https_port = open_listener(binds, args.https_port, "https", state, tls_context(state_dir, "server"),
                                      args.verbose)
    plain, http_port = open_listener(binds, args.http_port, "http", state, None, args.verbose)
    wrong, wrong_port = open_listener(binds, args.wrong_name_port, "https-wrongname", state,
                                      tls_context(state_dir, "wrongname"), args.verbose)
    unknown, unknown_port = open_listener(binds, args.unknown_ca_port, "https-unknownca", state,
                                          tls_context(state_dir, "unknownca"), args.verbose)
    servers = https + plain + wrong + unknown
    for srv in servers:
        threading.Thread(target=srv.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    info = {"https_port": https_port, "http_port": http_port, "wrong_name_port": wrong_port,
            "unknown_ca_port": unknown_port, "binds": binds, "ca": os.path.join(state_dir, "ca.pem"),
            "state_dir": state_dir, "requests_log": state.log_path, "scenario": args.scenario,
            "pid": os.getpid()}
    if args.ready_file:
        tmp = args.ready_file + ".tmp"
        with open(tmp, "w") as f:
            json.dump(info, f)
        os.replace(tmp, args.ready_file)
    sys.stderr.write("fake provider: https %d, http %d, wrong-name %d, unknown-CA %d on %s; CA %s\n"
                     % (https_port, http_port, wrong_port, unknown_port, ", ".join(binds), info["ca"]))

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    for srv in servers:
        srv.shutdown()
        srv.server_close()
    if args.ready_file and os.path.exists(args.ready_file):
        os.remove(args.ready_file)


if __name__ == "__main__":
    main()
