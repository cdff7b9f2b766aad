// Raw deflate decoding behind one small interface: ISA-L when the build found
// its header and the library loads (at the first inflater that asks for it),
// zlib otherwise. The gzip wrapper is ours; only the deflate data and the
// CRC-32 go through here.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

enum class TInflateBackend { Isal, Zlib };

// True when the build has ISA-L; its library is loaded at run time.
bool IsalInflateBuiltIn();
// The ISA-L library file ("libisal.so.2"). Tests name one that is missing or
// wrong; the next ISA-L inflater loads afresh.
void SetIsalLibraryFile(const QByteArray &file);
// The back end new unpacking workers use. ISA-L by default when built in;
// asking for it without it gives zlib. Meant for tests and benchmarks.
void SetInflateBackend(TInflateBackend backend);
TInflateBackend InflateBackend();

class TRawInflater {
public:
    enum class Status { Ok, End, Error };

    virtual ~TRawInflater() = default;
    virtual TInflateBackend Backend() const = 0;
    // The next compressed bytes; the previous input must be used up.
    virtual void SetInput(const char *data, quint32 size) = 0;
    // Input bytes given but not yet taken in.
    virtual quint32 AvailIn() const = 0;
    // Decodes into out (size bytes at most), produced gets the bytes written.
    // Ok with nothing produced means: more input is needed.
    virtual Status Inflate(char *out, quint32 size, quint32 &produced) = 0;
    // After End: the bytes past the deflate data, counted back from the end
    // of everything given (the decoder may hold some in its bit buffer).
    virtual quint32 Unused() const = 0;
    // Running CRC-32 (gzip's), starting from 0.
    virtual quint32 Crc32(quint32 crc, const char *data, quint32 size) const = 0;
};

// Null when the decoder cannot be set up. ISA-L asked for but not loadable
// gives zlib.
std::unique_ptr<TRawInflater> MakeRawInflater(TInflateBackend backend = InflateBackend());
