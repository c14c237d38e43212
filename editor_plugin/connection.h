#pragma once
// The device connection's own pieces beyond its entry points in
// plugin_parts.h: the dialog's ids and port, the look-up of a discovered
// device by its TREE item, and the texts sent to a device.
//
// GUI thread only.

#include <cstdint>

#include "foundation/alloc.h"
#include "foundation/string.h"

struct TreeItem;
class DeviceRuntime;

// The device link's TCP port on every device.
constexpr int kDeviceLinkPort = 8002;

// The "Connection" dialog's control ids.
enum : uint32_t {
    CONNECTION_ID_TREE = 100,
    CONNECTION_ID_ADDRESS = 10,
    CONNECTION_ID_HINT = 12,
    CONNECTION_ID_CONNECT = make_tag("conn"),
    CONNECTION_ID_DOWNLOAD = make_tag("down"),
    // The id every dialog frame's Escape clicks.
    CONNECTION_ID_CANCEL = 2,
};

// 1 when a remote instance of the embedded daemon is shown by the TREE item:
// its address and port, and link 1 for one reached over UDP, 2 otherwise.
// 0 when there is none, or when the daemon's instance mutex cannot be taken.
int find_discovered_device(TreeItem* item, uint32_t* address, int32_t* port, int32_t* link);

// Creates the "Connection" dialog over the main frame and runs it modally;
// 0 cancelled, 1 connected for an upload, 2 connected for a download.
int connection_run_dialog();

// After the link ended without the user asking (the device stopped taking
// what was sent, a text could not be sent, the device closed it): tells the
// user why, once, and offers to connect again (which uploads the whole
// project). Called every turn; does nothing inside a modal loop.
void connection_notice_link_lost();

// The port the dialog connects to (kDeviceLinkPort unless a test moved it to
// a device of its own on loopback).
int connection_device_port();
void connection_set_device_port(int port);

// The texts, composed into out (appended).
// The PROJECT header sent after connecting: title, version, size, the
// three targets and the skin when one is selected.
void connection_append_project_header(string& out, DeviceRuntime* runtime);
// The PROJECT header sent after a save: title, version and size.
void connection_append_saved_header(string& out, DeviceRuntime* runtime);
// "<RESET/>", "<OSC request>", "<SYNCHRO>", the header, the windows and the
// project items: what a device gets after the dialog asked for an upload.
void connection_append_upload(string& out, DeviceRuntime* runtime);
// "<RESET/>", the runtime's PROJECT element, the windows and the project
// items: the whole project as a device gets it after a file was opened
// (and as a device's change is undone).
void connection_append_opened_project(string& out, DeviceRuntime* runtime);
