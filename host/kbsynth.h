// Keyboard and mouse synthesis on the desktop, as the keyboard/mouse command
// executor needs it: read and set the pointer position, press or release the
// left button where the pointer is, press or release a key by its Windows
// virtual-key number, pause.
//
// Two synthesisers: XTest on the X display, and a recording one that keeps a
// pointer position of its own and lists every call (tests, headless runs).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class HostKbSynth {
public:
    virtual ~HostKbSynth() = default;
    virtual const char* synth_name() const = 0;
    // False when the position cannot be read; x and y are then left alone.
    virtual bool cursor_pos(int* x, int* y) = 0;
    virtual void set_cursor_pos(int x, int y) = 0;
    virtual void left_button(bool down) = 0;
    virtual void key(int virtual_key, bool down) = 0;
    // Blocks the calling thread for `ms` milliseconds.
    virtual void pause(int ms) = 0;
};

// One recorded call.
struct HostKbEvent {
    enum Kind : int { SetCursor = 1, LeftButton = 2, Key = 3, Pause = 4 };
    int kind = 0;
    int a = 0;  // x, down, virtual key, milliseconds
    int b = 0;  // y, -, down, -
    bool operator==(const HostKbEvent& o) const { return kind == o.kind && a == o.a && b == o.b; }
};

// Thread-safe. The pointer starts at (0, 0) and is not clamped to any screen.
// Pauses are recorded and really waited (callers rely on the blocking).
class HostRecordingKbSynth final : public HostKbSynth {
public:
    const char* synth_name() const override { return "recording"; }
    bool cursor_pos(int* x, int* y) override;
    void set_cursor_pos(int x, int y) override;
    void left_button(bool down) override;
    void key(int virtual_key, bool down) override;
    void pause(int ms) override;

    std::vector<HostKbEvent> take();  // the calls since the last take
    void place_cursor(int x, int y);  // moves the pointer without recording

private:
    std::mutex mutex_;
    int x_ = 0, y_ = 0;
    std::vector<HostKbEvent> events_;
};

// XTest on the display named by DISPLAY; null when it cannot be opened or has
// no XTest extension. One connection for the program, guarded by a mutex.
HostKbSynth* host_kbsynth_xtest();

// The synthesiser the executor uses: the one set with host_kbsynth_set, else
// XTest unless KORVO_HEADLESS=1, else a recording one. Never null.
HostKbSynth* host_kbsynth();
void host_kbsynth_set(HostKbSynth* synth);  // null goes back to the default choice
