#include "platform/systemdunits.h"

#include "platform/systemfacts.h"

namespace {
class TDbusSystemdUnits : public ISystemdUnits {
public:
    bool IsActive(const QString &unit, bool fresh) override
    {
        if (fresh)
            return QueryUnitActiveState(unit) == QLatin1String("active");
        TSystemFactsCache &cache = TSystemFactsCache::Instance();
        cache.WatchUnits({unit});
        return cache.Snapshot().UnitActiveStates.value(unit) == QLatin1String("active");
    }
};

ISystemdUnits *SystemUnits()
{
    static TDbusSystemdUnits system;
    return &system;
}

ISystemdUnits *&Current()
{
    static ISystemdUnits *current = SystemUnits();
    return current;
}
} // namespace

ISystemdUnits &SystemdUnits()
{
    return *Current();
}

void SetSystemdUnits(ISystemdUnits *units)
{
    Current() = units ? units : SystemUnits();
}
