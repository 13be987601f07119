#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The benchmark's folder: many small files and a few big ones, the same
// bytes on every run.
struct BenchTree
{
    QString root;           // the no-op task's folder
    QString smallRoot;      // the first upload's folder
    QStringList smallFiles; // relative to smallRoot, '/', in walk order
    QStringList allFiles;   // absolute: the small files, then the big ones
    qint64 smallBytes = 0;
    qint64 bigBytes = 0;
};

// Writes the tree under work, small files of 1 KiB to maxSmallKib each;
// nothing when a write fails.
std::optional<BenchTree> makeBenchTree(const QString &work, int files, int bigMib, int bigCount,
                                       int maxSmallKib = 64);
