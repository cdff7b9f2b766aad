// The sort key of the date column.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Date texts of one shape (the same length, the same non-digit characters at
// the same places, digits everywhere else) compare, in any locale's
// collation, as the digit string they hold. The shape is taken from the
// first text; Key() gives NoKey for a text of another shape.
//
// The key keeps that order: up to 16 digits it is their string of 4-bit
// nibbles, beyond that the decimal number they form.
class TDateKeyShape {
public:
    static constexpr quint64 NoKey = ~quint64(0);

    bool IsSet() const { return length_ > 0; }
    // Takes the shape of date; false when date has no digit, more than 19
    // digits, more than 64 characters or a NUL byte.
    bool Set(QByteArrayView date);
    quint64 Key(QByteArrayView date) const;
    // The text a key was made from.
    QByteArray Text(quint64 key) const;

private:
    quint64 ScalarKey(const char *text) const;
    quint64 VectorKey(const char *text) const;

    qsizetype length_ = 0;
    char pattern_[64] = {}; // 0 where a digit stands, else the character
    // The same, split by kind, for the short loops of the general case.
    quint8 digitAt_[19] = {};
    quint8 digits_ = 0;
    quint8 otherAt_[64] = {};
    quint8 others_ = 0;
    bool nibbles_ = false;
    // Shapes of 16 to 32 characters are read as two overlapping 16-byte
    // blocks, the first at 0 and the second at length_ - 16: per block the
    // masks of digit and other places (bit i: character i of the block), the
    // other characters, and where each block's digits go in the 16 places of
    // the key (right-aligned; 0x80: none).
    bool vector_ = false;
    quint32 digitMask_[2] = {};
    quint32 otherMask_[2] = {};
    alignas(16) char otherBytes_[2][16] = {};
    alignas(16) char gather_[2][16] = {};
};
