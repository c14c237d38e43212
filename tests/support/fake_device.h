// A Korvo device on loopback for tests of the device link: it listens on a
// free TCP port, accepts the runtime's connection and speaks the link's
// framing (a big-endian length, then "/zrml" ",b", the text's length and its
// bytes padded to four).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/net/socket.h"
#include "foundation/os/threads.h"

struct FakeDevice {
    using Bytes = std::vector<uint8_t>;
    // Runs between two tries of a read (a runtime's Tick, say).
    using Between = std::function<void()>;

    OS_SOCKET* listener = nullptr;
    OS_SOCKET* peer = nullptr;
    int port = 0;

    // port 0: a free one.
    explicit FakeDevice(int at_port = 0) {
        listener = os_socket_create(OS_SOCKET_TCP, 0, 0);
        os_socket_bind_address(listener, 0x7F000001, at_port);
        os_socket_listen(listener, 1);
        port = os_socket_local_port(listener);
    }
    ~FakeDevice() {
        os_socket_close(peer);
        os_socket_close(listener);
    }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    // Waits for the runtime's connection; false only after `limit_ms` (a
    // hang: the runtime may be another, slowly starting program).
    // (The real clock: a test's fake clock may stand still meanwhile.)
    bool Accept(int limit_ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!peer) {
            peer = os_socket_accept(listener, nullptr, nullptr);
            if (!peer) {
                if (std::chrono::steady_clock::now() >= end)
                    return false;
                os_sleep(5);
            }
        }
        return true;
    }
    static uint32_t be32(const uint8_t* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    static void put_be32(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    }
    // One text frame as the device sends it.
    static Bytes Frame(const std::string& text) {
        uint32_t n = uint32_t(text.size()), p = (n + 4) & ~3u;
        Bytes f(20 + p, 0);
        put_be32(f.data(), p + 16);
        std::memcpy(f.data() + 4, "/zrml\0\0\0,b\0\0", 12);
        put_be32(f.data() + 16, n);
        std::memcpy(f.data() + 20, text.data(), n);
        return f;
    }
    void Send(const Bytes& b) { os_socket_send(peer, b.data(), int(b.size())); }
    // Reads n bytes; false when they do not all come within `tries` ms.
    bool Read(uint8_t* out, int n, int tries = 2000, const Between& between = {}) {
        int have = 0;
        for (int i = 0; i < tries && have < n; i++) {
            int got = os_socket_receive(peer, out + have, n - have);
            if (got < 0)
                return false;
            have += got;
            if (have < n) {
                if (between)
                    between();
                os_sleep(1);
            }
        }
        return have == n;
    }
    // The next text frame (keep-alives skipped), or what was wrong with it
    // ("<no frame>", "<short frame>", "<not zrml>", "<bad length>").
    std::string ReadText(int tries = 2000, const Between& between = {}) {
        uint8_t word[4];
        uint32_t length = 0;
        while (length == 0) {
            if (!Read(word, 4, tries, between))
                return "<no frame>";
            length = be32(word);
        }
        Bytes body(length);
        if (length < 16 || !Read(body.data(), int(length), tries, between))
            return "<short frame>";
        if (std::memcmp(body.data(), "/zrml\0\0\0,b\0\0", 12) != 0)
            return "<not zrml>";
        uint32_t n = be32(body.data() + 12);
        if (n > length - 16)
            return "<bad length>";
        return std::string(reinterpret_cast<const char*>(body.data() + 16), n);
    }
};
