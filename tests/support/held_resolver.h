#pragma once
// A stand-in for the system's resolver (os_async_query_set_resolver) that
// holds every look-up (but those of one name that answers at once, when
// given) until the test lets them go, then answers as loopback_only_resolve
// does: a test keeps look-ups pending, or answers them late, without the
// network. A held look-up may hold a socket as the system's resolver does
// (hold_sockets), so that hung look-ups use up open files. A look-up asked on the thread that held the resolver (the GUI
// thread of the test) would wait for itself: it fails the test and answers at
// once instead.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/socket.h"
#include "support/toolkit_harness.h"

class HeldResolver {
public:
    // Installs it, closed to every name but `at_once`, once the look-ups an
    // earlier hold let go have left it: one still in it would be held again,
    // and a look-up of its name would join it.
    static void hold(const char* at_once = nullptr) {
        release();
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (os_async_query_threads() > 0 && std::chrono::steady_clock::now() < ceiling)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(os_async_query_threads(), 0) << "look-ups of an earlier hold never ended";
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.open = false;
        s.at_once = at_once ? at_once : "";
        s.asked.clear();
        s.threads.clear();
        s.let_go.clear();
        s.sockets = false;
        s.holder = std::this_thread::get_id();
        os_async_query_set_resolver(resolve);
    }
    // The same, each held look-up holding a UDP socket while it waits.
    static void hold_sockets(const char* at_once = nullptr) {
        hold(at_once);
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.sockets = true;
    }
    // Lets the look-ups of one name go, those held and those to come.
    static void release(const char* name) {
        State& s = state();
        {
            std::lock_guard lock(s.mutex);
            s.let_go.emplace_back(name);
        }
        s.changed.notify_all();
    }
    // Lets every look-up held, and every later one, go.
    static void release() {
        State& s = state();
        {
            std::lock_guard lock(s.mutex);
            s.open = true;
        }
        s.changed.notify_all();
    }
    // The names that reached the resolver so far.
    static std::vector<std::string> asked() {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return s.asked;
    }
    // The system's number of the thread that the look-up asked `index`-th
    // reached the resolver on (0 when fewer were asked).
    static pid_t thread(size_t index) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        return index < s.threads.size() ? s.threads[index] : 0;
    }
    // Waits until the thread that the look-up asked `index`-th reached the
    // resolver on has ended (false after a ceiling only a fault reaches).
    static bool wait_thread_ended(size_t index) {
        pid_t thread = 0;
        {
            State& s = state();
            std::lock_guard lock(s.mutex);
            if (index >= s.threads.size())
                return false;
            thread = s.threads[index];
        }
        const std::string task = "/proc/self/task/" + std::to_string(thread);
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (access(task.c_str(), F_OK) == 0)
            if (std::chrono::steady_clock::now() > ceiling)
                return false;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    // Waits until `count` look-ups reached the resolver (false after a
    // ceiling only a fault reaches).
    static bool wait_asked(size_t count) {
        State& s = state();
        std::unique_lock lock(s.mutex);
        return s.changed.wait_for(lock, std::chrono::seconds(60), [&] { return s.asked.size() >= count; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        std::string at_once;
        std::vector<std::string> asked;
        std::vector<pid_t> threads;  // the system's numbers of the threads they came on
        std::vector<std::string> let_go;
        bool sockets = false;
        std::thread::id holder;
    };
    // Never destroyed: a worker may leave the resolver after the test.
    static State& state() {
        static State* s = new State;
        return *s;
    }
    static uint32_t resolve(const char* name) {
        State& s = state();
        {
            std::unique_lock lock(s.mutex);
            if (name && !s.at_once.empty() && s.at_once == name) {
                lock.unlock();
                return loopback_only_resolve(name);
            }
            s.asked.emplace_back(name ? name : "");
            s.threads.push_back(gettid());
            s.changed.notify_all();
            const std::string asked = name ? name : "";
            const int socket = s.sockets ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
            if (std::this_thread::get_id() == s.holder)
                ADD_FAILURE() << "the look-up of " << asked << " ran on the thread that asked";
            else
                s.changed.wait(lock, [&] {
                    return s.open || std::find(s.let_go.begin(), s.let_go.end(), asked) != s.let_go.end();
                });
            if (socket >= 0)
                close(socket);
        }
        return loopback_only_resolve(name);
    }
};
