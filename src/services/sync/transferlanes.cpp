#include "services/sync/transferlanes.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// What the lanes of one runJobs share. They all run on the caller's
// thread, one step at a time, so plain fields do.
struct JobQueue
{
    qsizetype next = 0;
    qsizetype count = 0;
    std::exception_ptr stop;
};

// Takes the next job whenever its last one has ended. Never throws: the
// caller awaits every lane before it lets its own frame go.
QCoro::Task<> runLane(JobQueue *queue, std::function<QCoro::Task<>(qsizetype)> *job)
{
    while (!queue->stop && queue->next < queue->count) {
        const qsizetype index = queue->next++;
        try {
            co_await (*job)(index);
        } catch (...) {
            if (!queue->stop)
                queue->stop = std::current_exception();
        }
    }
}

} // namespace

QCoro::Task<> runJobs(int lanes, qsizetype count, std::function<QCoro::Task<>(qsizetype)> job)
{
    JobQueue queue;
    queue.count = count;
    // Tasks start at once: each lane takes its first job as it is made.
    std::vector<QCoro::Task<>> going;
    const qsizetype width = std::min<qsizetype>(lanes, count);
    going.reserve(size_t(width));
    for (qsizetype i = 0; i < width; ++i)
        going.push_back(runLane(&queue, &job));
    for (QCoro::Task<> &lane : going)
        co_await lane;
    if (queue.stop)
        std::rethrow_exception(queue.stop);
}
