// The device link: the TCP connection to a surface device over which project
// texts travel as "/zrml" frames, the upload window, page selection and the
// synchro mode.
//
// Frames: a big-endian length word L (0 = keep-alive), then one OSC message
// "/zrml" ",b" N text (zero-filled to a multiple of 4), so L = 16 + P with
// P = (N + 4) rounded down to a multiple of 4.

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/progress.h"

namespace {

constexpr uint32_t kLinkBodyTag = make_tag("_LNK");

void close_tcp(RuntimeLink& l) {
    os_socket_close(l.tcp);
    l.tcp = nullptr;
    l.download_asked = false;
}

void drop_receive(RuntimeLink& l) {
    if (l.body)
        mem_free_tagged(l.body, kLinkBodyTag);
    l.body = nullptr;
    l.body_length = l.body_have = 0;
    l.length_have = 0;
}

void empty_queue(RuntimeLink& l) {
    l.header_length = l.header_sent = 0;
    l.send_body = nullptr;
    l.send_length = l.send_sent = l.send_fill = 0;
    std::string().swap(l.sending_text);
    l.queued.clear();
    l.queued_bytes = 0;
    l.out_total = l.out_done = 0;
}

uint64_t frame_bytes(size_t n) { return 20 + ((uint64_t(n) + 4) & ~uint64_t(3)); }

// Puts a text in the frame slot: the header is copied, the body goes out
// straight from the text (its zero fill from the slot, so a text without
// padding is never read past its end).
void start_frame(RuntimeLink& l, const char* text, uint32_t n) {
    uint32_t p = (n + 4) & ~3u;
    put_be32(l.header, p + 16);
    std::memcpy(l.header + 4, "/zrml\0\0\0,b\0\0", 12);
    put_be32(l.header + 16, n);
    l.header_length = 20;
    l.header_sent = 0;
    l.send_body = reinterpret_cast<const uint8_t*>(text);
    l.send_length = n;
    l.send_sent = 0;
    l.send_fill = p - n;
    l.last_queue_time = os_time_milliseconds();
}

// Nothing is going out and nothing waits.
bool send_idle(const RuntimeLink& l) { return l.header_length == 0 && l.queued.empty(); }

struct UploadState {
    DeviceRuntime* runtime;
    WINDOW* window;
    WINDOW* bar;
    int64_t queued;
    int64_t last_bar;
    bool cancelled;
    // When the device last took a byte.
    uint64_t done;
    int64_t progress;
    bool stalled;
};

intptr_t upload_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    intptr_t r = window_call_class_proc(window, message, p1, p2, p3);
    if (message == NOTIFY_CLICK && p1 == 2) {
        if (auto* s = reinterpret_cast<UploadState*>(window_get_user(window, 0)))
            s->cancelled = true;
        window_end_modal(window, 2);
        return 0;
    }
    return r;
}

int upload_step(WINDOW* window, intptr_t user) {
    auto* s = reinterpret_cast<UploadState*>(user);
    RuntimeLink& l = s->runtime->link;
    s->runtime->Tick();
    if (s->cancelled || !l.tcp || send_idle(l))
        return 0;
    int64_t now = os_time_milliseconds();
    // A device that takes nothing for a while has stopped reading: what is
    // sent meanwhile would only pile up in socket buffers.
    if (l.out_done != s->done) {
        s->done = l.out_done;
        s->progress = now;
    } else if (now - s->progress > l.stall_ms) {
        s->stalled = true;
        return 0;
    }
    if (now - s->last_bar >= 100 && l.out_total > 0) {
        s->last_bar = now;
        double part = double(l.out_done) / double(l.out_total);
        progress_set_value(s->bar, float(part < 1.0 ? part : 1.0));
    }
    if (window && now - s->queued > 200 && !(window->flags & WF_VISIBLE))
        window_show(window, 1);
    return 1;
}

// The one send loop: pushes every queued frame out, in order, each whole,
// with the "Upload" window up for a transfer that takes a while. 0 when the
// user cancelled, or when an offered edit was not taken; the link is ended
// whenever something queued could not go out.
int run_send_loop(DeviceRuntime& rt) {
    RuntimeLink& link = rt.link;
    link.sending++;
    const int64_t start = os_time_milliseconds();
    UploadState state{&rt, nullptr, nullptr, start, 0, false, link.out_done, start, false};
    WINDOW* parent = rt.hooks.root && rt.hooks.root->owner ? rt.hooks.root->owner : rt.hooks.root;
    WINDOW* frame = window_create("FRAME", "Upload", 0, 0, 200, 100, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, parent, 0);
    if (frame) {
        window_show(frame, 0);
        state.window = frame;
        state.bar = window_create("PROGRESS", "", 10, 10, 180, 20, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, 10);
        window_create("BUTTON", "Cancel", 10, 40, 80, 30, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, 2);
        window_set_user(frame, 0, uintptr_t(&state));
        window_set_proc(frame, upload_proc, 0);
        window_center(frame);
        if (upload_step(frame, intptr_t(&state)))
            window_run_modal(frame, 0, upload_step, intptr_t(&state));
    } else {
        while (upload_step(nullptr, intptr_t(&state)))
            os_sleep(1);
    }
    link.sending--;
    // What did not go out (cancel, a device that stopped reading, the
    // program quitting) cannot be sent later: a cut frame would make the
    // device read whatever follows as its rest, and a text left out would
    // leave it out of step. The link goes down with it.
    bool left = link.tcp && !send_idle(link);
    bool offered = link.hold_loads > 0;
    if (state.stalled && link.tcp) {
        if (offered)
            std::printf(
                "Korvo: the device did not take the edit within %d s: the edit is refused and the link ended, "
                "connect again to upload the project !\n",
                int(link.stall_ms / 1000));
        else
            std::printf(
                "Korvo: the device stopped reading for %d s and is out of step with the editor: the link is ended, "
                "connect again to upload the project !\n",
                int(link.stall_ms / 1000));
        std::fflush(stdout);
    }
    if (state.cancelled || left) {
        rt.Disconnect();
        // Cancel is the user's own choice; anything else is news to them.
        if (!state.cancelled)
            link.out_of_step = true;
    }
    if (frame && window_is_live(frame))
        window_destroy(frame);
    if (link.sending == 0)
        link.out_total = link.out_done = 0;
    return state.cancelled || (state.stalled && offered) ? 0 : 1;
}

}  // namespace

bool DeviceRuntime::ConnectStart(uint32_t address, int port, int) {
    ConnectAbort();
    if (link.tcp) {
        close_tcp(link);
        drop_receive(link);
        empty_queue(link);
    }
    synchro_mode = 0;
    link.out_of_step = false;
    link.device_address = address;
    link.device_port = port;
    link.connect_time = os_time_milliseconds();
    link.connect_start = link.connect_time;
    // Always a stream socket: a device speaks the link over TCP only.
    OS_SOCKET* s = os_socket_create(OS_SOCKET_TCP, 0, 0);
    if (!s)
        return false;
    if (os_socket_connect_start(s, address, port) < 0) {
        os_socket_close(s);
        return false;
    }
    link.connecting = s;
    return true;
}

int DeviceRuntime::ConnectPoll() {
    OS_SOCKET* s = link.connecting;
    if (!s)
        return link.tcp ? 1 : -1;
    int state = os_socket_connect_poll(s, 0);
    if (state == 0 && os_time_milliseconds() - link.connect_start < kLinkConnectMs)
        return 0;
    link.connecting = nullptr;
    if (state != 1) {
        os_socket_close(s);
        return -1;
    }
    link.tcp = s;
    link.last_queue_time = os_time_milliseconds();
    os_socket_close(link.udp);
    link.udp = nullptr;
    BindUdp();
    return 1;
}

void DeviceRuntime::ConnectAbort() {
    os_socket_close(link.connecting);
    link.connecting = nullptr;
}

bool DeviceRuntime::Connect(uint32_t address, int port, int kind) {
    if (!ConnectStart(address, port, kind))
        return false;
    // The waiting connect: its own real-time limit, whatever clock the
    // runtime reads.
    if (os_socket_connect_poll(link.connecting, int(kLinkConnectMs)) != 1) {
        ConnectAbort();
        return false;
    }
    link.connect_start = os_time_milliseconds();
    return ConnectPoll() == 1;
}

bool DeviceRuntime::Disconnect() {
    ConnectAbort();
    link.held.clear();
    link.held_bytes = 0;
    close_tcp(link);
    drop_receive(link);
    empty_queue(link);
    time_set_origin(time_value.AsFloat());
    synchro_mode = 0;
    os_socket_close(link.udp);
    link.udp = nullptr;
    return BindUdp();
}

void DeviceRuntime::ServeUpload() {
    if (link.loading)
        return;
    // Every load below runs inside this one: answers asked for while loading
    // leave only at the end, after each text was loaded and told as a whole.
    link.loading++;
    // A flood from the device is served a share per turn: what is left of it
    // waits (in order) for the next one, while the window draws and takes input.
    int frames = 0;
    int64_t start = os_time_milliseconds();
    auto turn_used = [&] { return frames >= kLinkFramesPerTurn || os_time_milliseconds() - start >= kLinkTurnMs; };
    // Texts that came while an edit was offered or a send ran, now that it is over.
    // (A send loop holds them too: a load there could start a loop of its own.)
    const bool holding = link.hold_loads || link.sending;
    while (!holding && !link.held.empty() && !turn_used()) {
        std::string text = std::move(link.held.front());
        link.held.erase(link.held.begin());
        link.held_bytes -= text.size() < link.held_bytes ? text.size() : link.held_bytes;
        frames++;
        LoadDeviceText(text.data(), text.size());
    }
    if (!link.tcp || (!holding && !link.held.empty())) {
        EndLoad();
        return;
    }
    for (;;) {
        int n;
        if (turn_used())
            break;
        if (link.length_have < 4) {
            n = os_socket_receive(link.tcp, link.length_bytes + link.length_have, 4 - link.length_have);
            if (n <= 0)
                goto done;
            link.length_have += n;
            if (link.length_have < 4)
                continue;
            uint32_t length = get_be32(link.length_bytes);
            if (length == 0) {
                link.length_have = 0;
                frames++;
                continue;
            }
            link.body =
                length <= kLinkFrameMax ? static_cast<uint8_t*>(mem_alloc_tagged(length, kLinkBodyTag)) : nullptr;
            if (!link.body) {
                n = -1;
                goto done;
            }
            link.body_length = length;
            link.body_have = 0;
            continue;
        }
        n = os_socket_receive(link.tcp, link.body + link.body_have, int(link.body_length - link.body_have));
        if (n <= 0)
            goto done;
        link.body_have += uint32_t(n);
        if (link.body_have < link.body_length)
            continue;
        {
            uint8_t* body = link.body;
            uint32_t length = link.body_length;
            link.body = nullptr;
            link.body_length = link.body_have = 0;
            link.length_have = 0;
            frames++;
            if (length >= 16 && std::memcmp(body, "/zrml\0\0\0", 8) == 0) {
                // The text with every byte it holds: a zero byte inside it is
                // damage the reading tells, never a silent end. Zero bytes
                // after the last other byte are its end (an OSC string's
                // terminator and padding, a blob sent with its terminator).
                const char* chars = nullptr;
                size_t size = 0;
                if (std::memcmp(body + 8, ",b\0\0", 4) == 0) {
                    uint32_t declared = get_be32(body + 12);
                    if (declared <= length - 16) {
                        chars = reinterpret_cast<const char*>(body + 16);
                        size = declared;
                    }
                } else if (std::memcmp(body + 8, ",s\0\0", 4) == 0) {
                    chars = reinterpret_cast<const char*>(body + 12);
                    size = length - 12;
                }
                while (size > 0 && chars[size - 1] == 0)
                    size--;
                std::string text(chars ? chars : "", size);
                if (holding) {
                    if (link.held.size() >= kLinkHeldMax || size > kLinkHeldBytesMax - link.held_bytes) {
                        std::printf(
                            "Korvo: the device sent %d texts while the editor was sending to it, more than can wait: "
                            "the link is ended, connect again to upload the project !\n",
                            int(link.held.size()) + 1);
                        std::fflush(stdout);
                        link.out_of_step = true;
                        mem_free_tagged(body, kLinkBodyTag);
                        n = -1;
                        goto done;
                    }
                    link.held.push_back(std::move(text));
                    link.held_bytes += size;
                } else {
                    LoadDeviceText(text.data(), text.size());
                }
            }
            mem_free_tagged(body, kLinkBodyTag);
            if (!link.tcp)
                break;
        }
        continue;
    done:
        if (n < 0) {
            close_tcp(link);
            drop_receive(link);
            empty_queue(link);
            time_set_origin(time_value.AsFloat());
            synchro_mode = 0;
            os_socket_close(link.udp);
            link.udp = nullptr;
            BindUdp();
        }
        break;
    }
    EndLoad();
}

void DeviceRuntime::EndLoad() {
    if (link.loading > 0)
        link.loading--;
    if (link.loading > 0 || link.pending.empty())
        return;
    // Answers asked for during the load go out now that it is finished, in
    // order, behind whatever is already leaving.
    while (!link.pending.empty()) {
        std::string text = std::move(link.pending.front());
        link.pending.erase(link.pending.begin());
        link.pending_bytes -= text.size() < link.pending_bytes ? text.size() : link.pending_bytes;
        if (!link.tcp)
            continue;
        link.out_total += frame_bytes(text.size());
        link.queued_bytes += text.size();
        link.queued.push_back(std::move(text));
    }
    if (link.tcp && !link.sending && !send_idle(link))
        run_send_loop(*this);
}

namespace {

// A device text not read whole, for the editor to tell once: the first one
// waiting is kept, later ones only counted.
void note_damaged(RuntimeLink& link, bool answer, bool applied, const string& why) {
    if (!link.damaged.empty()) {
        link.damaged_more++;
        return;
    }
    link.damaged.assign(why.c_str(), size_t(why.length));
    link.damaged_answer = answer;
    link.damaged_applied = applied;
    link.damaged_more = 0;
}

}  // namespace

void DeviceRuntime::LoadDeviceText(const char* text, size_t length) {
    // The first text after a download request is its answer, whatever it is.
    int answer = link.download_asked ? 1 : 0;
    link.download_asked = false;
    if (!text) {
        text = "";
        length = 0;
    }
    // A text the reader would stop part-way in changes nothing at all (one
    // without any element, blank, has nothing to change).
    LayoutTextCheck check;
    project_text_check(text, length, false, check);
    if (check.reading == LAYOUT_TEXT_PART || check.readable < length) {
        dstring why;
        layout_text_describe(check, why);
        debug_print_limited("device link: a project text was refused (%s)\n", why.c_str());
        note_damaged(link, answer, false, why);
        return;
    }
    link.loading++;
    if (hooks.device_text_begin)
        hooks.device_text_begin(hooks.user);
    dstring left_out;
    {
        ProjectReading reading(this);
        LoadProjectText(text);
        reading.Describe(left_out);
    }
    // What the project could not take is told, and the editor marks the
    // project as holding less than the device sent.
    if (!left_out.empty()) {
        debug_print_limited("device link: a project text was read only in part (%s)\n", left_out.c_str());
        note_damaged(link, answer, true, left_out);
    }
    if (hooks.device_text_end)
        hooks.device_text_end(text, answer, hooks.user);
    EndLoad();
}

int DeviceRuntime::RequestDownload() {
    if (!link.tcp)
        return 0;
    // Asked before the text leaves: the answer may come while it is sent.
    link.download_asked = true;
    int sent = SendXml("<DOWNLOAD/>");
    if (!sent)
        link.download_asked = false;
    return sent;
}

void DeviceRuntime::LoadProjectText(const char* text) {
    link.loading++;
    ApplyXml(text ? text : "");
    NotifyAllItems();
    CompileAll();
    BindAliases();
    RunOnLoadScripts();
    RefreshCurrentInterface();
    EndLoad();
}

int DeviceRuntime::SendXml(const char* text) {
    if (!link.tcp || !text)
        return 0;
    if (link.loading) {
        size_t n = std::strlen(text);
        if (link.pending.size() >= kLinkPendingMax || n > kLinkFrameMax - link.pending_bytes) {
            debug_print_limited("Korvo: %d answers already wait for the load to end, one more is dropped !\n",
                                int(link.pending.size()));
            return 0;
        }
        link.pending.emplace_back(text, n);
        link.pending_bytes += n;
        return 1;
    }
    size_t n = std::strlen(text);
    if (n > kLinkFrameMax)
        return 0;
    if (!send_idle(link) || link.sending) {
        // Another frame is leaving: this one waits its turn behind it, in a
        // copy of its own since the caller's text may go before its turn
        // comes. A device that lets that many pile up is not keeping up.
        if (link.queued.size() >= kLinkPendingMax || n > kLinkFrameMax - link.queued_bytes) {
            std::printf(
                "Korvo: %d texts already wait for the device: the link is ended, connect again to upload "
                "the project !\n",
                int(link.queued.size()));
            std::fflush(stdout);
            Disconnect();
            link.out_of_step = true;
            return 1;
        }
        link.out_total += frame_bytes(n);
        link.queued_bytes += n;
        link.queued.emplace_back(text, n);
        if (link.sending)
            return 1;
    } else {
        // The body is not copied: the caller's text lives until the loop
        // below has sent it (or the link has gone down with it).
        link.out_total += frame_bytes(n);
        start_frame(link, text, uint32_t(n));
    }
    return run_send_loop(*this);
}

int DeviceRuntime::SelectInterface(WINDOW* page, bool notify) {
    if (!page || !window_is_live(page))
        return 0;
    hooks.current_page = page;
    RefreshCurrentInterface();
    if (!notify || !link.tcp || !link.udp)
        return 0;
    uint8_t message[kOscPacketMax];
    ScriptValue name;
    name.SetText(static_cast<INTERFACE*>(page)->name.c_str());
    int size = osc_encode_message(message, sizeof message, "/interface", &name, 1);
    return size > 0 ? os_socket_send_to(link.udp, link.device_address, link.device_osc_port, message, size) : 0;
}

void DeviceRuntime::RefreshCurrentInterface() {
    WINDOW* page = hooks.current_page;
    if (!page || !window_is_live(page))
        return;
    window_show(page, 1, 1);
    int index = 0;
    for (WINDOW* c = page->owner ? page->owner->first : nullptr; c && c != page; c = c->next)
        index++;
    current_interface.SetInt(index);
}

void DeviceRuntime::SetSynchroMode(int mode) {
    if (!link.tcp)
        return;
    synchro_mode = mode;
    cstring<64> text;
    text.format("<SYNCHRO mode=\"%d\"/>", mode);
    SendXml(text.c_str());
}

void DeviceRuntime::StopLink() {
    ConnectAbort();
    link.held.clear();
    link.held_bytes = 0;
    close_tcp(link);
    drop_receive(link);
    empty_queue(link);
    link.pending.clear();
    link.pending_bytes = 0;
    os_socket_close(link.udp);
    link.udp = nullptr;
}

void DeviceRuntime::PushLink() {
    if (!link.tcp)
        return;
    if (link.header_length == 0 && !link.queued.empty()) {
        link.sending_text = std::move(link.queued.front());
        link.queued.pop_front();
        size_t n = link.sending_text.size();
        link.queued_bytes -= n < link.queued_bytes ? n : link.queued_bytes;
        start_frame(link, link.sending_text.c_str(), uint32_t(n));
    }
    if (link.header_length == 0 && os_time_milliseconds() - link.last_queue_time > 10000) {
        put_be32(link.header, 0);
        link.header_length = 4;
        link.header_sent = 0;
        link.last_queue_time = os_time_milliseconds();
    }
    if (link.header_length == 0)
        return;
    int n = 0;
    if (link.header_sent < link.header_length) {
        n = os_socket_send(link.tcp, link.header + link.header_sent, link.header_length - link.header_sent);
        if (n > 0)
            link.header_sent += n;
    } else if (link.send_sent < link.send_length) {
        uint32_t left = link.send_length - link.send_sent;
        n = os_socket_send(link.tcp, link.send_body + link.send_sent, int(left > 65536u ? 65536u : left));
        if (n > 0)
            link.send_sent += uint32_t(n);
    } else if (link.send_sent < link.send_length + link.send_fill) {
        static const uint8_t zeros[4] = {};
        n = os_socket_send(link.tcp, zeros, int(link.send_length + link.send_fill - link.send_sent));
        if (n > 0)
            link.send_sent += uint32_t(n);
    }
    if (n > 0 && link.header_length == 20)  // a keep-alive is not part of a transfer
        link.out_done += uint64_t(n);
    if (link.header_sent >= link.header_length && link.send_sent >= link.send_length + link.send_fill) {
        link.header_length = link.header_sent = 0;
        link.send_body = nullptr;
        link.send_length = link.send_sent = link.send_fill = 0;
        std::string().swap(link.sending_text);
    }
}
