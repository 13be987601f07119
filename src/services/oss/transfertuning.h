#pragma once

#include <QtGlobal>

// The sizes in which bodies move through the client. Their defaults were
// chosen by bench_transfer, which also sets them to compare others.
struct TransferTuning
{
    // What the network stack holds of an answer before the client has read
    // it: the largest piece a download's sink gets at once.
    qint64 readBuffer = 64 << 10;
    // A download's pieces are gathered into writes of at least this size;
    // 0: each is written as it arrives.
    qint64 writeBlock = 0;
    // From this size on an object's body (a single PUT or a part) is
    // written on a connection of its own rather than through the network
    // access manager; -1: never.
    qint64 directUploadFrom = 8 << 20;
    // An upload's body goes to the connection in writes of this size.
    qint64 uploadBlock = 1 << 20;

    static TransferTuning defaults();
    static void setDefaults(const TransferTuning &tuning);
};
