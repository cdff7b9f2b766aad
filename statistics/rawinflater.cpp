/*
 * Puts zlib and, where built in, ISA-L behind one raw deflate interface. MakeRawInflater picks the
 * decoder; a caller then feeds it with SetInput, calls Inflate until it reports End, and asks
 * Unused how many input bytes lie past the deflate data. ISA-L is resolved at run time through one
 * mutex-guarded loader shared by the process, and zlib takes over when that fails. Each inflater
 * keeps its own stream state.
 */
#include "statistics/rawinflater.h"

#include <zlib.h>

#ifdef KVT_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <dlfcn.h>
#endif

#include <atomic>
#include <mutex>
#include <type_traits>

namespace {
#ifdef KVT_HAVE_ISAL
std::atomic<TInflateBackend> g_backend{TInflateBackend::Isal};
#else
std::atomic<TInflateBackend> g_backend{TInflateBackend::Zlib};
#endif

class ZlibInflater final : public TRawInflater {
public:
    // Negative window bits select raw deflate, with no zlib or gzip wrapper, so header and trailer
    // are left to the caller. m_ready keeps the destructor from ending a stream that was never set
    // up.
    bool Init() { return m_ready = inflateInit2(&m_zs, -MAX_WBITS) == Z_OK; }
    ~ZlibInflater() override
    {
        if (m_ready)
            inflateEnd(&m_zs);
    }

    TInflateBackend Backend() const override { return TInflateBackend::Zlib; }
    void SetInput(const char *data, quint32 size) override
    {
        // Only the pointer is kept, so the buffer must stay in place until its input is used up.
        // The cast is there because next_in is not const by default; inflate does not write
        // through it.
        m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        m_zs.avail_in = size;
    }
    quint32 AvailIn() const override { return m_zs.avail_in; }
    Status Inflate(char *out, quint32 size, quint32 &produced) override
    {
        m_zs.next_out = reinterpret_cast<Bytef *>(out);
        m_zs.avail_out = size;
        const int rc = inflate(&m_zs, Z_NO_FLUSH);
        produced = size - m_zs.avail_out;
        if (rc == Z_STREAM_END)
            return Status::End;
        // Z_BUF_ERROR only means no progress was possible with this input and room, and decoding
        // can go on afterwards. It is therefore Ok with nothing produced, and the caller has to
        // notice repeated idle calls.
        return rc == Z_OK || rc == Z_BUF_ERROR ? Status::Ok : Status::Error;
    }
    quint32 Unused() const override { return m_zs.avail_in; }
    quint32 Crc32(quint32 crc, const char *data, quint32 size) const override
    {
        return quint32(crc32_z(crc, reinterpret_cast<const Bytef *>(data), size));
    }

private:
    z_stream m_zs{};
    bool m_ready = false;
};

#ifdef KVT_HAVE_ISAL
// ISA-L is loaded with the first inflater that asks for it: the tray never
// unpacks anything, and a system without the library unpacks with zlib.
struct TIsal {
    // decltype takes the signatures from the ISA-L headers without linking to the library.
    decltype(&isal_inflate_init) InflateInit = nullptr;
    decltype(&isal_inflate) Inflate = nullptr;
    decltype(&crc32_gzip_refl) Crc32 = nullptr;
};

// Lock guards the other members. Tried remembers failure as well as success, so a missing library
// is not looked up again for each inflater.
struct TIsalLoader {
    std::mutex Lock;
    QByteArray File = "libisal.so.2";
    bool Tried = false;
    TIsal Api;
    bool Loaded = false;
};

TIsalLoader &IsalLoader()
{
    static TIsalLoader loader;
    return loader;
}

// Null when the library cannot be loaded or lacks a function. A loaded
// library stays: inflaters made from it may still run.
const TIsal *Isal()
{
    TIsalLoader &l = IsalLoader();
    const std::lock_guard guard(l.Lock);
    if (!l.Tried) {
        l.Tried = true;
        l.Loaded = false;
        if (void *library = dlopen(l.File.constData(), RTLD_NOW | RTLD_LOCAL)) {
            TIsal api;
            const auto resolve = [library](auto &fn, const char *name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
                return fn != nullptr;
            };
            // All three functions must resolve before Api is filled in, so a partly usable library
            // is closed and counts as not loaded.
            l.Loaded = resolve(api.InflateInit, "isal_inflate_init") && resolve(api.Inflate, "isal_inflate") &&
                       resolve(api.Crc32, "crc32_gzip_refl");
            if (l.Loaded)
                l.Api = api;
            else
                dlclose(library);
        }
    }
    return l.Loaded ? &l.Api : nullptr;
}

class IsalInflater final : public TRawInflater {
public:
    explicit IsalInflater(const TIsal &isal) : m_isal(isal)
    {
        // Init must come first because it resets the state, crc_flag included. ISAL_DEFLATE means
        // raw deflate without a checksum; callers compute that through Crc32.
        m_isal.InflateInit(&m_state);
        m_state.crc_flag = ISAL_DEFLATE;
    }

    TInflateBackend Backend() const override { return TInflateBackend::Isal; }
    void SetInput(const char *data, quint32 size) override
    {
        m_state.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(data));
        m_state.avail_in = size;
    }
    quint32 AvailIn() const override { return m_state.avail_in; }
    Status Inflate(char *out, quint32 size, quint32 &produced) override
    {
        m_state.next_out = reinterpret_cast<uint8_t *>(out);
        m_state.avail_out = size;
        // After the final block the decoder is not entered again, so a further call yields End
        // with nothing produced. Only negative codes are errors.
        const int rc = m_state.block_state == ISAL_BLOCK_FINISH ? ISAL_DECOMP_OK : m_isal.Inflate(&m_state);
        produced = size - m_state.avail_out;
        if (rc < 0)
            return Status::Error;
        return m_state.block_state == ISAL_BLOCK_FINISH ? Status::End : Status::Ok;
    }
    // The decoder keeps up to eight bytes in its bit buffer; whole bytes
    // there were read but not used.
    quint32 Unused() const override { return m_state.avail_in + m_state.read_in_length / 8; }
    quint32 Crc32(quint32 crc, const char *data, quint32 size) const override
    {
        return m_isal.Crc32(crc, reinterpret_cast<const unsigned char *>(data), size);
    }

private:
    // A copy, so that loading another library into the shared table does not change the functions
    // under a running inflater.
    const TIsal m_isal;
    inflate_state m_state{};
};
#endif
} // namespace

bool IsalInflateBuiltIn()
{
#ifdef KVT_HAVE_ISAL
    return true;
#else
    return false;
#endif
}

void SetIsalLibraryFile(const QByteArray &file)
{
#ifdef KVT_HAVE_ISAL
    TIsalLoader &l = IsalLoader();
    const std::lock_guard guard(l.Lock);
    l.File = file;
    // Makes the next request for ISA-L load from the new name. Inflaters already made keep their
    // functions, as a successfully loaded library is not closed.
    l.Tried = false;
#else
    Q_UNUSED(file);
#endif
}

void SetInflateBackend(TInflateBackend backend)
{
    // In a build without ISA-L every choice is stored as Zlib. With it, Isal is only a preference,
    // and Backend of the inflater tells what is really in use.
    g_backend.store(IsalInflateBuiltIn() ? backend : TInflateBackend::Zlib);
}

TInflateBackend InflateBackend()
{
    return g_backend.load();
}

std::unique_ptr<TRawInflater> MakeRawInflater(TInflateBackend backend)
{
#ifdef KVT_HAVE_ISAL
    // Falls through to zlib when the library cannot be used, so null is returned only when zlib
    // itself fails to initialise.
    if (backend == TInflateBackend::Isal) {
        if (const TIsal *isal = Isal())
            return std::make_unique<IsalInflater>(*isal);
    }
#else
    Q_UNUSED(backend);
#endif
    auto zlib = std::make_unique<ZlibInflater>();
    if (!zlib->Init())
        return nullptr;
    return zlib;
}
