#pragma once

#include <coroutine>
#include <utility>

// A point that one coroutine waits for (co_await wakeup) and that whoever
// reaches it (wake()) resumes on its own stack. QCoro's signal awaiter
// resumes through the event loop instead, too late for a holder that stops
// its runs in its destructor and must see them end before it is gone.
//
// A waiter whose frame is destroyed while it waits is forgotten: a later
// wake() resumes nothing.
class Wakeup
{
public:
    Wakeup() = default;
    Wakeup(const Wakeup &) = delete;
    Wakeup &operator=(const Wakeup &) = delete;

    bool isWoken() const { return m_woken; }

    void wake()
    {
        if (m_woken)
            return;
        m_woken = true;
        if (Awaiter *waiting = std::exchange(m_waiting, nullptr))
            waiting->handle.resume();
    }

    class Awaiter
    {
    public:
        explicit Awaiter(Wakeup &wakeup) : m_wakeup(wakeup) {}
        Awaiter(const Awaiter &) = delete;
        Awaiter &operator=(const Awaiter &) = delete;
        ~Awaiter()
        {
            if (m_wakeup.m_waiting == this)
                m_wakeup.m_waiting = nullptr;
        }
        bool await_ready() const noexcept { return m_wakeup.m_woken; }
        void await_suspend(std::coroutine_handle<> h) noexcept
        {
            handle = h;
            m_wakeup.m_waiting = this;
        }
        void await_resume() const noexcept {}

        std::coroutine_handle<> handle;

    private:
        Wakeup &m_wakeup;
    };

    Awaiter operator co_await() { return Awaiter(*this); }

private:
    bool m_woken = false;
    Awaiter *m_waiting = nullptr;
};
