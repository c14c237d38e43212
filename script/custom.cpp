/*
 * Lets script values share reference-counted objects. A value's data field holds a node linked
 * into its object's reference list, and the length of that list is the reference count. When the
 * last node leaves, the object is deleted or, if it has a pool, appended there for reuse. Nodes
 * themselves are recycled through a free list, which take_node and give_node use without locking.
 */
#include "script/custom.h"

#include <new>

#include "foundation/alloc.h"
#include "script/value.h"

namespace {

// Released nodes wait here for the next reference. The list head is never
// destroyed (nodes may still be handed back while globals are torn down).
struct FreeNodes {
    RCObjectRef* first = nullptr;
    int32_t count = 0;
};

FreeNodes& free_nodes() {
    static FreeNodes* f = new FreeNodes();
    return *f;
}

RCObjectRef* take_node() {
    FreeNodes& f = free_nodes();
    RCObjectRef* n = f.first;
    if (n) {
        // A waiting node is unlinked; its `next` chains the free list.
        f.first = n->next;
        f.count--;
        n->next = nullptr;
        return n;
    }
    void* mem = mem_alloc(sizeof(RCObjectRef));
    return mem ? new (mem) RCObjectRef() : nullptr;
}

void give_node(RCObjectRef* n) {
    if (!n)
        return;
    // Must come before the node joins the free list: both lists chain through `next`, so
    // overwriting it first would corrupt the object's reference list.
    n->Release();
    FreeNodes& f = free_nodes();
    n->next = f.first;
    f.first = n;
    f.count++;
}

}  // namespace

int32_t rc_free_node_count() { return free_nodes().count; }

// --- RCObjectRef -----------------------------------------------------------

void RCObjectRef::Attach(RCObject* object) {
    Release();
    if (object)
        object->references.append(this);
}

void RCObjectRef::Release() {
    RCRefList* refs = owner;
    if (!refs)
        return;
    // The owner was saved above because the count is read after unlinking: going from 2 to 1 stops
    // here, while 1 to 0 retires the object.
    unlink();
    RCObject* obj = refs->object;
    if (!obj || refs->count != 0)
        return;
    if (!obj->pool) {
        delete obj;
    } else {
        obj->unlink();
        obj->pool->append(obj);
    }
}

// --- RCObject and its pool -------------------------------------------------

RCObject::RCObject() { references.object = this; }

RCObject::RCObject(RCObjectPool* p) : pool(p) { references.object = this; }

RCObject::~RCObject() {
    // The values keep their nodes; they now refer to nothing.
    list_unlink_all(references);
    unlink();
}

RCObjectPool::~RCObjectPool() {
    // Ends because each object's destructor unlinks it, which moves `first` on.
    while (RCObject* o = first)
        delete o;
}

RCObject* RCObjectPool::Take() {
    RCObject* o = first;
    if (o)
        o->unlink();
    return o;
}

// --- Parser_RCType ---------------------------------------------------------

Parser_RCType::Parser_RCType(const char* type_name) { name.assign_cstr(type_name); }

void Parser_RCType::SetValue(ScriptValue& value, RCObject* object) {
    RCObjectRef* node = take_node();
    // Linked before the old content is released, so storing the object a value already holds takes
    // its count from 1 to 2 and back to 1, never to 0.
    if (node && object)
        object->references.append(node);
    value.Release();
    value.type = id;
    value.custom = this;
    value.data = reinterpret_cast<uintptr_t>(node);
}

RCObject* Parser_RCType::GetObject(const ScriptValue& value) const {
    if (value.type != id || value.custom != this || !value.data)
        return nullptr;
    return reinterpret_cast<RCObjectRef*>(value.data)->Get();
}

void Parser_RCType::Release(ScriptValue& value) {
    give_node(reinterpret_cast<RCObjectRef*>(value.data));
    // Cleared so that a repeated Release passes null to give_node, not a node already on the free
    // list.
    value.data = 0;
}

void Parser_RCType::ToText(string* out, const ScriptValue&) {
    if (out)
        out->append(name);
}

void Parser_RCType::Assign(ScriptValue& destination, const ScriptValue& source) {
    RCObject* obj = source.data ? reinterpret_cast<RCObjectRef*>(source.data)->Get() : nullptr;
    if (!obj)
        return;
    SetValue(destination, obj);
}
