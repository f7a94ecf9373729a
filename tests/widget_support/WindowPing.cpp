/*
 * The ping probe runs on its own thread. The constructor starts run() and spins until run()
 * reports it is ready, whether or not it connected, so connected() is settled once the constructor
 * returns. run() opens its own X connection and watches the root window where the answers arrive.
 * It then sends one _NET_WM_PING at a time, waits for the reply that carries the same serial,
 * records how long it took, and sleeps intervalMs. The figures are atomics read from the test's
 * thread; stop() ends the loop and joins, and the destructor calls it.
 */
#include "widget_support/WindowPing.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Interns the atom and blocks for the reply; a missing reply gives XCB_ATOM_NONE. xcb allocates
// the reply with malloc, so it is released with std::free.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

WindowPing::WindowPing(const QString& display, std::uint32_t window, int intervalMs)
    : thread_([this, d = display.toStdString(), window, intervalMs] { run(d, window, intervalMs); })
{
    // run() sets ready_ on the failed-connection path and after it has set up the event mask, so
    // this wait ends in both cases.
    while (!ready_)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WindowPing::~WindowPing()
{
    stop();
}

void WindowPing::stop()
{
    // stop_ is checked by both the send loop and the answer wait, so the join returns after at
    // most one poll pause or one intervalMs sleep.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void WindowPing::run(const std::string& display, std::uint32_t window, int intervalMs)
{
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns a connection object even when it fails, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        ready_ = true;
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    // The answer goes to the root window for the window manager, with a mask
    // of structure notification or substructure redirection; watching the
    // root's structure (without redirecting anything) is enough to see it.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    // These flags are set only after the root's event mask has been flushed, so the answer to the
    // first ping cannot arrive before the root is watched.
    connected_ = true;
    ready_ = true;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    std::uint32_t serial = 0;
    while (!stop_) {
        // Each ping gets a new serial, so a late answer to an earlier ping is not counted as the
        // answer to the current one.
        ++serial;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = serial; // the timestamp field carries our serial
        message.data.data32[2] = window;
        // The ping goes straight to the target window with no event mask, so only the client that
        // owns that window receives it.
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        const Clock::time_point sent = Clock::now();
        bool answered = false;
        while (!answered && !stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                // When the connection breaks, the probe ends and the figures keep their last
                // values.
                if (xcb_connection_has_error(connection))
                    return;
                // This is refreshed on every empty poll, so waitingMs() keeps growing for as long
                // as the program fails to answer.
                waitingMs_ = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                continue;
            }
            // Masking off the top bit, which marks events delivered through SendEvent, lets the
            // program's forwarded answer match XCB_CLIENT_MESSAGE.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                answered = reply->data.data32[0] == ping && reply->data.data32[1] == serial;
            }
            std::free(event);
        }
        waitingMs_ = 0;
        // The wait ends without an answer only when stop() was called, so this ends the probe.
        if (!answered)
            break;
        const int ms
            = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        // With answers of 3, 40 and 12 ms, longestMs stays 40 and longestAtMs is the time,
        // measured from the start, at which the 40 ms ping was sent.
        if (ms > longestMs_) {
            longestMs_ = ms;
            longestAtMs_
                = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sent - started).count());
        }
        ++answers_;
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    xcb_disconnect(connection);
}
