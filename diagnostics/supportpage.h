// What the technical-support page shows, computed without any widget.
#pragma once

#include "core/appstate.h"

#include <QList>
#include <QString>

inline constexpr int MaxInterfaceSheets = 5;
inline constexpr quint32 EvenRowColor = 0xE7F3FA;
inline constexpr quint32 ActiveColor = 0x008000;   // green
inline constexpr quint32 InactiveColor = 0x800000; // maroon

struct TSupportRow {
    QString Parameter;
    QString Value;
};

struct TInterfaceSheet {
    QString Caption; // "Интерфейс n"
    QString Name;    // the adapter's description
    QList<TSupportRow> Rows;
    QString ActiveText;
    quint32 ActiveColor = 0;
};

struct TSupportPageContent {
    QList<TInterfaceSheet> Sheets; // at most MaxInterfaceSheets
    QList<TSupportRow> SystemInfo;
    QList<TSupportRow> NetworkInfo;
    QString LocalIPAddress;
    QString LocalDhcpAddress;
    QString LocalGatewayAddress;
};

// Reads the adapters, the DNS list and the processes afresh. A source that
// cannot be read leaves its part empty; nothing is reported.
TSupportPageContent BuildSupportPage(const TAppState &state);
