// Writes a month of detailed traffic records as the statistics server sends
// them: a gzip file of Windows-1251 text, a heading line, then one
// tab-separated record per line (date, address, port, protocol, packets,
// duration, bytes, type), CR LF line ends.
//
//   bench_detail_gen OUT.gz [RECORDS=2000000] [--year Y] [--month M] [--seed S] [--unsorted] [--bad N]
//
// Records run through the month in time order (as a billing export would
// list them); --unsorted shuffles each day's records instead. --bad N puts N
// malformed lines (too few tabs, empty, no day number) among the records,
// spread evenly; they are not counted in RECORDS.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
struct TRandom {
    uint64_t State;
    uint64_t Next()
    {
        State ^= State >> 12;
        State ^= State << 25;
        State ^= State >> 27;
        return State * 2685821657736338717ULL;
    }
    uint32_t Below(uint32_t n) { return uint32_t((Next() >> 32) % n); }
    double Unit() { return double(Next() >> 11) / double(1ULL << 53); }
};

int DaysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Remote hosts of one subscriber's month: a few thousand public sites and
// services, the provider's local network and its neighbours.
std::vector<std::string> AddressPool(TRandom &rnd, size_t count)
{
    std::vector<std::string> pool;
    char text[32];
    while (pool.size() < count) {
        const uint32_t kind = rnd.Below(100);
        if (kind < 12)
            snprintf(text, sizeof text, "10.%u.%u.%u", rnd.Below(256), rnd.Below(256), 1 + rnd.Below(254));
        else if (kind < 20)
            snprintf(text, sizeof text, "192.168.%u.%u", rnd.Below(256), 1 + rnd.Below(254));
        else if (kind < 26)
            snprintf(text, sizeof text, "176.%u.%u.%u", rnd.Below(256), rnd.Below(256), 1 + rnd.Below(254));
        else if (kind < 28)
            snprintf(text, sizeof text, "169.254.%u.%u", rnd.Below(256), 1 + rnd.Below(254));
        else {
            uint32_t a;
            do
                a = 1 + rnd.Below(223);
            while (a == 10 || a == 127 || a == 169 || a == 172 || a == 176 || a == 192);
            snprintf(text, sizeof text, "%u.%u.%u.%u", a, rnd.Below(256), rnd.Below(256), 1 + rnd.Below(254));
        }
        pool.emplace_back(text);
    }
    return pool;
}

class TGzipWriter {
public:
    explicit TGzipWriter(FILE *out) : out_(out)
    {
        // 16 + 15: a gzip wrapper without a file name, so the file unpacks
        // under its own name less ".gz".
        if (deflateInit2(&z_, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            ok_ = false;
    }
    void Write(const char *data, size_t size, int flush = Z_NO_FLUSH)
    {
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z_.avail_in = uInt(size);
        do {
            z_.next_out = chunk_;
            z_.avail_out = sizeof chunk_;
            const int rc = deflate(&z_, flush);
            if (rc == Z_STREAM_ERROR)
                ok_ = false;
            const size_t have = sizeof chunk_ - z_.avail_out;
            if (have && fwrite(chunk_, 1, have, out_) != have)
                ok_ = false;
        } while (z_.avail_out == 0);
    }
    bool Finish()
    {
        Write("", 0, Z_FINISH);
        deflateEnd(&z_);
        return ok_;
    }

private:
    FILE *out_;
    z_stream z_{};
    Bytef chunk_[1 << 16];
    bool ok_ = true;
};
} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUT.gz [RECORDS] [--year Y] [--month M] [--seed S] [--unsorted] [--bad N]\n",
                argv[0]);
        return 2;
    }
    const char *path = argv[1];
    long long records = 2000000;
    int year = 2009;
    int month = 3;
    uint64_t seed = 20090301;
    bool unsorted = false;
    long long bad = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--year" && i + 1 < argc)
            year = atoi(argv[++i]);
        else if (a == "--month" && i + 1 < argc)
            month = atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = strtoull(argv[++i], nullptr, 10);
        else if (a == "--unsorted")
            unsorted = true;
        else if (a == "--bad" && i + 1 < argc)
            bad = atoll(argv[++i]);
        else
            records = atoll(a.c_str());
    }
    if (records < 0 || bad < 0 || month < 1 || month > 12 || year < 1970 || year > 9999) {
        fprintf(stderr, "bad arguments\n");
        return 2;
    }

    FILE *out = fopen(path, "wb");
    if (!out) {
        perror(path);
        return 1;
    }
    TRandom rnd{seed | 1};
    const std::vector<std::string> pool = AddressPool(rnd, 30000);
    static const char *const ports[] = {"80", "443", "443", "443", "53", "25", "110", "993", "5222", "8080"};
    // Codes of the type table, weighted, plus a few the table does not know.
    static const char *const types[] = {"10",   "10",   "10",   "10",   "15",   "20",   "20",   "20",   "1000",
                                        "1001", "1002", "1003", "1005", "1008", "1010", "1012", "1004", "7"};

    TGzipWriter gz(out);
    static const char heading[] = "\xC4\xE0\xF2\xE0\t\xC0\xE4\xF0\xE5\xF1\t\xCF\xEE\xF0\xF2\t\xCF\xF0\xEE\xF2\xEE\xEA"
                                  "\xEE\xEB\t\xCF\xE0\xEA\xE5\xF2\xEE\xE2\t\xC4\xEB\xE8\xF2\xE5\xEB\xFC\xED\xEE\xF1"
                                  "\xF2\xFC\t\xC1\xE0\xE9\xF2\t\xD2\xE8\xEF\r\n";
    gz.Write(heading, sizeof heading - 1);

    // Lines the page skips as no record.
    static const char *const badLines[] = {
        "garbage without tabs\r\n",
        "\r\n",
        "xx.03.2009 00:00:00\t192.0.2.1\t80\t6\t1\t1\t100\t10\r\n",
        "5x.03.2009 00:00:00\t192.0.2.1\t80\t6\t1\t1\t100\t10\r\n",
        "05.03.2009 00:00:00\t192.0.2.1\t80\t6\t1\t100\r\n",
    };
    const long long badEvery = bad > 0 ? std::max(1LL, records / bad) : 0;
    long long badWritten = 0;

    const int days = DaysIn(year, month);
    std::string buffer;
    buffer.reserve(1 << 20);
    std::vector<uint32_t> seconds;
    long long written = 0;
    for (int day = 1; day <= days; ++day) {
        // Busier evenings and weekends are not modelled; days differ by +-20 %.
        const long long left = records - written;
        long long today = day == days ? left : (left / (days - day + 1)) * (80 + rnd.Below(41)) / 100;
        today = std::min(today, left);
        seconds.resize(size_t(today));
        for (uint32_t &s : seconds)
            s = rnd.Below(86400);
        if (unsorted)
            std::shuffle(seconds.begin(), seconds.end(), std::mt19937_64(rnd.Next()));
        else
            std::sort(seconds.begin(), seconds.end());
        for (const uint32_t s : seconds) {
            if (badWritten < bad && (written + (&s - seconds.data())) % badEvery == 0) {
                const char *line = badLines[badWritten++ % (sizeof badLines / sizeof badLines[0])];
                buffer.append(line);
            }
            const size_t host = size_t(double(pool.size()) * rnd.Unit() * rnd.Unit() * rnd.Unit());
            const char *port = rnd.Below(10) < 8 ? ports[rnd.Below(10)] : nullptr;
            const uint32_t packets = 1 + rnd.Below(rnd.Below(10) < 8 ? 200 : 20000);
            char portText[8];
            if (!port) {
                snprintf(portText, sizeof portText, "%u", 1024 + rnd.Below(64512));
                port = portText;
            }
            char line[160];
            const int n = snprintf(line, sizeof line, "%02d.%02d.%04d %02u:%02u:%02u\t%s\t%s\t%s\t%u\t%u\t%llu\t%s\r\n",
                                   day, month, year, s / 3600, s / 60 % 60, s % 60, pool[host].c_str(), port,
                                   rnd.Below(4) ? "6" : "17", packets, rnd.Below(3600),
                                   static_cast<unsigned long long>(packets) * (40 + rnd.Below(1461)),
                                   types[rnd.Below(sizeof types / sizeof types[0])]);
            buffer.append(line, size_t(n));
            if (buffer.size() >= (1 << 20) - 256) {
                gz.Write(buffer.data(), buffer.size());
                buffer.clear();
            }
        }
        written += today;
    }
    for (; badWritten < bad; ++badWritten)
        buffer.append(badLines[badWritten % (sizeof badLines / sizeof badLines[0])]);
    gz.Write(buffer.data(), buffer.size());
    const bool ok = gz.Finish();
    if (fclose(out) != 0 || !ok) {
        fprintf(stderr, "%s: write failed\n", path);
        return 1;
    }
    printf("%s: %lld records, %lld malformed lines, %d.%04d, %s\n", path, written, bad, month, year,
           unsorted ? "unsorted" : "in time order");
    return 0;
}
