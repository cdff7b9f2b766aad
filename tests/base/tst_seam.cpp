/*
 * Checks that a TSeam hands out the real implementation by default, a substitute once one is set,
 * and the same real object again after a reset.
 */
#include "base/seam.h"

#include <QTest>

namespace {
class IClock {
public:
    virtual ~IClock() = default;
    virtual int Now() = 0;
};

class TRealClock : public IClock {
public:
    int Now() override { return 1; }
};

class TFakeClock : public IClock {
public:
    int Now() override { return 2; }
};

using TClockSeam = TSeam<IClock, TRealClock>;
} // namespace

class TestSeam : public QObject {
    Q_OBJECT

private slots:
    void swapsAndRestores()
    {
        IClock &real = TClockSeam::Current();
        // The two clocks return different numbers, 1 and 2, so the value tells which one answered.
        QCOMPARE(real.Now(), 1);
        TFakeClock fake;
        TClockSeam::Set(&fake);
        QCOMPARE(&TClockSeam::Current(), static_cast<IClock *>(&fake));
        QCOMPARE(TClockSeam::Current().Now(), 2);
        // Null stands for the real clock. The fake is a local object, so the seam must let go of
        // it before this function ends.
        TClockSeam::Set(nullptr);
        // The same real one comes back, not a new one.
        QCOMPARE(&TClockSeam::Current(), &real);
    }
};

QTEST_GUILESS_MAIN(TestSeam)
#include "tst_seam.moc"
