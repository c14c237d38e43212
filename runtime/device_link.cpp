// The device link: the TCP connection to a surface device over which project
// texts travel as "/zrml" frames, the upload window, page selection and the
// synchro mode.
//
// Frames: a big-endian length word L (0 = keep-alive), then one OSC message
// "/zrml" ",b" N text (zero-filled to a multiple of 4), so L = 16 + P with
// P = (N + 4) rounded down to a multiple of 4.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "foundation/xml.h"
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

// The one way a link ends that the user did not end: the console line says
// why, the link goes down (unless it is down already), and the reason stays
// for the editor to tell once. The first reason of a connection is the one
// told.
void lose_link(DeviceRuntime& rt, LinkLoss why, const char* line) {
    std::printf("Korvo: %s !\n", line);
    std::fflush(stdout);
    if (rt.link.tcp)
        rt.Disconnect();
    if (rt.link.lost == LINK_KEPT)
        rt.link.lost = why;
}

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
    // leave it out of step. The link goes down with it. A link that went
    // down during the loop (the device closed it) took the rest of the queue
    // with it: whether the last text got there is not known, so it did not.
    bool left = link.tcp && !send_idle(link);
    const bool reached = !state.cancelled && !left && link.tcp;
    if (state.cancelled) {
        rt.Disconnect();  // the user's own choice: nothing to tell
    } else if (left) {
        dstring line;
        if (!state.stalled)
            line.assign_cstr(
                "the send to the device was cut short: the link is ended, connect again to upload the "
                "project");
        else if (link.hold_loads > 0)
            line.format(
                "the device did not take the edit within %d s: the edit is refused and the link ended, connect "
                "again to upload the project",
                int(link.stall_ms / 1000));
        else
            line.format(
                "the device stopped reading for %d s and is out of step with the editor: the link is ended, connect "
                "again to upload the project",
                int(link.stall_ms / 1000));
        lose_link(rt, LINK_OUT_OF_STEP, line.c_str());
    }
    if (frame && window_is_live(frame))
        window_destroy(frame);
    if (link.sending == 0)
        link.out_total = link.out_done = 0;
    return reached ? 1 : 0;
}

// Project elements that only ask something of this side or set the link's
// mode: the OSC targets ("OSC" also sets them, but they are not part of the
// project's text), a Download, the synchro mode.
const char* const kAskingElements[] = {"OSC", "DOWNLOAD", "SYNCHRO"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True only for a text of self-closed asking elements with blanks between;
// anything else, or anything this cannot tell, may change the project.
bool only_asks(const char* text) {
    const char* p = text ? text : "";
    for (;;) {
        while (is_blank(*p))
            p++;
        if (!*p)
            return true;
        if (*p++ != '<')
            return false;
        const char* name = p;
        while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_')
            p++;
        bool asking = false;
        for (const char* e : kAskingElements)
            asking |= std::strlen(e) == size_t(p - name) && std::strncmp(e, name, size_t(p - name)) == 0;
        if (!asking || (!is_blank(*p) && *p != '/'))
            return false;
        // To the tag's end, outside quoted values (as the reader reads them,
        // with backslash escapes); a '<' anywhere in it is more than a request.
        bool quoted = false;
        for (; *p && (quoted || *p != '>'); p++) {
            if (*p == '<')
                return false;
            if (quoted && *p == '\\' && p[1])
                p++;
            else if (*p == '"')
                quoted = !quoted;
        }
        if (*p != '>' || p[-1] != '/')
            return false;
        p++;
    }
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
    link.lost = LINK_KEPT;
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
    // Why the link ends when it is not the device closing it.
    dstring ended;
    LinkLoss loss = LINK_CLOSED;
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
                length <= link.frame_max ? static_cast<uint8_t*>(mem_alloc_tagged(length, kLinkBodyTag)) : nullptr;
            if (!link.body) {
                ended.format(
                    "the device sent a frame of %u bytes, which the link cannot take: the link is ended, "
                    "connect again to upload the project",
                    length);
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
                        loss = LINK_OUT_OF_STEP;
                        ended.format(
                            "the device sent %d texts while the editor was sending to it, more than can wait: the "
                            "link is ended, connect again to upload the project",
                            int(link.held.size()) + 1);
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
            // The texts the device sent before it went stay held: they are
            // loaded once the edit or send that holds them is over.
            close_tcp(link);
            drop_receive(link);
            empty_queue(link);
            time_set_origin(time_value.AsFloat());
            synchro_mode = 0;
            os_socket_close(link.udp);
            link.udp = nullptr;
            BindUdp();
            if (ended.empty())
                ended.assign_cstr(
                    "the connection to the device was closed or broken: connect again to upload the project");
            lose_link(*this, loss, ended.c_str());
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

// The windows the WINDOW elements of a text find, as the layout reader finds
// them (by class and text or id below the window the enclosing element
// found), each once; the walk fails on an element that would make a window
// (or finds none), on more windows than fit, and on an element that sets
// anything of a window other than a control (a page, tab or alias: their
// attributes reach other windows, and they are only the way to a control).
struct FoundWindows {
    WINDOW* current;
    WINDOW* outer[LAYOUT_XML_MAX_DEPTH + 1];
    int depth = 0;
    WINDOW** out;
    int count = 0, max;
    bool failed = false;
};

void find_window_element(XML_TAG* tag, void* user, int event) {
    FoundWindows& f = *static_cast<FoundWindows*>(user);
    if ((event & XML_EVENT_OPEN) && !f.failed) {
        const string* klass = tag->attributes.value("class");
        const string* text = tag->attributes.value("text");
        const int address = (klass ? 1 : 0) + (text ? 1 : 0) + (tag->attributes.value("id") ? 1 : 0);
        const bool sets = tag->attributes.count > address;
        uint32_t id = 0;
        tag->attributes.take_uint("id", &id, 0, UINT32_MAX, 0);
        WINDOW* w = nullptr;
        if (f.current && ((text && !text->empty()) || id != 0) && f.depth < LAYOUT_XML_MAX_DEPTH)
            w = window_find_child(f.current, klass ? klass->c_str() : "", text ? text->c_str() : "", id);
        if (w && sets && !window_is_class(w, TAG_OBJECT))
            w = nullptr;
        int i = 0;
        while (w && i < f.count && f.out[i] != w)
            i++;
        if (!w || (i == f.count && f.count == f.max)) {
            f.failed = true;
        } else {
            if (i == f.count)
                f.out[f.count++] = w;
            f.outer[f.depth++] = f.current;
            f.current = w;
        }
    }
    if (event & XML_EVENT_CLOSE) {
        if (!f.failed && f.depth > 0)
            f.current = f.outer[--f.depth];
        delete tag;
    }
}

// The windows a text only sets attributes of (see RuntimeHooks), or -1.
int windows_a_text_sets(WINDOW* root, const char* text, WINDOW** out, int max) {
    if (!root || !text_names_only_windows(text))
        return -1;
    FoundWindows f;
    f.current = root;
    f.out = out;
    f.max = max;
    XML_DOCUMENT doc;
    doc.strict = 1;
    const int parsed = doc.parse(text, find_window_element, &f);
    doc.delete_all();
    return parsed && !f.failed && f.depth == 0 ? f.count : -1;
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
    // A text of nothing but requests changes nothing of the project: it is
    // read for its answers alone, without the passes over every object or
    // the telling of a change (which composes the whole project twice), so
    // that a device asking for its OSC targets every frame costs the size of
    // its text, not of the project.
    if (!answer && only_asks(text)) {
        ApplyXml(text);
        EndLoad();
        return;
    }
    // A text that only sets attributes of windows the project holds is
    // applied and refreshed as the editor's own edit of them is: the passes
    // run over what it touched, not over every object, and the editor looks
    // at those windows alone for what changed.
    WINDOW* windows[kTextWindowsMax];
    const int count = answer ? -1 : windows_a_text_sets(hooks.root, text, windows, kTextWindowsMax);
    if (hooks.device_text_begin)
        hooks.device_text_begin(windows, count, hooks.user);
    dstring left_out, names_cut;
    bool within = false;
    {
        ProjectReading reading(this);
        if (count >= 0)
            within = LoadWindowsText(text, windows, count);
        else
            LoadProjectText(text);
        reading.Describe(left_out);
        names_cut.assign(reading.report.names_cut);
    }
    // A name the device gave (making a window or renaming one) that was cut
    // here is the name it knows the window by: told the name kept, in the
    // form of its own rename, its next text finds that window again rather
    // than making a second one. (It leaves once the load is over, behind
    // whatever the load answered.)
    if (!names_cut.empty())
        SendXml(names_cut.c_str());
    // What the project could not take is told, and the editor marks the
    // project as holding less than the device sent.
    if (!left_out.empty()) {
        debug_print_limited("device link: a project text was read only in part (%s)\n", left_out.c_str());
        note_damaged(link, answer, true, left_out);
    }
    if (hooks.device_text_end)
        hooks.device_text_end(text, answer, within, hooks.user);
    EndLoad();
}

bool DeviceRuntime::LoadWindowsText(const char* text, WINDOW* const* windows, int count) {
    link.loading++;
    // Every object told of a change is one of the windows'; and so are those
    // told while the load scripts ran (after the refresh's baseline).
    auto told_within = [&] {
        if (changes.touched_overflow)
            return false;
        for (int i = 0; i < changes.touched_count; i++) {
            int j = 0;
            while (j < count && windows[j] != changes.touched[i])
                j++;
            if (j == count)
                return false;
        }
        return true;
    };
    // What frames told since the passes last ran is set aside, so that what
    // the text tells is seen alone; it is refreshed with it all the same.
    OBJECT* earlier[PassChanges::kMax];
    const int earlier_count = changes.touched_count;
    const bool earlier_overflow = changes.touched_overflow;
    std::copy(changes.touched, changes.touched + earlier_count, earlier);
    changes.touched_count = 0;
    changes.touched_overflow = false;
    const uint32_t shape = changes.shape, names = name_epoch;
    ApplyXml(text);
    bool within = told_within() && changes.shape == shape && name_epoch == names;
    for (int i = 0; i < earlier_count; i++)
        changes.Touch(earlier[i]);
    changes.touched_overflow |= earlier_overflow;
    RefreshAfterEdit(true);
    within = within && told_within() && changes.shape == changes.shape_then && name_epoch == changes.names_then;
    RefreshCurrentInterface();
    EndLoad();
    return within;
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
    // The device's text says what its project holds: a control it names
    // with another kind than the one of that name here was replaced there,
    // and is here too, under the same name (a second control beside it
    // would take another name, and the two would no longer agree).
    ApplyXml(text ? text : "", nullptr, LAYOUT_XML_REPLACE_KIND);
    // The full passes, which leave what they did for the next refresh: the
    // edit after a whole text may then refresh only what it touched.
    RunFullPasses(true);
    RefreshCurrentInterface();
    EndLoad();
}

int DeviceRuntime::SendXml(const char* text) {
    if (!link.tcp || !text)
        return 0;
    // Every text that cannot reach the device ends the link: the device
    // would go on without it, out of step with the editor.
    size_t n = std::strlen(text);
    if (n > link.frame_max) {
        dstring line;
        line.format(
            "a text of %zu bytes is longer than the link carries (%u MiB): it was not sent and the link is "
            "ended",
            n, unsigned(link.frame_max >> 20));
        lose_link(*this, LINK_TOO_LARGE, line.c_str());
        return 0;
    }
    if (link.loading) {
        if (link.pending.size() >= kLinkPendingMax || n > link.frame_max - link.pending_bytes) {
            dstring line;
            line.format(
                "%d answers already wait for the load to end, one more cannot: the link is ended, connect "
                "again to upload the project",
                int(link.pending.size()));
            lose_link(*this, LINK_OUT_OF_STEP, line.c_str());
            return 0;
        }
        link.pending.emplace_back(text, n);
        link.pending_bytes += n;
        return 1;
    }
    if (!send_idle(link) || link.sending) {
        // Another frame is leaving: this one waits its turn behind it, in a
        // copy of its own since the caller's text may go before its turn
        // comes. A device that lets that many pile up is not keeping up.
        if (link.queued.size() >= kLinkPendingMax || n > link.frame_max - link.queued_bytes) {
            dstring line;
            line.format(
                "%d texts already wait for the device: the link is ended, connect again to upload the "
                "project",
                int(link.queued.size()));
            lose_link(*this, LINK_OUT_OF_STEP, line.c_str());
            return 0;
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
    // What the editor had yet to tell of this link goes with it: a runtime
    // started again has no link to have lost.
    link.lost = LINK_KEPT;
    link.damaged.clear();
    link.damaged_answer = false;
}

void DeviceRuntime::PushLink() {
    if (!link.tcp)
        return;
    // As much as the socket takes, up to 64 KB a turn: a row of small
    // answers (one for each request a device sent in a turn) goes out in one
    // turn, not a header, a body and a fill a frame each.
    uint32_t budget = 65536;
    for (;;) {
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
        // What is left of the frame goes out in one write, header, body (up
        // to the budget) and fill together: in pieces, each piece after the
        // first would wait for the device to acknowledge the one before.
        static const uint8_t zeros[4] = {};
        const uint32_t body_sent = std::min(link.send_sent, link.send_length);
        const uint32_t body = std::min(link.send_length - body_sent, budget);
        const bool body_out = body_sent + body == link.send_length;
        const uint32_t fill_sent = link.send_sent - body_sent;
        const OS_SOCKET_PART parts[] = {
            {link.header + link.header_sent, link.header_length - link.header_sent},
            {body ? link.send_body + body_sent : nullptr, int(body)},
            {zeros, body_out ? int(link.send_fill - fill_sent) : 0},
        };
        const int n = os_socket_send_parts(link.tcp, parts, 3);
        if (n > 0) {
            const int header = std::min(n, link.header_length - link.header_sent);
            link.header_sent += header;
            link.send_sent += uint32_t(n - header);
        }
        if (n > 0 && link.header_length == 20)  // a keep-alive is not part of a transfer
            link.out_done += uint64_t(n);
        if (link.header_sent >= link.header_length && link.send_sent >= link.send_length + link.send_fill) {
            link.header_length = link.header_sent = 0;
            link.send_body = nullptr;
            link.send_length = link.send_sent = link.send_fill = 0;
            std::string().swap(link.sending_text);
        }
        if (n <= 0 || uint32_t(n) >= budget || !link.tcp)
            return;
        budget -= uint32_t(n);
    }
}
