#pragma once

#include <QObject>
#include <atomic>
#include <memory>

// A stop request that reaches every part of a run: the network requests it
// aborts at once, and the reads on worker threads check its flag between
// pieces. Once cancelled it stays so.
class Cancellation : public QObject
{
    Q_OBJECT
public:
    using Flag = std::shared_ptr<const std::atomic_bool>;

    explicit Cancellation(QObject *parent = nullptr);

    void cancel();
    bool isCancelled() const { return m_flag->load(std::memory_order_relaxed); }
    // For worker threads: stays valid however long they outlive this object.
    Flag flag() const { return m_flag; }

    static bool isSet(const Flag &flag) { return flag && flag->load(std::memory_order_relaxed); }

Q_SIGNALS:
    void cancelled();

private:
    std::shared_ptr<std::atomic_bool> m_flag;
};

// Thrown when a run stops because it was cancelled. Deliberately not a
// std::exception: the handlers that record a failed file or a failed run
// must not take a stop for a failure.
struct SyncCancelled
{
};
