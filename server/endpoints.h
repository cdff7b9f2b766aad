// The statistics server's endpoints: the five URL templates and the helpers
// that fill them.
#pragma once

#include "core/appstate.h"

#include <QString>
#include <QStringList>

// The five templates for host (host[:port]) as the chosen host. The two
// statistics templates always name Provider().StatHost.
TServerUrls ServerUrlsFor(const QString &host);

// Stores ServerUrlsFor(host) in AppState() as one complete set. Safe to call
// from a worker thread.
void BuildServerUrls(const QString &host);

// Replaces each "%s" of templ, left to right, with the next value, inserted
// unchanged (no escaping: the server expects the raw values). A "%s" inside a
// value is not a placeholder. Placeholders without a value become empty;
// values without a placeholder are dropped. An empty template gives "".
QString FillTemplate(const QString &templ, const QStringList &values);

// What a refresh asks of the internet switch before the status.
enum class TSwitchRequest { None, On, Off };
// The "int_status" value the switch endpoint takes: "1", "0", or "" for none.
QString SwitchValue(TSwitchRequest request);

// The twelve full month names of the user's locale, January first, in the
// form used standing alone ("январь", not "января"). The detailed statistics
// month list must be built from these very names.
QStringList LocaleMonthNames();

// "01".."12" for an exact, case-sensitive match with LocaleMonthNames(), else "0".
QString MonthNameToNumber(const QString &name);
