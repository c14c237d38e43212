// The saved connections: the "Setup" text, one element per line.
//
// Port and host names come from network peers, so every value is quoted and
// escaped for the reader when written, and checked again when read: a name
// with a control byte (a line break among them) or longer than a name can be
// is neither written nor restored.
#include <cstring>

#include "daemon_app/daemon_app.h"
#include "foundation/error.h"
#include "foundation/os/settings.h"
#include "foundation/xml.h"
#include "ports/port_handler.h"

namespace {

// Turns the service's wanted connections into text for the "Setup" setting and back again. Saving
// walks the port lists by kind and direction and writes one element per connection; loading parses
// the text and hands each usable element to RestorePort. Both ways use the same name check, and
// the index into this table is the port kind, so the order of its entries must match the service's
// kinds.
const char* const kElementName[2] = {"MIDITARGET", "KBMOUSETARGET"};

// Puts a backslash before quotes and backslashes, so a name cannot end its attribute early: a"b
// becomes "a\"b".
void append_quoted(string& out, const char* text) {
    out.append_char('"');
    for (const char* c = text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out.append_char('\\');
        out.append_char(*c);
    }
    out.append_char('"');
}

struct ReadContext {
    DAEMON* service = nullptr;
    int taken = 0;
};

void on_tag(XML_TAG* tag, void* user, int event) {
    // Acts once per element, on its opening or self-closed event, so a separate closing tag does
    // not restore the connection twice.
    if (event != XML_EVENT_OPEN && event != XML_EVENT_SELF_CLOSED)
        return;
    auto* ctx = static_cast<ReadContext*>(user);
    if (daemon_setup_tag_handler(tag, ctx->service) == 0)
        ++ctx->taken;
}

// The text of an attribute: false when absent or unfit.
bool take_name(XML_TAG* tag, const char* name, cstring<DAEMON_SETUP_NAME_MAX + 2>& out) {
    const string* value = tag->attributes.value(name);
    if (!value || value->length > DAEMON_SETUP_NAME_MAX || !daemon_setup_name_ok(value->c_str()))
        return false;
    out.assign(*value);
    return true;
}

}  // namespace

// An empty text passes here, while null does not. Callers that need a real name test for empty
// themselves.
bool daemon_setup_name_ok(const char* text) {
    if (!text)
        return false;
    size_t n = 0;
    // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, pass; as signed chars they
    // could be negative and fail the test against 0x20.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c, ++n) {
        if (*c < 0x20 || *c == 0x7F)
            return false;
    }
    return n <= size_t(DAEMON_SETUP_NAME_MAX);
}

bool daemon_setup_append_line(string& out, int kind, int type, const char* local, const char* host, const char* remote,
                              int32_t limit) {
    if (!daemon_setup_name_ok(local) || !daemon_setup_name_ok(host) || !daemon_setup_name_ok(remote)) {
        debug_print("Daemon: a port name unfit for the setup is not saved\n");
        return false;
    }
    // The line is built apart from out, so one that would pass the limit is dropped whole and out
    // keeps its complete elements. A finished line looks like <MIDITARGET type="1" local="Piano"
    // host="studio" remote="Synth"/>.
    dstring line;
    line.format("<%s type=\"%d\" local=", kElementName[kind ? 1 : 0], type ? 1 : 0);
    append_quoted(line, local);
    line.append_cstr(" host=");
    append_quoted(line, host);
    line.append_cstr(" remote=");
    append_quoted(line, remote);
    line.append_cstr("/>\n");
    if (out.length + line.length > limit) {
        debug_print("Daemon: the setup is full; further connections are not saved\n");
        return false;
    }
    out.append(line);
    return true;
}

// Replaces what out held and returns the number of lines written. Each list is read under its own
// mutex, and a list that cannot be locked is left out.
int daemon_setup_write(DAEMON& service, string& out) {
    out.clear();
    int lines = 0;
    for (int kind = 0; kind < 2; ++kind) {
        for (int direction = 0; direction < 2; ++direction) {
            SHAREDPORTLIST& list = service.ports(kind, direction);
            if (!mutex_lock(list.mutex))
                continue;
            for (SHAREDPORT* p = list.first; p; p = p->next) {
                // A port without a wanted connection, or lacking a remote host or port name, has
                // nothing to restore later.
                if (!p->wanted || p->remote_host.empty() || p->remote_port_name.empty())
                    continue;
                if (daemon_setup_append_line(out, kind, direction, p->name(), p->remote_host.c_str(),
                                             p->remote_port_name.c_str()))
                    ++lines;
            }
            mutex_unlock(list.mutex);
        }
    }
    return lines;
}

// Returns 0 when the connection was restored, 1 when the element is not one of ours or an argument
// is null, and -1 when it is ours but was refused.
int daemon_setup_tag_handler(XML_TAG* tag, DAEMON* service) {
    if (!tag || !service)
        return 1;
    int kind = -1;
    for (int k = 0; k < 2; ++k)
        if (std::strcmp(tag->c_str(), kElementName[k]) == 0)
            kind = k;
    if (kind < 0)
        return 1;

    int32_t type = 0;
    // A missing type counts as 0. A present one must be exactly "0" or "1", so the subtraction
    // below can give only 0 or 1.
    if (const string* t = tag->attributes.value("type")) {
        if (std::strcmp(t->c_str(), "0") != 0 && std::strcmp(t->c_str(), "1") != 0) {
            debug_print("Daemon: setup element with type \"%s\" ignored\n", t->c_str());
            return -1;
        }
        type = t->c_str()[0] - '0';
    }
    cstring<DAEMON_SETUP_NAME_MAX + 2> local, host, remote;
    if (!take_name(tag, "local", local) || !take_name(tag, "host", host) || !take_name(tag, "remote", remote) ||
        local.empty() || host.empty() || remote.empty()) {
        debug_print("Daemon: setup element without usable names ignored\n");
        return -1;
    }
    // RestorePort holds the list's mutex, makes a missing port (not opened
    // until a rescan finds it on this computer) and takes a fresh connection id.
    if (!service->RestorePort(local.c_str(), kind, type, host.c_str(), remote.c_str(), 0))
        return -1;
    return 0;
}

// Returns how many connections were restored. A parse error is logged, but elements already taken
// before it stay restored and counted.
int daemon_setup_read(DAEMON& service, const char* text) {
    if (!text || !*text)
        return 0;
    ReadContext ctx;
    ctx.service = &service;
    XML_DOCUMENT doc;
    if (!doc.parse(text, on_tag, &ctx))
        debug_print("Daemon: the saved setup does not read: %s\n", last_error());
    doc.delete_all();
    return ctx.taken;
}

int daemon_setup_load(DAEMON& service) {
    const int32_t size = settings_value_size("Setup");
    if (size <= 0)
        return 0;
    if (size > DAEMON_SETUP_MAX) {
        debug_print("Daemon: the saved setup is larger than %d bytes; not restored\n", DAEMON_SETUP_MAX);
        return 0;
    }
    dstring text;
    if (!settings_read_string("Setup", text))
        return 0;
    return daemon_setup_read(service, text.c_str());
}

// Writes even when there are no connections, so that removed ones do not come back at the next
// start.
bool daemon_setup_save(DAEMON& service) {
    dstring text;
    daemon_setup_write(service, text);
    const int rc = settings_write_string("Setup", text);
    if (rc != 0)
        debug_print("Daemon: the setup could not be saved (error %d)\n", rc);
    return rc == 0;
}
