#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <thread>

// Measures how quickly a program's event loop answers, from outside the
// program: the probe sends the window manager's ping (_NET_WM_PING) to a
// top-level window every few milliseconds and times the answer, which a Qt
// program sends from its window's thread when its event loop takes the
// message. A stalled event loop shows as a long answer time.
class WindowPing {
public:
    // Starts pinging window on display (":N") at once, every intervalMs.
    WindowPing(const QString& display, std::uint32_t window, int intervalMs = 20);
    ~WindowPing();
    WindowPing(const WindowPing&) = delete;
    WindowPing& operator=(const WindowPing&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }
    // Stops pinging; the figures below stay.
    void stop();
    // Answers received so far, and the longest time one took.
    [[nodiscard]] int answers() const { return answers_; }
    [[nodiscard]] int longestMs() const { return longestMs_; }
    // When the longest answer was asked for, in milliseconds since the probe started.
    [[nodiscard]] int longestAtMs() const { return longestAtMs_; }
    // The ping now waiting, if any, has waited this long (a stall still going on).
    [[nodiscard]] int waitingMs() const { return waitingMs_; }

private:
    void run(const std::string& display, std::uint32_t window, int intervalMs);

    std::atomic<bool> stop_ { false };
    std::atomic<bool> connected_ { false };
    std::atomic<bool> ready_ { false };
    std::atomic<int> answers_ { 0 };
    std::atomic<int> longestMs_ { 0 };
    std::atomic<int> longestAtMs_ { 0 };
    std::atomic<int> waitingMs_ { 0 };
    std::thread thread_;
};
