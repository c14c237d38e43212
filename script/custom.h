#pragma once
// Custom value types and reference-counted script objects.
//
// The engine knows a custom value only through its type descriptor: release,
// to-text and assign. Parser_RCType is a ready type for objects shared by
// several values; each value holds its own RCObjectRef node, and an object's
// reference count is the length of its list of nodes.

#include <cstdint>

#include "foundation/list.h"
#include "foundation/string.h"

class ScriptValue;
class RCObject;
class RCObjectRef;
class RCObjectPool;

class Parser_DataCustomType {
public:
    int32_t id = 0;  // 0 until registered, then 4 + registration order

    Parser_DataCustomType() = default;
    Parser_DataCustomType(const Parser_DataCustomType&) = delete;
    Parser_DataCustomType& operator=(const Parser_DataCustomType&) = delete;
    virtual ~Parser_DataCustomType() = default;

    // Drops the value's payload; the caller then clears data and type pointer.
    virtual void Release(ScriptValue& value) = 0;
    // Appends a text for the value (the string may be null).
    virtual void ToText(string* out, const ScriptValue& value) = 0;
    // Makes the destination a copy of the source (a value of this type),
    // releasing the destination's old payload.
    virtual void Assign(ScriptValue& destination, const ScriptValue& source) = 0;
};

// The reference list of one object: its length is the reference count.
class RCRefList : public list<RCRefList, RCObjectRef> {
public:
    RCObject* object = nullptr;
};

class RCObjectRef : public element<RCRefList, RCObjectRef> {
public:
    RCObjectRef() = default;
    // Drops what the node referred to, then refers to the object.
    void Attach(RCObject* object);
    RCObject* Get() const { return owner ? owner->object : nullptr; }
    // Unlinks the node; an object left without references is deleted, or
    // handed back to its pool.
    void Release();
};

class RCObjectPool : public list<RCObjectPool, RCObject> {
public:
    RCObjectPool() = default;
    // Deletes the objects waiting in the pool.
    ~RCObjectPool();
    // Takes the first waiting object out of the pool (null when empty).
    RCObject* Take();
};

class RCObject : public element<RCObjectPool, RCObject> {
public:
    RCRefList references;
    RCObjectPool* pool = nullptr;

    RCObject();
    explicit RCObject(RCObjectPool* pool);
    RCObject(const RCObject&) = delete;
    RCObject& operator=(const RCObject&) = delete;
    // Leaves every value that refers to it referring to nothing.
    virtual ~RCObject();

    int32_t RefCount() const { return references.count; }
};

class Parser_RCType : public Parser_DataCustomType {
public:
    cstring<64> name;

    explicit Parser_RCType(const char* type_name);

    void SetValue(ScriptValue& value, RCObject* object);
    RCObject* GetObject(const ScriptValue& value) const;

    void Release(ScriptValue& value) override;
    void ToText(string* out, const ScriptValue& value) override;
    void Assign(ScriptValue& destination, const ScriptValue& source) override;
};

// Reference nodes waiting for reuse (engine-wide).
int32_t rc_free_node_count();
