#include "statistics/rawinflater.h"

#include <zlib.h>

#ifdef KVT_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

#include <atomic>

namespace {
#ifdef KVT_HAVE_ISAL
std::atomic<TInflateBackend> g_backend{TInflateBackend::Isal};
#else
std::atomic<TInflateBackend> g_backend{TInflateBackend::Zlib};
#endif

class ZlibInflater final : public TRawInflater {
public:
    bool Init() { return m_ready = inflateInit2(&m_zs, -MAX_WBITS) == Z_OK; }
    ~ZlibInflater() override
    {
        if (m_ready)
            inflateEnd(&m_zs);
    }

    void SetInput(const char *data, quint32 size) override
    {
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
class IsalInflater final : public TRawInflater {
public:
    IsalInflater()
    {
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_DEFLATE;
    }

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
        const int rc = m_state.block_state == ISAL_BLOCK_FINISH ? ISAL_DECOMP_OK : isal_inflate(&m_state);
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
        return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char *>(data), size);
    }

private:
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

void SetInflateBackend(TInflateBackend backend)
{
    g_backend.store(IsalInflateBuiltIn() ? backend : TInflateBackend::Zlib);
}

TInflateBackend InflateBackend()
{
    return g_backend.load();
}

std::unique_ptr<TRawInflater> MakeRawInflater(TInflateBackend backend)
{
#ifdef KVT_HAVE_ISAL
    if (backend == TInflateBackend::Isal)
        return std::make_unique<IsalInflater>();
#else
    Q_UNUSED(backend);
#endif
    auto zlib = std::make_unique<ZlibInflater>();
    if (!zlib->Init())
        return nullptr;
    return zlib;
}
