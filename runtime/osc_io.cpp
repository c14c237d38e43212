// OSC input and output: the surface UDP socket, the packet reader, dispatch
// by symbol path and by the custom address table, the input side of
// variables, and the eight targets' bundles.
//
// Datagrams come from anyone on the network, so every read below is bounded
// by the datagram's own length.

#include <cstring>

#include "foundation/error.h"
#include "foundation/net/socket.h"
#include "foundation/os/threads.h"
#include "runtime/device_runtime.h"

namespace {

// Rounds up to a multiple of four, the alignment OSC gives every field: 5 becomes 8, 8 stays 8.
int pad4(int n) { return (n + 3) & ~3; }

// Length of a zero-terminated text inside [p, p + room), or -1 when it has no
// terminator there.
int bounded_strlen(const uint8_t* p, int room) {
    if (room <= 0)
        return -1;
    const void* z = std::memchr(p, 0, size_t(room));
    return z ? int(static_cast<const uint8_t*>(z) - p) : -1;
}

// Returns the offset after the padded text, or -1 when it does not fit. The terminator is counted
// before padding, so "abc" takes 4 bytes and "abcd" takes 8.
int write_text(uint8_t* out, int at, int capacity, const char* text) {
    int n = int(std::strlen(text));
    int padded = pad4(n + 1);
    if (at + padded > capacity)
        return -1;
    std::memcpy(out + at, text, size_t(n));
    std::memset(out + at + n, 0, size_t(padded - n));
    return at + padded;
}

}  // namespace

// Returns the message length, or 0 on failure. Since out may be partly written by then, a 0 means
// that its contents must not be used.
int osc_encode_message(uint8_t* out, int capacity, const char* address, const ScriptValue* values, int count) {
    if (!out || !address || count < 0)
        return 0;
    int at = write_text(out, 0, capacity, address);
    if (at < 0)
        return 0;
    // Room for the comma, one tag per value and the terminator: 2 values take 4 bytes, 3 values
    // take 8.
    int tags = pad4(count + 2);
    if (at + tags > capacity)
        return 0;
    std::memset(out + at, 0, size_t(tags));
    out[at] = ',';
    // Whatever is neither float nor string is tagged as an integer, object references included.
    // Their word is then sent as 0.
    for (int i = 0; i < count; i++)
        out[at + 1 + i] = values[i].type == SV_FLOAT ? 'f' : (values[i].type == SV_STRING ? 's' : 'i');
    at += tags;
    for (int i = 0; i < count; i++) {
        const ScriptValue& v = values[i];
        if (v.type == SV_STRING) {
            at = write_text(out, at, capacity, v.Text());
            if (at < 0)
                return 0;
            continue;
        }
        if (at + 4 > capacity)
            return 0;
        // The data word goes out bit for bit, for floats as well as integers, so no conversion is
        // needed.
        uint32_t word = uint32_t(v.data);
        // An object reference's data word is an address inside this process.
        if (v.type >= SV_FIRST_CUSTOM)
            word = 0;
        put_be32(out + at, word);
        at += 4;
    }
    return at;
}

// --- socket -----------------------------------------------------------------------

bool DeviceRuntime::BindUdp() {
    // A second call with a bound socket does nothing, so a new port takes effect only after the
    // socket is closed and cleared.
    if (link.udp)
        return true;
    link.udp = os_socket_create(OS_SOCKET_UDP, 0, 0);
    if (!link.udp)
        return false;
    // With a TCP socket present, UDP takes the port that socket really has, so both answer on one
    // number. The configured port counts only without it.
    int port = link.tcp ? os_socket_local_port(link.tcp) : link.udp_port;
    bool bound =
        link.bind_address ? os_socket_bind_address(link.udp, link.bind_address, port) : os_socket_bind(link.udp, port);
    // The pointer is cleared so that a later call can try again, and so that Flush sees there is
    // no socket.
    if (!bound) {
        os_socket_close(link.udp);
        link.udp = nullptr;
        set_last_error("Couldn't bind to port %d. Please check if port is used by another application or service.",
                       port);
        return false;
    }
    return true;
}

// --- input ------------------------------------------------------------------------

void DeviceRuntime::ReadPacket(const uint8_t* p, int n) {
    if (!p || n <= 0)
        return;
    // The header is 8 bytes of "#bundle" with its zero and 8 bytes of time tag, followed by the
    // first element's 4-byte size, hence the 20. The time tag is not read, so elements are handled
    // at once.
    if (n >= 8 && std::memcmp(p, "#bundle", 8) == 0) {
        if (n < 20)
            return;
        int32_t size = int32_t(get_be32(p + 16));
        p += 20;
        n -= 20;
        // A negative size, or one beyond the bytes left, ends the walk, but elements already
        // handled stand. An element that is itself a bundle goes to HandleOsc as a message and is
        // not unpacked.
        while (size >= 0 && size <= n) {
            HandleOsc(p, size);
            int advance = pad4(size);
            p += advance;
            n -= advance;
            // Padding may carry p past the end: a last element of 5 bytes with 5 left makes n -3.
            // Leaving here keeps the next size from being read there.
            if (n <= 4)
                break;
            size = int32_t(get_be32(p));
            p += 4;
            n -= 4;
        }
        return;
    }
    HandleOsc(p, n);
}

void DeviceRuntime::HandleOsc(const uint8_t* m, int size) {
    if (!m || size <= 0)
        return;
    // Matches "/interface" with exactly one argument: 12 bytes of padded address and 4 of tags, so
    // the argument starts at 16. Any other shape goes on to DispatchOsc.
    if (size >= 16 && std::memcmp(m, "/interface\0\0", 12) == 0 && m[12] == ',' && m[14] == 0 && m[15] == 0 &&
        (m[13] == 's' || m[13] == 'i' || m[13] == 'f')) {
        WINDOW* page = nullptr;
        if (m[13] == 's') {
            int len = bounded_strlen(m + 16, size - 16);
            if (len < 0)
                return;
            page = interface_by_name(hooks.root, reinterpret_cast<const char*>(m + 16), nullptr);
        } else {
            if (size < 20)
                return;
            uint32_t word = get_be32(m + 16);
            // A float is accepted as an index too, for senders that have no integers.
            int index = m[13] == 'i' ? int32_t(word) : script_float_to_int(script_bits_to_float(word));
            page = interface_by_index(hooks.root, index);
        }
        // The page is only reported to the hook, not switched here. Even when none matches, the
        // message ends here and reaches no variable or script.
        if (page && hooks.interface_selected)
            hooks.interface_selected(page);
        return;
    }
    DispatchOsc(m, size);
}

// Decodes the arguments into scratch, then offers them to the path route and the table route. True
// means that some route knew the address, not that a value was changed.
bool DeviceRuntime::DispatchOsc(const uint8_t* m, int size) {
    if (!m || size <= 0 || !hooks.root_object)
        return false;
    int address_length = bounded_strlen(m, size);
    if (address_length < 0)
        return false;
    const char* address = reinterpret_cast<const char*>(m);
    int at = pad4(address_length + 1);
    int count = 0;
    if (at < size) {
        int tag_length = bounded_strlen(m + at, size - at);
        // A broken tag list drops the whole message. A broken argument further down only ends the
        // list, and the values before it are still used.
        if (tag_length < 0 || m[at] != ',' || tag_length - 1 > kOscMaxTypeTags)
            return false;
        const uint8_t* tags = m + at + 1;
        int ntags = tag_length - 1;
        at += pad4(tag_length + 1);
        for (int i = 0; i < ntags && count < 256; i++) {
            ScriptValue& v = scratch[count];
            char t = char(tags[i]);
            if (t == 'i' || t == 'f') {
                if (at + 4 > size)
                    break;
                uint32_t word = get_be32(m + at);
                if (t == 'i')
                    v.SetInt(int32_t(word));
                else
                    v.SetFloat(script_bits_to_float(word));
                at += 4;
            } else if (t == 'h') {
                if (at + 8 > size)
                    break;
                int64_t x = int64_t((uint64_t(get_be32(m + at)) << 32) | get_be32(m + at + 4));
                // Held to the 32-bit range instead of cut to its low bits: 5000000000 becomes
                // 2147483647.
                v.SetInt(x > INT32_MAX ? INT32_MAX : (x < INT32_MIN ? INT32_MIN : int32_t(x)));
                at += 8;
            } else if (t == 's') {
                int len = at < size ? bounded_strlen(m + at, size - at) : -1;
                if (len < 0)
                    break;
                v.SetText(reinterpret_cast<const char*>(m + at));
                at += pad4(len + 1);
            } else if (t == 'T' || t == 'F') {
                // These tags carry their value themselves and take no argument bytes, so the read
                // offset stays.
                v.SetInt(t == 'T' ? 1 : 0);
            } else {
                // The size of an unknown argument can't be told, so nothing after it can be
                // located.
                break;
            }
            count++;
        }
    }

    // Path route: the address names a symbol or an object from the root.
    bool found = false;
    OBJECT* ro = hooks.root_object;
    const char* path = address[0] == '/' ? address + 1 : address;
    if (*path) {
        if (SYMBOL* sym = ro->scope.FindSymbol(path)) {
            if (sym->kind == KIND_VARIABLE && sym->user) {
                found = true;
                reinterpret_cast<VARIABLE*>(sym->user)->SetValues(-1, scratch, count, 0);
            } else if (sym->kind == KIND_SCRIPT && sym->user) {
                SCRIPT* s = reinterpret_cast<SCRIPT*>(sym->user);
                found = true;
                // A script with another trigger is not run, but the address still counts as found,
                // and no object is looked up for it.
                if (s->trigger_type == TRIGGER_OSC)
                    RunWithScratch(s, count);
            }
        }
        if (!found)
            if (SCOPE* scope = ro->scope.FindScope(path)) {
                found = true;
                OBJECT* o = reinterpret_cast<OBJECT*>(scope->user);
                // A first string starting with "@" names an attribute and the rest are its values:
                // "@rect", 0, 0, 100, 50 sets rect from four numbers.
                if (o && count >= 2 && scratch[0].type == SV_STRING && scratch[0].Text()[0] == '@')
                    SetAttributeFromOutside(o, scratch[0].Text() + 1, scratch + 1, count - 1);
            }
    }

    // Table route: custom addresses, byte for byte.
    bool table = false;
    // Walked even when the path route took the message, and each matching entry gets the values.
    // The next pointer is read first, so the walk can go on if a run takes the current entry out.
    for (OSC_ADDRESS* a = osc_addresses.first; a;) {
        OSC_ADDRESS* next = a->next;
        if (std::strcmp(a->text.c_str(), address) == 0) {
            table = true;
            if (a->kind == OSC_ADDRESS_VARIABLE)
                static_cast<VARIABLE*>(a->item)->SetValues(-1, scratch, count, 0);
            else
                RunWithScratch(static_cast<SCRIPT*>(a->item), count);
        }
        a = next;
    }
    return table || found;
}

// What the project holds of the object (its own element, without children
// windows) is compared around the write: only a write that changed it is
// told, so a device repeating a value marks nothing.
void DeviceRuntime::SetAttributeFromOutside(OBJECT* o, const char* name, ScriptValue* values, int count) {
    // With nobody to tell, the two XML writes would be wasted.
    if (!hooks.outside_change) {
        OBJECT::SetAttribute(o, name, values, count);
        return;
    }
    dstring before, after;
    window_xml_write(o, &before, LAYOUT_XML_ALL);
    // The write may have ended the object's life, so it is checked before being written out again.
    if (!OBJECT::SetAttribute(o, name, values, count) || !window_is_live(o))
        return;
    window_xml_write(o, &after, LAYOUT_XML_ALL);
    if (before.compare(after) != 0)
        hooks.outside_change(o, hooks.user);
}

// onOSC and onMIDI scripts take their values as one array argument
// (OSC_ARGS, MIDI_ARGS).
void DeviceRuntime::RunWithScratch(SCRIPT* s, int count) {
    if (!s || !s->Enabled())
        return;
    // The whole message is one argument: three values give a single array of length 3. It points
    // at scratch itself, not at a copy.
    const ScriptValue* args[1] = {scratch};
    int counts[1] = {count};
    s->Run(args, counts, 1);
}

// A negative start replaces the whole value, while start from 0 up writes into the present size. A
// call with no values is refused, so a bare OSC address does not clear a variable.
bool VARIABLE::SetValues(int start, const ScriptValue* values, int count, int no_scale) {
    if (symbol.IsFunction() || count <= 0 || !values || !storage)
        return false;
    bool param = IsParam();
    // While the object is marked as touched, input can't move the parameter under the user's hand.
    if (param && object && (object->object_flags & OBJF_TOUCHED))
        return false;
    int first = 0;
    if (start >= 0) {
        first = start;
        // With size 4 and start 3, three values shrink to one. A start beyond the size makes count
        // negative, which is refused below.
        if (count > Size() - start)
            count = Size() - start;
    } else if (param && (symbol.flags & SYMF_FIXED_SIZE)) {
        // A fixed-size parameter keeps its size: surplus values are dropped, and a short list
        // changes only the leading elements.
        if (count > Size())
            count = Size();
    } else {
        // Here the variable takes on the size of the input, up to its capacity.
        if (count > symbol.capacity)
            count = symbol.capacity;
        SetSize(count);
        produced = Size();
    }
    // No element is written unless Hold accepts the full extent.
    if (count <= 0 || !Hold(first + count))
        return false;
    NoteWritten(first + count);
    for (int i = 0; i < count; i++) {
        const ScriptValue& in = values[i];
        ScriptValue v;
        // Works on a copy, because the same scratch values may go on to another variable with its
        // own scale.
        v.Assign(in);
        if (param) {
            // With osc_min 10 and osc_reciprocal 0.1, an incoming 15 becomes 0.5. The limit to
            // 0..1 belongs to the other branch, which also takes a scaled parameter when no_scale
            // is set.
            if (!no_scale && (flags & VARF_OSC_SCALE)) {
                if (v.IsNumber())
                    v.SetFloat((v.AsFloat() - osc_min) * osc_reciprocal);
            } else if (!(flags & VARF_UNBOUNDED)) {
                if (v.type == SV_INT)
                    v.SetInt(v.Int() < 0 ? 0 : (v.Int() > 1 ? 1 : v.Int()));
                else if (v.type == SV_FLOAT)
                    v.SetFloat(v.Float() < 0.0f ? 0.0f : (v.Float() > 1.0f ? 1.0f : v.Float()));
            }
        }
        // Both buffers get the value, so neither is left holding the older one.
        if (ValueStorage()) {
            ValuesA()[first + i].Assign(v);
            ValuesB()[first + i].Assign(v);
        } else {
            FloatsA()[first + i] = v.AsFloat();
            FloatsB()[first + i] = v.AsFloat();
        }
    }
    // Marked the way a script's assignment marks it: a PARAM is sent at the
    // next frame even when unchanged, an expression variable is evaluated
    // again.
    if (param) {
        if (object)
            object->object_flags |= OBJF_EXTERNAL;
        symbol.flags |= CHG_ASSIGNED | CHG_FROM_INPUT;
    } else {
        symbol.flags |= CHG_ASSIGNED;
        if (!symbol.body.IsConstant())
            symbol.flags |= CHG_ASSIGNED | CHG_FROM_INPUT | CHG_REEVAL;
    }
    SetChanged(1, 0, 0);
    return true;
}

// --- output -----------------------------------------------------------------------

bool OscTarget::AppendMessage(const uint8_t* message, int size) {
    // The 20 is the 16-byte header plus the size word. A message that would not fit even in an
    // empty bundle is refused before anything pending is sent.
    if (!message || size <= 0 || 20 + size > kOscPacketMax)
        return false;
    // After the flush the message is sure to fit, thanks to the check above.
    if (length + 4 + size > kOscPacketMax)
        Flush();
    if (length == 0) {
        // A length of 0 means that no bundle is open. The header is written with the first
        // message, and a time tag of 1 is OSC's value for "immediately".
        std::memcpy(bundle, "#bundle", 8);
        put_be32(bundle + 8, 0);
        put_be32(bundle + 12, 1);
        length = 16;
    }
    put_be32(bundle + length, uint32_t(size));
    std::memcpy(bundle + length + 4, message, size_t(size));
    length += 4 + size;
    return true;
}

void OscTarget::Flush() {
    if (length > 0 && ip && port && runtime && runtime->link.udp)
        os_socket_send_to(runtime->link.udp, ip, port, bundle, length);
    // Reset even when nothing could be sent, so messages for a target without address or socket
    // are dropped and don't pile up.
    length = 0;
}

// A pending query holds this object's address as its user value, so it must be cancelled before
// the object goes.
OscTarget::~OscTarget() { CancelLookup(); }

void OscTarget::Lookup(bool force) {
    if (hostname.empty() || lookup)
        return;
    int64_t now = os_time_milliseconds();
    // Unforced lookups wait more than ten seconds after the last one. The unsigned difference
    // stays right when the 32-bit clock wraps: from 4294967290 to 10 is 16 ms.
    if (!force && uint32_t(now) - last_lookup <= 10000u)
        return;
    last_lookup = uint32_t(now);
    lookup = uintptr_t(os_async_query_start(hostname.c_str(), &OscTarget::LookupDone, intptr_t(this)));
}

void OscTarget::CancelLookup() {
    if (lookup)
        os_async_query_cancel(intptr_t(lookup));
    // Clearing the handle also makes LookupDone ignore an answer to the old query.
    lookup = 0;
}

void OscTarget::Moved(bool new_name) {
    CancelLookup();
    name_not_found = false;
    // Forced, so that a changed name need not wait out the ten seconds.
    if (new_name || !ip)
        Lookup(true);
}

void OscTarget::LookupDone(intptr_t query, uint32_t address, intptr_t user) {
    OscTarget* t = reinterpret_cast<OscTarget*>(user);
    // Only the answer to the query still pending counts.
    if (!t || !query || t->lookup != uintptr_t(query))
        return;
    t->last_lookup = uint32_t(os_time_milliseconds());
    // An address of 0 means the name was not found. It replaces the old address too, which stops
    // Flush from sending until a lookup succeeds.
    t->ip = address;
    t->ip_from_name = address != 0;
    t->name_not_found = address == 0;
    t->lookup = 0;
}
