/*
 * Compares a unit's ActiveState with "active", taken from a blocking query when fresh is set and
 * from the shared facts cache otherwise.
 */
#include "platform/systemdunits.h"

#include "base/seam.h"

#include "platform/systemfacts.h"

namespace {
class TDbusSystemdUnits : public ISystemdUnits {
public:
    bool IsActive(const QString &unit, bool fresh) override
    {
        if (fresh)
            return QueryUnitActiveState(unit) == QLatin1String("active");
        TSystemFactsCache &cache = TSystemFactsCache::Instance();
        // Before Snapshot, so that a unit new to the cache makes it start gathering at once.
        cache.WatchUnits({unit});
        return cache.Snapshot().UnitActiveStates.value(unit) == QLatin1String("active");
    }
};

using TSwap = TSeam<ISystemdUnits, TDbusSystemdUnits>;
} // namespace

ISystemdUnits &SystemdUnits()
{
    return TSwap::Current();
}

void SetSystemdUnits(ISystemdUnits *units)
{
    TSwap::Set(units);
}
